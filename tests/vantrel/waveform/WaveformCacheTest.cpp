/*
 * Tests the in-memory waveform cache, both directly and through WaveformStore. A key joins a path
 * and a time window, and keys are held in order of use, oldest first, which decides what goes when
 * the key capacity or the byte budget is exceeded. Beside the keys stand an index from file name
 * to a stored path and a table of fingerprints by file name, and eviction and removal have to keep
 * both in step with the keys. Most tests tell entries apart by one number in the left channel and
 * read the order of use through keys().
 */
#include "waveform/WaveformCache.h"
#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// One value per channel makes an entry of eight bytes, far from the store's byte budget, so in
// tests built on these entries only the number of keys causes eviction.
WaveformCacheEntry entryOf(float value)
{
    WaveformCacheEntry entry;
    entry.left = {value};
    entry.right = {value};
    entry.duration = 1;
    return entry;
}

// Gives -1 for a miss, a value that no test stores, so a failed lookup shows up as a wrong number
// instead of reading through a null pointer.
float valueOf(const WaveformCacheEntryPtr& entry)
{
    return entry ? entry->left.front() : -1.0f;
}

class WaveformCacheTest : public ::testing::Test {
protected:
    explicit WaveformCacheTest(int capacity = 4)
        : store({capacity, nullptr, &center, 1})
    {
    }

    // Lists the cached paths from least to most recently used, with the window cut off each key.
    QStringList paths() const
    {
        QStringList result;
        for (const QString& key : store.cache().keys())
            result.append(WaveformCache::pathPart(key));
        return result;
    }

    // Has to stay above the store, which is given its address: members are built in this order and
    // destroyed in reverse.
    NotificationCenter center;
    WaveformStore store;
};

class WaveformCacheCapacityTest : public WaveformCacheTest {
protected:
    // Takes the capacity from default options, so these tests run at the size a store has when
    // nobody sets one.
    WaveformCacheCapacityTest() : WaveformCacheTest(WaveformStoreOptions{}.capacity) {}
};

} // namespace

TEST(WaveformCacheKey, WritesThePathAndTheWindowInShortestForm)
{
    // A missing bound is written as 0.0, and whole numbers keep their ".0". Very small and very
    // large values use an exponent of at least two digits: 0.00001 becomes 1e-05, while 100000.0
    // is written out.
    const std::tuple<std::optional<double>, std::optional<double>, QString> rows[] = {
        {std::nullopt, std::nullopt, "/a.wav|0.0|0.0"},
        {12.5, 100000.0, "/a.wav|12.5|100000.0"},
        {0.00001, 3.0, "/a.wav|1e-05|3.0"},
        {0.1, 1e16, "/a.wav|0.1|1e+16"},
    };
    for (const auto& [start, end, key] : rows) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(WaveformCache::key("/a.wav", start, end), key);
    }
    // The path is read up to the first bar, not the last two, so a bar inside a name cuts the name
    // short.
    EXPECT_EQ(WaveformCache::pathPart("/odd|name.wav|0.0|0.0"), "/odd");
}

TEST_F(WaveformCacheTest, EvictsTheLeastRecentlyUsedKey)
{
    for (int i = 0; i < 4; ++i)
        store.waveformCacheInsert(entryOf(float(i)), QString("/s/%1.wav").arg(i));
    // Hits save a key: /s/0 by get, /s/1 by lookup.
    ASSERT_TRUE(store.waveformCacheGet("/s/0.wav"));
    ASSERT_TRUE(store.waveformLookup("/s/1.wav"));
    // The two hits have left the order 2, 3, 0, 1. The fifth key therefore evicts /s/2, not the
    // first one stored, and the sixth evicts /s/3.
    store.waveformCacheInsert(entryOf(4), "/s/4.wav");
    EXPECT_EQ(paths(), (QStringList{"/s/3.wav", "/s/0.wav", "/s/1.wav", "/s/4.wav"}));
    store.waveformCacheInsert(entryOf(5), "/s/5.wav");
    EXPECT_EQ(paths(), (QStringList{"/s/0.wav", "/s/1.wav", "/s/4.wav", "/s/5.wav"}));
}

TEST_F(WaveformCacheTest, ReinsertingAKeyReplacesItWithoutEvicting)
{
    for (int i = 0; i < 4; ++i)
        store.waveformCacheInsert(entryOf(float(i)), QString("/s/%1.wav").arg(i));
    // The cache is full, but the key is already there, so nothing has to leave. The key moves to
    // the newest end with its new entry.
    store.waveformCacheInsert(entryOf(9), "/s/0.wav");
    EXPECT_EQ(paths(), (QStringList{"/s/1.wav", "/s/2.wav", "/s/3.wav", "/s/0.wav"}));
    EXPECT_EQ(valueOf(store.waveformCacheGet("/s/0.wav")), 9.0f);
}

