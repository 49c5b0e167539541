/*
 * Checks that WaveformStore decodes audio files in the background and reports correctly what it
 * holds. The tests queue paths with preloadWaveforms, call waitForPreloads, and only then look at
 * the cache and the needed list, because decodes finish in their own time. Missing, undecodable,
 * blank and same-named paths go through these steps too, and loadWaveform serves as the direct
 * route that throws on failure.
 */
#include "support/AudioFiles.h"

#include "waveform/WaveformLoadError.h"
#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::AudioFiles;

namespace {

class WaveformPreloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_FFMPEG();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its two input files.
        ASSERT_TRUE(files.make({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", files.path("a.wav"), files.path("b.flac")}));
    }

    AudioFiles files;
    NotificationCenter center;
    // Must stay below center: members are destroyed in reverse order, so the store goes before the
    // object it points to.
    WaveformStore store{{64, nullptr, &center, 4}};
};

} // namespace

TEST_F(WaveformPreloadTest, DecodesUncachedFilesInTheBackground)
{
    // The second path is padded with a space and a newline but looked up clean below, so the store
    // has to trim paths before it uses them.
    store.preloadWaveforms({files.path("a.wav"), " " + files.path("b.flac") + "\n"});
    // This is a running total that does not fall as decodes finish: it is still 2 after the wait
    // below.
    EXPECT_EQ(store.queuedPreloadCount(), 2u);
    store.waitForPreloads();
    EXPECT_TRUE(store.allWaveformsCached({files.path("a.wav"), files.path("b.flac"), "  "}));
    // Half a second at 8000 Hz is 4000 samples, from which 2000 values are expected.
    EXPECT_EQ(store.waveformCacheGet(files.path("a.wav"))->left.size(), 2000u);

    // Blank and cached paths queue nothing.
    store.preloadWaveforms({"", " \n", files.path("a.wav")});
    EXPECT_EQ(store.queuedPreloadCount(), 2u);
}

TEST_F(WaveformPreloadTest, AMissingFileGoesOnTheNeededListAndLoadsOnceItExists)
{
    const QString late = files.path("late.wav");
    store.preloadWaveforms({late, late}); // not merged: each request queues its own decode
    EXPECT_EQ(store.queuedPreloadCount(), 2u);
    store.waitForPreloads();
    // Two failed decodes of one path leave a single entry.
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{late});
    EXPECT_FALSE(store.allWaveformsCached({late}));

    try {
        store.loadWaveform(late);
        FAIL() << "a missing file loaded";
    } catch (const WaveformLoadError& error) {
        EXPECT_EQ(error.kind, WaveformLoadError::Kind::missingFile);
    }

    ASSERT_TRUE(QFile::copy(files.path("a.wav"), late));
    // The earlier failures must not be remembered: the same path is tried afresh.
    EXPECT_TRUE(store.loadWaveform(late));
    EXPECT_TRUE(store.allWaveformsCached({late}));
}

TEST_F(WaveformPreloadTest, AnUnreadableFileIsNeitherCachedNorNeeded)
{
    QFile text(files.path("text.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    // Closing flushes the buffered text, so the decoder finds the bytes on disk.
    text.close();
    store.preloadWaveforms({files.path("text.wav")});
    store.waitForPreloads();
    EXPECT_FALSE(store.waveformLookup(files.path("text.wav")));
    // The needed list is for files that are absent; one that exists but cannot be decoded stays
    // off it.
    EXPECT_TRUE(store.neededWaveformPaths().isEmpty());
}

TEST_F(WaveformPreloadTest, AllCachedOfNoPathsIsTrue)
{
    EXPECT_TRUE(store.allWaveformsCached({}));
    EXPECT_TRUE(store.allWaveformsCached({" ", ""}));
    EXPECT_FALSE(store.allWaveformsCached({files.path("a.wav")})); // tests do not load it
}

TEST(WaveformPreloadSameNames, EachFolderDecodesItsOwnFileOfTheSameName)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    ASSERT_TRUE(QDir().mkpath(files.path("A")) && QDir().mkpath(files.path("B")));
    // Both outputs come from one ffmpeg run with two inputs. Without "-map 1" ffmpeg would pick
    // the first input for B as well, and both files would last 0.5 s.
    ASSERT_TRUE(
        files.make({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.5", files.path("A/1.wav"), "-f",
                    "lavfi", "-i", "sine=f=440:r=8000:d=1.5", "-map", "1", files.path("B/1.wav")}));
    NotificationCenter center;
    WaveformStore store({64, nullptr, &center, 2});

    store.preloadWaveforms({files.path("A/1.wav")});
    store.waitForPreloads();
    // Cached A does not count as B: B is queued and decoded from its own file.
    store.preloadWaveforms({files.path("B/1.wav")});
    EXPECT_EQ(store.queuedPreloadCount(), 2u);
    store.waitForPreloads();

    const auto a = store.waveformLookup(files.path("A/1.wav"));
    const auto b = store.loadWaveform(files.path("B/1.wav"));
    ASSERT_TRUE(a && b);
    // The durations tell the files apart: 0.5 for B would mean that it was served A's waveform.
    EXPECT_DOUBLE_EQ(a->duration, 0.5);
    EXPECT_DOUBLE_EQ(b->duration, 1.5);
}
