/*
 * Decodes real audio files, generated by ffmpeg, and compares each result with referenceEnvelope
 * computed from the samples that AudioFiles reads from the same file. An envelope holds up to a
 * few thousand values per channel, scaled by a peak, so levels of different encodings are compared
 * as value times peak. Exact formats get tight tolerances and lossy ones wide ones. The remaining
 * tests cover silence, truncated files, time windows and paths that must not be opened.
 */
#include "support/AudioFiles.h"

#include "waveform/WaveformDecoder.h"
#include "waveform/WaveformLoadError.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

using namespace vantrel;
using vantrel::test::AudioFiles;
using vantrel::test::referenceEnvelope;
using vantrel::test::valuesNear;

namespace {

// A tone whose loudness grows over the file, so every bucket differs.
QStringList rampedTone(int rate, double seconds, const QString& right = QStringLiteral("0.5*sin(2*PI*660*t)"))
{
    // Gives only the input half of an ffmpeg command; callers append output options and file
    // names. In the expression "|" separates the channels, s is the sample rate and d the
    // duration. The left amplitude rises from 0.1 to 0.9: for a file of 4 seconds it is 0.5 after
    // 2.
    return {"-f", "lavfi", "-i",
            QString("aevalsrc=(0.1+0.8*t/%1)*sin(2*PI*440*t)|%2:s=%3:d=%1").arg(seconds).arg(right).arg(rate)};
}

// An empty result means that decoding succeeded. Other exception types are not caught here and
// fail the test.
std::optional<WaveformLoadError::Kind> failureOf(const QString& path)
{
    try {
        decodeAudioWaveform(path);
    } catch (const WaveformLoadError& error) {
        return error.kind;
    }
    return std::nullopt;
}

// The mean absolute level (value x peak) over 1% of the file around a fraction of it, for
// comparing encodings whose value counts differ slightly and whose codec delay shifts each
// bucket's phase against the tone.
float levelAt(const std::vector<float>& values, float peak, double fraction)
{
    const auto count = double(values.size());
    // With 2,000 values and a fraction of 0.5 this covers about indexes 990 to 1,010. Both ends
    // are clamped to the list, and the added 1 keeps at least one value in a short list. The list
    // must not be empty, since the sum is divided by the number of values.
    const auto first = size_t(std::max(0.0, (fraction - 0.005) * count));
    const auto last = std::min(values.size(), size_t((fraction + 0.005) * count) + 1);
    double sum = 0;
    for (size_t i = first; i < last; ++i)
        sum += values[i];
    return float(sum / double(last - first)) * peak;
}

} // namespace

TEST(WaveformDecoder, ShortFilesGiveTheWholeBufferEnvelope)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    struct Row {
        std::int64_t frames;
        size_t values;
    };
    // The counts fit buckets of frames / 2,000 rounded down, but at least one frame. 4,000 frames
    // give two per value and 2,000 values. 5,999 also give two per value, with a last bucket of a
    // single frame, hence 3,000.
    const Row rows[] = {{1999, 1999}, {4000, 2000}, {5999, 3000}};
    QStringList make = rampedTone(8000, 1), names;
    for (const Row& row : rows) {
        names << QString("tone%1.wav").arg(row.frames);
        // ffmpeg applies output options to the next file named, so each row's options stand before
        // its path and one run writes all three files. "-ac 1" makes them mono.
        make << "-af" << QString("atrim=end_sample=%1").arg(row.frames) << "-ac" << "1" << "-c:a" << "pcm_s16le"
             << files.path(names.back());
    }
    ASSERT_TRUE(files.make(make));
    const auto allSamples = files.samples(names, 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const QString& name = names[qsizetype(i)];
        SCOPED_TRACE(row.frames);
        const std::vector<float>& samples = allSamples[i];
        ASSERT_EQ(std::int64_t(samples.size()), row.frames);
        const WaveformCacheEntry entry = decodeAudioWaveform(files.path(name));
        const WaveformCacheEntry expected = referenceEnvelope(samples, 1, 8000);
        EXPECT_EQ(entry.left.size(), row.values);
        EXPECT_TRUE(valuesNear(entry.left, expected.left, 1e-6f));
        // A mono file repeats its only channel on the right, so readers of the entry need no
        // special case.
        EXPECT_EQ(entry.right, entry.left);
        EXPECT_FALSE(entry.isStereo);
        EXPECT_FLOAT_EQ(entry.leftPeak, expected.leftPeak);
        EXPECT_EQ(entry.rightPeak, entry.leftPeak);
        EXPECT_DOUBLE_EQ(entry.duration, double(row.frames) / 8000);
        if (row.frames == 1999) {
            // One frame per value: its magnitude over the file's largest magnitude.
            float largest = 0;
            for (float x : samples)
                largest = std::max(largest, std::fabs(x));
            for (size_t f = 0; f < samples.size(); ++f)
                ASSERT_NEAR(entry.left[f], std::fabs(samples[f]) / largest, 1e-6f) << "frame " << f;
        }
    }
}