TEST_F(WaveformCacheCapacityTest, HoldsEightThousandKeys)
{
    const auto entry = entryOf(1);
    // The loop includes 8192 and so inserts 8,193 keys, one more than fits, which costs exactly
    // the oldest.
    for (int i = 0; i <= 8192; ++i)
        store.waveformCacheInsert(entry, QString("/many/%1.wav").arg(i));
    EXPECT_EQ(store.cache().keyCount(), 8192);
    EXPECT_FALSE(store.waveformCacheGet("/many/0.wav"));
    EXPECT_TRUE(store.waveformCacheGet("/many/1.wav"));
}

TEST(WaveformCacheBytes, EvictsTheLeastRecentlyUsedBeyondItsByteBudget)
{
    const auto envelope = [](float value) { // 2 × 100 values: 800 bytes
        WaveformCacheEntry entry;
        entry.left.assign(100, value);
        entry.right.assign(100, value);
        return std::make_shared<const WaveformCacheEntry>(entry);
    };
    // 2,400 bytes hold three envelopes of 800. With five keys against a capacity of 64, only the
    // bytes can cause eviction here.
    WaveformCache cache(64, {}, 2400);
    // One entry under three written forms counts once.
    const auto a = envelope(1);
    for (const QString& form : QStringList{"/s/a.wav", "file:///s/a.wav", "/private/s/a.wav"})
        cache.insert(a, form, std::nullopt, std::nullopt);
    cache.insert(envelope(2), "/s/b.wav", std::nullopt, std::nullopt);
    cache.insert(envelope(3), "/s/c.wav", std::nullopt, std::nullopt);
    EXPECT_EQ(cache.byteCount(), 2400u);
    EXPECT_EQ(cache.keyCount(), 5);

    ASSERT_TRUE(cache.get("/s/a.wav", std::nullopt, std::nullopt)); // saves a's first form
    // The fourth envelope brings the total to 3,200 bytes, so 800 must be freed, and that takes
    // dropping the last key of some entry.
    cache.insert(envelope(4), "/s/d.wav", std::nullopt, std::nullopt);
    // The two unused forms of a go first but free nothing; then b, the oldest entry.
    EXPECT_EQ(cache.keys(),
              (QStringList{"/s/c.wav|0.0|0.0", "/s/a.wav|0.0|0.0", "/s/d.wav|0.0|0.0"}));
    EXPECT_EQ(cache.byteCount(), 2400u);

    // Replacing a key's entry in place counts the new one and releases the old.
    cache.insert(envelope(5), "/s/a.wav", std::nullopt, std::nullopt);
    EXPECT_EQ(cache.byteCount(), 2400u);

    // An envelope larger than the whole budget is kept, alone.
    WaveformCacheEntry huge;
    // Only the left channel is filled: 1,000 values of 4 bytes make 4,000, above the budget of
    // 2,400. Eviction stops at the entry just inserted, since otherwise a large file could not be
    // cached at all.
    huge.left.assign(1000, 1);
    cache.insert(std::make_shared<const WaveformCacheEntry>(huge), "/s/huge.wav", std::nullopt,
                 std::nullopt);
    EXPECT_EQ(cache.keys(), QStringList{"/s/huge.wav|0.0|0.0"});
    EXPECT_EQ(cache.byteCount(), 4000u);
    // With the last key gone the count must return to exactly 0; any remainder would shrink the
    // usable budget from then on.
    cache.remove({"/s/huge.wav"});
    EXPECT_EQ(cache.byteCount(), 0u);
}

TEST(WaveformCacheBytes, TheStoreHoldsAQuarterGigabyteOfEnvelopes)
{
    // Two envelopes of 128 MiB each fill a store made as the program makes it; one more value
    // sends the least recently used of them.
    const auto envelope = [](std::size_t bytes) {
        WaveformCacheEntry entry;
        // Half of the bytes go to each channel: 128 MiB make 16,777,216 floats on either side.
        entry.left.assign(bytes / sizeof(float) / 2, 0.5f);
        entry.right.assign(bytes / sizeof(float) / 2, 0.5f);
        return entry;
    };
    constexpr std::size_t quarterGigabyte = std::size_t(256) << 20;
    NotificationCenter center;
    WaveformStore store({.notifications = &center, .preloadThreads = 1});
    store.waveformCacheInsert(envelope(quarterGigabyte / 2), "/s/a.wav");
    store.waveformCacheInsert(envelope(quarterGigabyte / 2), "/s/b.wav");
    // The total equals the budget exactly and both entries are still there, so eviction starts
    // only above it.
    EXPECT_EQ(store.cache().byteCount(), quarterGigabyte);
    EXPECT_EQ(store.cache().keyCount(), 2);

    // Two floats, 8 bytes in all, are enough to push out the 128 MiB of /s/a.wav, because whole
    // entries are dropped.
    store.waveformCacheInsert(envelope(2 * sizeof(float)), "/s/c.wav");
    EXPECT_EQ(store.cache().keys(), (QStringList{"/s/b.wav|0.0|0.0", "/s/c.wav|0.0|0.0"}));
}

