#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace vantrel::test {

// Audio files made with ffmpeg at test time in a temporary folder, and their samples read back
// through ffmpeg, so that tests compare the decoder with an independent reading of the file.
class AudioFiles {
public:
    static bool ffmpegAvailable();

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Runs ffmpeg -v error -y ARGS. Tests make all their files in one run where they can:
    // ffmpeg takes half a second to start on a busy machine.
    bool make(const QStringList& args) const;
    // The files' samples as ffmpeg decodes them, interleaved 32-bit float, read in one run.
    std::vector<std::vector<float>> samples(const QStringList& names, int channels) const;
    std::vector<float> samples(const QString& name, int channels) const { return samples(QStringList{name}, channels)[0]; }

private:
    QTemporaryDir m_dir;
};

// The envelope by the plain whole-buffer rule: N frames in buckets of N / 2000 (1 below 2000
// frames), every S-th of a bucket's n frames measured (S = n / 96, at least 1), value
// 0.3 x largest magnitude + 0.7 x RMS, each channel divided by its largest value.
WaveformCacheEntry referenceEnvelope(const std::vector<float>& interleaved, int channels, int sampleRate);

// Every value within tolerance of the other's, and the same count.
::testing::AssertionResult valuesNear(const std::vector<float>& actual, const std::vector<float>& expected,
                                      float tolerance);

} // namespace vantrel::test

#define VANTREL_REQUIRE_FFMPEG()                                                                   \
    do {                                                                                           \
        if (!::vantrel::test::AudioFiles::ffmpegAvailable())                                       \
            GTEST_SKIP() << "ffmpeg is not installed: the test cannot make its audio files";      \
    } while (false)