TEST(WaveformDecoder, ReadsEverySampleLayoutAndKeepsTwoOfSixChannels)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    struct Row {
        const char* name;
        QStringList encoding;
    };
    // Covers integer and float samples of several widths and both byte orders. The six channel
    // file repeats the original pair three times.
    const Row rows[] = {
        {"u8.wav", {"-c:a", "pcm_u8"}},       {"s24.wav", {"-c:a", "pcm_s24le"}},
        {"f32.wav", {"-c:a", "pcm_f32le"}},   {"f64.wav", {"-c:a", "pcm_f64le"}},
        {"s16.aiff", {"-c:a", "pcm_s16be"}},  {"s24.flac", {"-sample_fmt", "s32", "-c:a", "flac"}},
        {"six.wav", {"-af", "pan=6c|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1", "-c:a", "pcm_s16le"}},
    };
    QStringList make = rampedTone(8000, 1.5), names;
    for (const Row& row : rows) {
        names << row.name;
        make << row.encoding << files.path(row.name);
    }
    ASSERT_TRUE(files.make(make));
    const auto stereoSamples = files.samples(names, 2);
    const auto sixSamples = files.samples(QStringList{"six.wav"}, 6);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        std::vector<float> samples = stereoSamples[i];
        // The reference is rebuilt from the six channel reading, because the decoder keeps
        // channels one and two and does not mix in the others.
        if (QString(row.name) == "six.wav") { // the first two of every six, as ffmpeg reads them
            samples.clear();
            const std::vector<float>& six = sixSamples[0];
            for (size_t f = 0; f + 5 < six.size(); f += 6)
                samples.insert(samples.end(), {six[f], six[f + 1]});
        }
        const WaveformCacheEntry entry = decodeAudioWaveform(files.path(row.name));
        const WaveformCacheEntry expected = referenceEnvelope(samples, 2, 8000);
        EXPECT_TRUE(entry.isStereo);
        // 1.5 seconds at 8,000 Hz are 12,000 frames, six to a value.
        EXPECT_EQ(entry.left.size(), 2000u);
        EXPECT_TRUE(valuesNear(entry.left, expected.left, 1e-6f));
        EXPECT_TRUE(valuesNear(entry.right, expected.right, 1e-6f));
        EXPECT_FLOAT_EQ(entry.leftPeak, expected.leftPeak);
        EXPECT_FLOAT_EQ(entry.rightPeak, expected.rightPeak);
    }
}

