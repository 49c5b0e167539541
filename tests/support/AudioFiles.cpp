/*
 * Runs ffmpeg as a child process to create audio files for tests and decode them to float samples,
 * and computes a waveform envelope from such samples in plain loops. A test can decode files with
 * samples(), pass one interleaved result to referenceEnvelope() and compare value lists with
 * valuesNear(). Both ffmpeg paths go through runFfmpeg(), which records a test failure itself, so
 * callers only need the returned bool or empty data.
 */
#include "AudioFiles.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::test {

bool AudioFiles::ffmpegAvailable()
{
    // The static makes the PATH search happen once per process.
    static const bool available = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    return available;
}

namespace {

bool runFfmpeg(const QStringList& args)
{
    QProcess process;
    // -y overwrites existing outputs instead of prompting, and "-v error" limits stderr to what is
    // worth quoting in the failure.
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

bool AudioFiles::make(const QStringList& args) const
{
    return runFfmpeg(args);
}

std::vector<std::vector<float>> AudioFiles::samples(const QStringList& names, int channels) const
{
    QStringList args;
    for (const QString& name : names)
        args << "-i" << path(name);
    // One run decodes all inputs: each "-map i:a" applies to the output that follows it, so input
    // i lands in its own raw .f32 file.
    for (qsizetype i = 0; i < names.size(); ++i)
        args << "-map" << QString("%1:a").arg(i) << "-ac" << QString::number(channels) << "-f" << "f32le"
             << path(names[i] + ".f32");
    std::vector<std::vector<float>> result(size_t(names.size()));
    // On failure the result still has one empty vector per name, so indexing by name stays valid.
    if (!runFfmpeg(args))
        return result;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QFile file(path(names[i] + ".f32"));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        auto& samples = result[size_t(i)];
        samples.resize(size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    }
    return result;
}

WaveformCacheEntry referenceEnvelope(const std::vector<float>& interleaved, int channels, int sampleRate)
{
    const auto frames = std::int64_t(interleaved.size()) / channels;
    // Integer division means 2000 is not a cap: 3999 frames give bucket 1 and 3999 values.
    const std::int64_t bucket = frames >= 2000 ? frames / 2000 : 1;
    const int measured = std::min(channels, 2);
    std::vector<float> values[2];
    for (std::int64_t first = 0; first < frames; first += bucket) {
        const std::int64_t n = std::min(bucket, frames - first);
        // Long buckets are subsampled: n = 200 gives stride 2 and 100 samples read.
        const std::int64_t stride = n >= 96 ? n / 96 : 1;
        const std::int64_t count = n / stride;
        for (int ch = 0; ch < measured; ++ch) {
            double largest = 0, squares = 0;
            for (std::int64_t i = 0; i < count; ++i) {
                const double x = std::fabs(interleaved[size_t((first + i * stride) * channels + ch)]);
                largest = std::max(largest, x);
                squares += x * x;
            }
            // Samples 1, 0, 0, 0 have peak 1 and RMS 0.5, giving 0.3 + 0.35 = 0.65.
            values[ch].push_back(float(0.3 * largest + 0.7 * std::sqrt(squares / double(count))));
        }
    }
    WaveformCacheEntry entry;
    entry.isStereo = channels >= 2;
    entry.duration = double(frames) / sampleRate;
    // Scales to a maximum of 1 and returns the maximum from before scaling; silent or empty input
    // stays unchanged and returns 0.
    auto normalize = [](std::vector<float>& v) {
        const float largest = v.empty() ? 0.0f : *std::max_element(v.begin(), v.end());
        if (largest > 0)
            for (float& x : v)
                x /= largest;
        return largest;
    };
    entry.left = values[0];
    const float leftLargest = normalize(entry.left);
    entry.leftPeak = leftLargest > 0 ? leftLargest : 1;
    if (measured == 2) {
        entry.right = values[1];
        const float rightLargest = normalize(entry.right);
        // A silent right channel takes the left peak, which is itself 1 when left is silent.
        entry.rightPeak = rightLargest > 0 ? rightLargest : entry.leftPeak;
    } else {
        entry.right = entry.left;
        entry.rightPeak = entry.leftPeak;
    }
    return entry;
}

::testing::AssertionResult valuesNear(const std::vector<float>& actual, const std::vector<float>& expected,
                                      float tolerance)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "count " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                << "value " << i << " is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

} // namespace vantrel::test