TEST_F(WaveformCacheTest, ALocalFileIsNeverGivenASameNamedFilesWaveform)
{
    QTemporaryDir dir;
    const QString show = QDir(dir.path()).canonicalPath();
    QDir(show).mkpath("A");
    QDir(show).mkpath("B");
    // A and B must exist on disk, because a path with a file of its own is refused a match by name
    // alone. C is never created and shows the other case.
    QFile(show + "/A/1.wav").open(QIODevice::WriteOnly);
    QFile(show + "/B/1.wav").open(QIODevice::WriteOnly);

    store.waveformCacheInsert(entryOf(1), show + "/A/1.wav");
    // B's own file is there to decode: neither the index nor the scan stands in for it, in any
    // written form.
    EXPECT_FALSE(store.waveformLookup(show + "/B/1.wav"));
    EXPECT_FALSE(store.waveformLookup("file://" + show + "/B/1.wav"));
    store.waveformCacheInsert(entryOf(2), show + "/B/1.wav");
    EXPECT_EQ(valueOf(store.waveformLookup(show + "/A/1.wav")), 1.0f);
    EXPECT_EQ(valueOf(store.waveformLookup(show + "/B/1.wav")), 2.0f);
    // A path whose file this machine lacks still finds the upload of that name.
    EXPECT_EQ(valueOf(store.waveformLookup(show + "/C/1.wav")), 2.0f);
}

TEST_F(WaveformCacheCapacityTest, FindsAWaveformUnderAnotherWrittenForm)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    QFile(folder + "/real.wav").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(folder + "/real.wav", folder + "/link.wav"));

    struct Row {
        QString stored;
        QString asked;
        bool found;
        const char* stage;
    };
    // The link and its target have different file names, so that row can match only by resolving
    // the link on disk. The kick.wav row has another folder and other letter case, which leaves
    // the file name as the only thing in common.
    const Row rows[] = {
        {"/var/show/a.wav", "/private/var/show/a.wav", true, "private twin"},
        {"/Users/op/A B.wav", "file:///Users/op/A%20B.wav", true, "file URL string"},
        {"/show/c.wav", "/show/sub/../c.wav", true, "standardised path"},
        {folder + "/real.wav", folder + "/link.wav", true, "symbolic link"},
        {"/show/Cafe\u0301.wav", "/show/Caf\u00e9.wav", true, "composed Unicode"},
        {"/Users/op/kick.wav", "/Volumes/Other/KICK.WAV", true, "file-name index"},
        {"/show/snare.wav", "/show/hat.wav", false, "another file"},
    };
    // The rows share one store that is not cleared, so each stores a file name of its own. A hit
    // adds a second key, which would soon overrun a capacity of four.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        store.waveformCacheInsert(entryOf(0.5f), row.stored);
        const WaveformCacheEntryPtr found = store.waveformLookup(row.asked);
        EXPECT_EQ(bool(found), row.found);
        if (row.found) {
            // Copied to the asked key, sharing the stored entry.
            EXPECT_EQ(store.waveformCacheGet(row.asked), found);
            EXPECT_EQ(store.waveformCacheGet(row.stored), found);
        }
    }
}

TEST_F(WaveformCacheTest, FindsByFileNameAfterTheIndexedPathIsEvicted)
{
    store.waveformCacheInsert(entryOf(1), "/one/kick.wav");
    store.waveformCacheInsert(entryOf(2), "/two/kick.wav"); // the index now names /two
    store.waveformCacheInsert(entryOf(9), "/f/0.wav");
    store.waveformCacheInsert(entryOf(9), "/f/1.wav");
    // This hit makes the order /two, /f/0, /f/1, /one, so the next insert evicts the very path the
    // index names.
    store.waveformCacheGet("/one/kick.wav");
    store.waveformCacheInsert(entryOf(9), "/f/2.wav"); // evicts /two
    ASSERT_FALSE(store.waveformCacheGet("/two/kick.wav"));
    // The index entry goes with its path and is not redirected to /one, although that path has the
    // same file name.
    EXPECT_FALSE(store.cache().indexedPath("kick.wav"));
    // The scan still finds /one by its file name.
    ASSERT_TRUE(store.waveformCacheGet("/one/kick.wav"));
    EXPECT_EQ(valueOf(store.waveformLookup("/three/Kick.wav")), 1.0f);
}