TEST(WaveformDecoder, AMinuteOfStereoWithASilentRightChannel)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    ASSERT_TRUE(files.make(rampedTone(48000, 60, "0") + QStringList{"-c:a", "pcm_s16le", files.path("minute.wav")}));
    const WaveformCacheEntry entry = decodeAudioWaveform(files.path("minute.wav"));
    const WaveformCacheEntry expected = referenceEnvelope(files.samples("minute.wav", 2), 2, 48000);
    EXPECT_TRUE(entry.isStereo);
    EXPECT_EQ(entry.left.size(), 2000u);
    EXPECT_DOUBLE_EQ(entry.duration, 60.0);
    EXPECT_TRUE(valuesNear(entry.left, expected.left, 1e-6f));
    EXPECT_TRUE(std::all_of(entry.right.begin(), entry.right.end(), [](float v) { return v == 0; }));
    // A silent right channel has no magnitude of its own to report and takes over the left peak.
    // The file still counts as stereo.
    EXPECT_EQ(entry.rightPeak, entry.leftPeak);
}

TEST(WaveformDecoder, SilenceGivesZerosAndPeaksOfOne)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    ASSERT_TRUE(files.make({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "2", files.path("silence.flac")}));
    const WaveformCacheEntry entry = decodeAudioWaveform(files.path("silence.flac"));
    EXPECT_EQ(entry.left.size(), 2000u);
    EXPECT_TRUE(std::all_of(entry.left.begin(), entry.left.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(entry.right.begin(), entry.right.end(), [](float v) { return v == 0; }));
    // With no magnitude in either channel both peaks are 1, not 0.
    EXPECT_EQ(entry.leftPeak, 1.0f);
    EXPECT_EQ(entry.rightPeak, 1.0f);
}

TEST(WaveformDecoder, ATruncatedFileGivesTheEnvelopeOfWhatItHolds)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    // "frames.wav" lacks only its last thousand frames, less than any codec's padding.
    const QStringList names{"cut.wav", "cut.flac", "cut.mp3", "frames.wav"};
    QStringList make = rampedTone(48000, 4);
    for (const QString& name : names)
        make << files.path(name);
    ASSERT_TRUE(files.make(make));
    for (const QString& name : names) {
        QFile file(files.path(name));
        // Four bytes are one frame of two 16-bit samples. The header of a cut WAV or FLAC file
        // still states the full length, so the duration has to come from the frames that were
        // actually decoded.
        ASSERT_TRUE(file.resize(name == "frames.wav" ? file.size() - 1000 * 4 : file.size() * 6 / 10));
    }
    const auto allSamples = files.samples(names, 2);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        SCOPED_TRACE(name.toStdString());
        const std::vector<float>& samples = allSamples[size_t(i)];
        const WaveformCacheEntry entry = decodeAudioWaveform(files.path(name));
        const WaveformCacheEntry expected = referenceEnvelope(samples, 2, 48000);
        // Requires more than one second of stereo samples, so that a reading that failed early
        // cannot pass by matching an equally short envelope.
        EXPECT_GT(samples.size(), 48000u * 2);
        EXPECT_TRUE(valuesNear(entry.left, expected.left, 1e-5f));
        EXPECT_NEAR(entry.duration, expected.duration, 1e-9);
    }
}

TEST(WaveformDecoder, OpensOnlyLocalRegularAudioFiles)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    QFile text(files.path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are not the samples you are looking for.\n");
    text.close();
    ASSERT_EQ(mkfifo(files.path("fifo.wav").toLocal8Bit().constData(), 0600), 0);

    using Kind = WaveformLoadError::Kind;
    // URLs and "pipe:0" are input names that ffmpeg itself would open. Here they are taken as file
    // names that do not exist, hence missingFile. What exists but is no regular audio file is
    // unreadable, and that includes /dev/zero, whose data would never end.
    const std::pair<QString, Kind> rows[] = {
        {files.path("missing.wav"), Kind::missingFile},
        {"", Kind::missingFile},
        {"http://127.0.0.1:9/a.wav", Kind::missingFile},
        {"pipe:0", Kind::missingFile},
        {files.path("notes.wav"), Kind::unreadable},
        {files.path(""), Kind::unreadable}, // the folder
        {files.path("fifo.wav"), Kind::unreadable}, // must not block waiting for a writer
        {"/dev/zero", Kind::unreadable},
    };
    for (const auto& [path, kind] : rows) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(failureOf(path), kind);
    }
}

