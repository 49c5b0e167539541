// The encoder on files written for the test, the fingerprint and the encode cache.
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformEncodeCache.h"

#include "SenderTestSupport.h"
#include "TestAudio.h"

#include "waveform/WaveformDecoder.h"
#include "waveform/WaveformLoadError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

using namespace uploader;
using test::writeWav;

namespace {

// A tone whose loudness changes from frame to frame, so every bucket has its own value.
float tone(std::int64_t frame, int channel)
{
    // The loudness factor climbs from 0.2 at frame 0 to about 0.985 at frame 52 and starts again
    // at 53, so samples stay within 0.8. The added 0.5 keeps frame 0 of the first channel away
    // from zero, which the one-frame file needs to have a peak.
    return float(0.8 * std::sin(double(frame) * 0.37 + channel + 0.5) *
                 (0.2 + 0.8 * double(frame % 53) / 53));
}

// Gives the text of the encoder's error, or a marker if encoding succeeded, so that a missing
// failure shows up as a readable mismatch. Other exceptions pass through and fail the test.
QString encodeFailure(const QString& path)
{
    try {
        encodeWaveform(path);
    } catch (const WaveformEncodeError& error) {
        return error.description();
    }
    return QStringLiteral("(encoded)");
}

class WaveformEncoderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The expected counts follow from buckets of frames / 2000, rounded down but at least 1, with a
// shorter last bucket where frames are left over.
TEST_F(WaveformEncoderTest, OneValuePerBucketOfTheDecodedFrames)
{
    struct Row {
        std::int64_t frames;
        int channels;
        std::size_t values;
    };
    // 3999 frames still give buckets of one frame and so 3999 values, while 4000 give buckets of
    // two and 2000 values. 96001 frames make 2000 buckets of 48 and one more for the last frame.
    const Row rows[] = {{1, 1, 1},       {1500, 1, 1500},   {3999, 2, 3999},  {4000, 2, 2000},
                        {4001, 1, 2001}, {96'000, 2, 2000}, {96'001, 2, 2001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frames);
        const QString file = path(QString("tone-%1.wav").arg(row.frames));
        ASSERT_TRUE(writeWav(file, row.channels, 48000, row.frames, tone));
        const EncodedWaveform waveform = encodeWaveform(file);
        EXPECT_EQ(waveform.left.size(), row.values);
        EXPECT_EQ(waveform.right.size(), row.values);
        EXPECT_EQ(waveform.stereo, row.channels == 2);
        EXPECT_DOUBLE_EQ(waveform.duration, double(row.frames) / 48000);
        // Values are divided by the channel's peak, so the loudest bucket is 1 whatever the level
        // of the file.
        EXPECT_FLOAT_EQ(*std::max_element(waveform.left.begin(), waveform.left.end()), 1.0f);
        EXPECT_TRUE(std::all_of(waveform.left.begin(), waveform.left.end(),
                                [](float v) { return v >= 0 && v <= 1; }));
        // A mono file fills both sides with the same data, so readers of the right channel need no
        // special case.
        if (row.channels == 1) {
            EXPECT_EQ(waveform.right, waveform.left);
            EXPECT_EQ(waveform.rightPeak, waveform.leftPeak);
        }
    }
}

// 1500 frames are few enough for buckets of one frame, so each value can be checked against its
// own sample.
TEST_F(WaveformEncoderTest, AShortMonoFileGivesEachSampleOverTheLargest)
{
    const QString file = path("short.wav");
    // Runs through -0.75 to 0.75 in steps of 0.25, so the peak is 0.75. Frame 1 is -0.5 and must
    // come out as 0.5 / 0.75, about 0.667.
    auto sample = [](std::int64_t frame, int) { return float(frame % 7 - 3) / 4; };
    ASSERT_TRUE(writeWav(file, 1, 44100, 1500, sample));
    const EncodedWaveform waveform = encodeWaveform(file);
    ASSERT_EQ(waveform.left.size(), 1500u);
    EXPECT_NEAR(waveform.leftPeak, 0.75, 1e-4);
    for (std::size_t i = 0; i < 1500; ++i)
        ASSERT_NEAR(waveform.left[i], std::fabs(sample(std::int64_t(i), 0)) / 0.75, 1e-4) << i;
}

TEST_F(WaveformEncoderTest, SixChannelsAreEncodedFromTheFirstTwo)
{
    const QString file = path("six.wav");
    // The other four channels are louder than the first two, so mixing any of them in would raise
    // the peaks checked below.
    const float levels[6] = {0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(
        writeWav(file, 6, 48000, 8000, [&](std::int64_t, int channel) { return levels[channel]; }));
    const EncodedWaveform waveform = encodeWaveform(file);
    EXPECT_TRUE(waveform.stereo);
    EXPECT_NEAR(waveform.leftPeak, 0.5, 1e-4);
    EXPECT_NEAR(waveform.rightPeak, 0.25, 1e-4);
    EXPECT_EQ(waveform.left.size(), 2000u);
    // Each channel is scaled by its own peak: 0.25 / 0.25 is 1, where the left peak would have
    // given 0.5.
    EXPECT_TRUE(
        std::all_of(waveform.right.begin(), waveform.right.end(), [](float v) { return v == 1; }));
}

// A silent channel states a peak of 1 because dividing by its true peak of 0 would give NaN
// instead of zeros.
TEST_F(WaveformEncoderTest, SilenceGivesZerosAndPeaksOfOne)
{
    const QString file = path("silence.wav");
    ASSERT_TRUE(writeWav(file, 2, 48000, 5000, [](std::int64_t, int) { return 0.0f; }));
    const QString half = path("half.wav");
    ASSERT_TRUE(writeWav(half, 2, 48000, 5000,
                         [](std::int64_t, int channel) { return channel ? 0.0f : 0.5f; }));
    const EncodedWaveform silent = encodeWaveform(file);
    EXPECT_TRUE(
        std::all_of(silent.left.begin(), silent.left.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(silent.leftPeak, 1.0f);
    EXPECT_EQ(silent.rightPeak, 1.0f);
    // A silent second channel states a peak of 1 too, not the first channel's.
    const EncodedWaveform oneSided = encodeWaveform(half);
    EXPECT_NEAR(oneSided.leftPeak, 0.5, 1e-4);
    EXPECT_EQ(oneSided.rightPeak, 1.0f);
}

// A readable file with no frames has a text of its own; a file that is not audio, a missing one
// and a folder share the other.
TEST_F(WaveformEncoderTest, FilesWithoutAudioFailWithTheirTexts)
{
    ASSERT_TRUE(writeWav(path("empty.wav"), 2, 48000, 0, tone));
    QFile text(path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are not samples.\n");
    text.close();

    // The operator reads the uploader's own texts, never the decoder's English notes.
    EXPECT_EQ(encodeFailure(path("empty.wav")), "文件里没有音频数据");
    EXPECT_EQ(encodeFailure(path("notes.wav")), "无法读取这个音频文件");
    EXPECT_EQ(encodeFailure(path("missing.wav")), "无法读取这个音频文件");
    EXPECT_EQ(encodeFailure(dir.path()), "无法读取这个音频文件");
}

// A header can claim any length, so a bucket size derived from it must be checked before memory is
// set aside.
TEST_F(WaveformEncoderTest, AnImpossibleFrameCountIsRefusedBeforeReading)
{
    const QString file = path("claims.wav");
    // The claim is 2^50 frames, which makes a bucket of about 563 billion frames, far too many for
    // a buffer.
    ASSERT_TRUE(writeWav(file, 2, 48000, 4800, tone, std::int64_t(1) << 50));
    // Taken after the file is written, so the difference covers the encoding attempt alone; it has
    // to stay under 64 MiB.
    const std::int64_t before = test::residentBytes();
    EXPECT_EQ(encodeFailure(file), "无法创建音频缓冲区");
    EXPECT_LT(test::residentBytes() - before, 64 << 20);

    // A claim whose bucket still fits is decoded and counted: the frames that are there.
    const QString believable = path("believable.wav");
    ASSERT_TRUE(writeWav(believable, 2, 48000, 4800, tone, std::int64_t(1) << 40));
    // The buckets follow the 4800 frames really read: 4800 / 2000 gives 2 frames each and so 2400
    // values. Buckets sized by the claim would leave a single value.
    EXPECT_EQ(encodeWaveform(believable).left.size(), 2400u);
}

TEST_F(WaveformEncoderTest, FingerprintIsSizeAndModificationTime)
{
    const QString file = path("print.wav");
    ASSERT_TRUE(writeWav(file, 1, 48000, 100, tone));
    const QByteArray native = QFile::encodeName(file);

    // The pair holds access time and modification time; the second is the one the fingerprint
    // uses.
    const timespec whole[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, native.constData(), whole, 0), 0);
    // Whole seconds are still written with ".0", so the text has one shape for every file.
    EXPECT_EQ(waveformFingerprint(file), QString("%1|1700000000.0").arg(QFile(file).size()));

    const timespec fraction[2] = {{1'700'000'123, 456'789'000}, {1'700'000'123, 456'789'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, native.constData(), fraction, 0), 0);
    const std::optional<QString> print = waveformFingerprint(file);
    ASSERT_TRUE(print);
    const QStringList parts = print->split('|');
    ASSERT_EQ(parts.size(), 2);
    bool ok = false;
    // Doubles near 1.7 billion lie about 0.00000024 apart, so the nanoseconds do not survive
    // exactly. The number is therefore compared as a double, and its text only as far as the
    // digits are certain.
    EXPECT_EQ(parts[1].toDouble(&ok), 1'700'000'123.0 + 456'789'000 / 1e9);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(parts[1].startsWith("1700000123.45678"));

    // A file that cannot be examined has no fingerprint, rather than one that might match another.
    EXPECT_FALSE(waveformFingerprint(path("missing.wav")));
    EXPECT_FALSE(waveformFingerprint(QString()));
}

// Makes a small waveform recognisable by its one value, so tests can tell which entry came back.
EncodedWaveform marked(float value)
{
    EncodedWaveform waveform;
    waveform.duration = 1;
    waveform.left = waveform.right = {value};
    return waveform;
}

// The cache holds 80 entries, and a lookup counts as a use just as a store does.
TEST(WaveformEncodeCache, KeepsTheEightyMostRecentlyUsed)
{
    WaveformEncodeCache cache;
    for (int i = 0; i < 80; ++i)
        cache.store(QString("/f%1").arg(i), "1|1.0", marked(float(i)));
    // Using the oldest makes the second oldest the one to go.
    ASSERT_TRUE(cache.lookup("/f0", "1|1.0"));
    // The 81st path pushes out /f1, because the lookup above made /f0 recent again.
    cache.store("/f80", "1|1.0", marked(80));
    EXPECT_EQ(cache.count(), 80);
    EXPECT_TRUE(cache.lookup("/f0", "1|1.0"));
    EXPECT_FALSE(cache.lookup("/f1", "1|1.0"));
    EXPECT_TRUE(cache.lookup("/f80", "1|1.0"));

    // A store under a held path replaces its entry without growing the map.
    cache.store("/f5", "2|2.0", marked(5.5f));
    EXPECT_EQ(cache.count(), 80);
    EXPECT_EQ(cache.lookup("/f5", "2|2.0"), marked(5.5f));
}

// A miss leaves the entry in place, so asking with the old fingerprint afterwards still finds it.
TEST(WaveformEncodeCache, AChangedFingerprintMissesAndKeepsTheEntry)
{
    WaveformEncodeCache cache;
    cache.store("/a.wav", "10|5.0", marked(0.5f));
    EXPECT_FALSE(cache.lookup("/a.wav", "10|6.0"));
    EXPECT_FALSE(cache.lookup(" /a.wav", "10|5.0")); // the path exactly as given
    EXPECT_EQ(cache.lookup("/a.wav", "10|5.0"), marked(0.5f));
    // Paths the cache does not hold are passed over, and the rest of the list is still removed.
    cache.remove({"/a.wav", "/never.wav"});
    EXPECT_EQ(cache.count(), 0);
}

// An accented letter can be one character or a letter with a combining mark, so one file name can
// arrive as two different strings. Both must lead to the same entry.
TEST(WaveformEncodeCache, ARemovalFindsAPathInEitherUnicodeForm)
{
    const QString composed = QString::fromUtf8("/show/Caf\u00e9.wav");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // If the two forms were equal, the checks below would prove nothing.
    ASSERT_NE(composed, decomposed);
    WaveformEncodeCache cache;
    cache.store(decomposed, "10|5.0", marked(0.5f));
    cache.store("/show/other.wav", "10|5.0", marked(0.5f));
    EXPECT_EQ(cache.lookup(composed, "10|5.0"), marked(0.5f));
    cache.remove({composed});
    EXPECT_FALSE(cache.lookup(decomposed, "10|5.0"));
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(WaveformEncoderTest, EncodeFileUsesTheCacheWhileTheFingerprintHolds)
{
    const QString file = path("cached.wav");
    ASSERT_TRUE(writeWav(file, 2, 48000, 4800, tone));
    WaveformEncodeCache cache;
    const EncodeOutcome first = encodeFile(file, cache);
    ASSERT_TRUE(first.waveform);
    // The outcome carries the fingerprint along with the waveform, and the cache entry is stored
    // under exactly that one.
    EXPECT_EQ(first.fingerprint, waveformFingerprint(file));
    EXPECT_EQ(cache.lookup(file, *first.fingerprint), first.waveform);

    // What the cache holds for this fingerprint is the answer, without a decode.
    cache.store(file, *first.fingerprint, marked(0.25f));
    // A fresh decode would give 2400 values, so getting the single marked one shows that the cache
    // answered.
    EXPECT_EQ(encodeFile(file, cache).waveform, marked(0.25f));

    QFile::remove(file);
    // The entry is still cached, but without a file there is no fingerprint to look it up by, so
    // the call fails as for any unreadable file.
    const EncodeOutcome gone = encodeFile(file, cache);
    EXPECT_FALSE(gone.waveform);
    EXPECT_FALSE(gone.fingerprint);
    EXPECT_EQ(gone.message, "无法读取这个音频文件");
}

} // namespace