TEST_F(WaveformCacheTest, EvictingAPathLeavesAnotherPathsIndexEntry)
{
    store.waveformCacheInsert(entryOf(1), "/one/kick.wav");
    store.waveformCacheInsert(entryOf(2), "/two/kick.wav");
    // Two keys are held and four fit, so the third insert evicts /one/kick.wav. The index already
    // names /two, so eviction may clear an index entry only when it names the evicted path.
    for (int i = 0; i < 3; ++i)
        store.waveformCacheInsert(entryOf(9), QString("/f/%1.wav").arg(i));
    ASSERT_FALSE(store.waveformCacheGet("/one/kick.wav"));
    EXPECT_EQ(store.cache().indexedPath("kick.wav"), QString("/two/kick.wav"));
}

TEST_F(WaveformCacheTest, AWindowedEntryIsNotIndexedButTheScanReachesIt)
{
    store.waveformCacheInsert(entryOf(3), "/show/trim.wav", 1.0, 2.0);
    EXPECT_FALSE(store.cache().indexedPath("trim.wav"));
    // The question carries no window and names another folder; the scan compares file names only
    // and returns the windowed entry.
    EXPECT_EQ(valueOf(store.waveformLookup("/elsewhere/trim.wav")), 3.0f);
}

TEST_F(WaveformCacheTest, APathWithABarIsKeyedWholeButNamedUpToTheBar)
{
    // The full key is "/show/a|b.wav|0.0|0.0". A get compares whole keys and is not affected by
    // the extra bar.
    store.waveformCacheInsert(entryOf(4), "/show/a|b.wav");
    EXPECT_TRUE(store.waveformCacheGet("/show/a|b.wav"));
    // Eviction, scan and removal read the path up to the first bar: "/show/a".
    EXPECT_TRUE(store.cache().hasFileName("a"));
    // "/other/a" shares only the shortened name "a" with the stored key, and that is enough to
    // remove it.
    store.removeCachedWaveforms({"/other/a"});
    EXPECT_FALSE(store.waveformCacheGet("/show/a|b.wav"));
}

TEST_F(WaveformCacheTest, RemovalDropsEveryVariantAndEverySameNamedFile)
{
    store.waveformCacheInsert(entryOf(1), "/var/show/kick.wav");
    store.waveformCacheInsert(entryOf(1), "file:///var/show/kick.wav");
    store.waveformCacheInsert(entryOf(2), "/Users/op/KICK.wav");
    store.waveformCacheInsert(entryOf(3), "/show/snare.wav");
    // The path given was never stored itself. The first two keys are other forms of it, and the
    // third has the same name once letter case is ignored.
    store.removeCachedWaveforms({"/private/var/show/kick.wav"});
    EXPECT_EQ(paths(), QStringList{"/show/snare.wav"});
    EXPECT_FALSE(store.cache().indexedPath("kick.wav"));
    EXPECT_FALSE(store.waveformLookup("/anywhere/kick.wav"));
}

TEST_F(WaveformCacheTest, AFingerprintGoesWithTheLastKeyOfItsFileName)
{
    store.waveformCacheInsert(entryOf(1), "/one/kick.wav");
    store.waveformCacheInsert(entryOf(1), "/two/kick.wav");
    // Recorded through /one, the fingerprint belongs to the name kick.wav and so also covers /two.
    // It has to outlive the eviction of either path alone.
    store.recordWaveformFingerprints({"/one/kick.wav"}, QString("10|1.0"));
    store.waveformCacheInsert(entryOf(1), "/f/1.wav");
    store.waveformCacheInsert(entryOf(1), "/f/2.wav");
    store.waveformCacheInsert(entryOf(1), "/f/3.wav"); // evicts /one/kick.wav
    EXPECT_EQ(store.waveformFingerprints().value("kick.wav"), "10|1.0");
    store.waveformCacheInsert(entryOf(1), "/f/4.wav"); // evicts /two/kick.wav, the last one
    EXPECT_FALSE(store.waveformFingerprints().contains("kick.wav"));

    store.waveformCacheInsert(entryOf(1), "/one/snare.wav");
    store.recordWaveformFingerprints({"/one/snare.wav"}, QString("20|2.0"));
    store.removeCachedWaveforms({"/one/snare.wav"});
    EXPECT_TRUE(store.waveformFingerprints().isEmpty());

    // A fingerprint for a file name that has no waveform is not kept at all.
    store.recordWaveformFingerprints({"/one/hat.wav"}, QString("30|3.0"));
    EXPECT_TRUE(store.waveformFingerprints().isEmpty());
}