TEST(WaveformDecoder, TheSameSignalAgreesAcrossFormats)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    const QStringList names{"signal.flac", "signal.mp3", "signal.m4a"};
    // The WAV file is written first and the others are encoded from it, so all formats start from
    // the same samples.
    ASSERT_TRUE(files.make(rampedTone(48000, 10, "0.3*sin(2*PI*660*t)") << files.path("signal.wav")));
    QStringList make{"-i", files.path("signal.wav")};
    for (const QString& name : names)
        make << files.path(name);
    ASSERT_TRUE(files.make(make));
    const WaveformCacheEntry reference = decodeAudioWaveform(files.path("signal.wav"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const WaveformCacheEntry entry = decodeAudioWaveform(files.path(name));
        EXPECT_TRUE(entry.isStereo);
        // The WAV holds 480,000 frames, 240 to a value. Lossy codecs may add or lose some frames
        // at the ends, so count and duration are given a margin.
        EXPECT_NEAR(double(entry.left.size()), 2000.0, 3.0);
        EXPECT_NEAR(entry.duration, 10.0, 0.06);
        // Within 8% (0.7 dB): LAME's MP3 plays this tone some 0.45 dB quieter than the WAV.
        EXPECT_NEAR(entry.leftPeak, reference.leftPeak, 0.08f * reference.leftPeak);
        EXPECT_NEAR(entry.rightPeak, reference.rightPeak, 0.08f * reference.rightPeak);
        // Compares the level at every hundredth of the file, so a shift in time or a lost stretch
        // shows up against the rising tone even when the peaks agree.
        for (double fraction = 0.01; fraction < 1; fraction += 0.01) {
            const float left = levelAt(reference.left, reference.leftPeak, fraction);
            const float right = levelAt(reference.right, reference.rightPeak, fraction);
            ASSERT_NEAR(levelAt(entry.left, entry.leftPeak, fraction), left, 0.08f * left) << "at " << fraction;
            ASSERT_NEAR(levelAt(entry.right, entry.rightPeak, fraction), right, 0.08f * right) << "at " << fraction;
        }
    }
}

TEST(WaveformDecoder, AWindowCoversOnlyItsFrames)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    ASSERT_TRUE(files.make(rampedTone(8000, 3) << files.path("window.wav")));
    const std::vector<float> samples = files.samples("window.wav", 2);
    struct Row {
        std::optional<double> start, end;
        std::int64_t first, last;
        double duration;
    };
    // Frames are seconds times 8,000: a start of 1.5 is frame 12,000, and a missing end is the
    // file's last, 24,000. The last row runs from 2.0 to that end, because its own end of 1.0 is
    // ignored.
    const Row rows[] = {
        {1.0, 2.0, 8000, 16000, 1.0},
        {1.5, std::nullopt, 12000, 24000, 1.5},
        {std::nullopt, 0.5, 0, 4000, 0.5},
        {2.0, 1.0, 16000, 24000, 1.0}, // an end before the start is no end
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.first << " to " << row.last);
        // The samples are interleaved, two to a frame, so frame numbers are doubled to get
        // positions.
        const std::vector<float> window(samples.begin() + row.first * 2, samples.begin() + row.last * 2);
        const WaveformCacheEntry entry = decodeAudioWaveform(files.path("window.wav"), row.start, row.end);
        // The reference sees the window alone, so louder parts of the file outside it must not
        // affect the scaling. The tone grows steadily, so scaling by the whole file would show in
        // the windows that end early.
        const WaveformCacheEntry expected = referenceEnvelope(window, 2, 8000);
        EXPECT_TRUE(valuesNear(entry.left, expected.left, 1e-6f));
        EXPECT_TRUE(valuesNear(entry.right, expected.right, 1e-6f));
        EXPECT_DOUBLE_EQ(entry.duration, row.duration);
    }
}
