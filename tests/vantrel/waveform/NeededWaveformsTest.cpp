/*
 * Checks the list a WaveformStore keeps of files whose waveforms it lacks. Paths come in through
 * noteNeededWaveform or noteUncachedWaveforms, which trim them and pass over blank and cached
 * ones. They leave when older than fifteen minutes, when newer notes push them past the limit of
 * 200, or when a waveform for a file of the same name is stored. The fixture gives each test a new
 * store on a manual clock, so entries age only through advance. The last test follows the
 * fingerprints stored with uploads.
 */
#include "waveform/WaveformStore.h"

#include "shared/Clock.h"
#include "shared/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

WaveformCacheEntry someEntry()
{
    WaveformCacheEntry entry;
    entry.left = entry.right = {1.0f};
    entry.duration = 1;
    return entry;
}

UploadedWaveform upload(const QString& path, std::optional<QString> fingerprint)
{
    UploadedWaveform waveform;
    waveform.paths = {path};
    waveform.duration = 1;
    waveform.left = waveform.right = {1.0f};
    waveform.fingerprint = std::move(fingerprint);
    return waveform;
}

class NeededWaveformsTest : public ::testing::Test {
protected:
    // Declared before the store, which is given the addresses of both: members are destroyed in
    // reverse order, so the store goes first.
    ManualClock clock;
    NotificationCenter center;
    WaveformStore store{{64, &clock, &center, 1}};
};

} // namespace

TEST_F(NeededWaveformsTest, ACachedFileIsNotNeededWhateverFormItIsAskedIn)
{
    store.waveformCacheInsert(someEntry(), "/var/show/kick.wav");
    // The /private prefix makes no difference, and a file of the same name in another folder
    // counts as cached whatever its case. The blank path is simply ignored.
    for (const QString path : {"/var/show/kick.wav", "/private/var/show/kick.wav", "/Other/Folder/KICK.wav", "  "}) {
        SCOPED_TRACE(path.toStdString());
        store.noteNeededWaveform(path);
        EXPECT_TRUE(store.neededWaveformPaths().isEmpty());
    }
}

TEST_F(NeededWaveformsTest, KeepsOneTrimmedEntryPerPathSortedByScalarValue)
{
    EXPECT_TRUE(store.neededWaveformPaths().isEmpty());
    store.noteNeededWaveform(" /a/b.wav\n");
    // Case matters between noted paths, so this is a second entry, while the next note repeats the
    // first once that is trimmed.
    store.noteNeededWaveform("/A/b.wav");
    store.noteNeededWaveform("/a/b.wav");
    store.noteNeededWaveform("/x/\U0001F600.wav");
    store.noteNeededWaveform("/x/\uFF5E.wav"); // UTF-16 order would put it after the emoji
    // The letter e followed by U+0301 is listed as the single character U+00E9.
    store.noteNeededWaveform("/s/Cafe\u0301.wav");
    EXPECT_EQ(store.neededWaveformPaths(),
              (QStringList{"/A/b.wav", "/a/b.wav", "/s/Caf\u00e9.wav", "/x/\uFF5E.wav", "/x/\U0001F600.wav"}));
}

TEST_F(NeededWaveformsTest, AnEntryGoesStaleAfterFifteenMinutes)
{
    store.noteNeededWaveform("/show/old.wav");
    clock.advance(Seconds(1));
    store.noteNeededWaveform("/show/new.wav");
    clock.advance(Seconds(899));
    // The old entry is now exactly 900 s old and still listed; it goes only once it is older than
    // that.
    EXPECT_EQ(store.neededWaveformPaths(), (QStringList{"/show/new.wav", "/show/old.wav"}));
    clock.advance(Seconds(1)); // old is 901 s old, new exactly 900 s
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{"/show/new.wav"});
    store.noteNeededWaveform("/show/new.wav"); // refreshed, not duplicated
    // This is 1500 s after the first note of the new file but 600 s after the second, and the
    // later one counts.
    clock.advance(Seconds(600));
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{"/show/new.wav"});
}

TEST_F(NeededWaveformsTest, KeepsTheTwoHundredLatestNotes)
{
    for (int i = 0; i < 200; ++i)
        store.noteNeededWaveform(QString("/show/%1.wav").arg(i, 3, 10, QChar('0')));
    // The clock has not moved, so all 201 notes bear the same time and the order of noting decides
    // that 000 is dropped.
    store.noteNeededWaveform("/show/new.wav");
    const QStringList paths = store.neededWaveformPaths();
    EXPECT_EQ(paths.size(), 200);
    EXPECT_FALSE(paths.contains("/show/000.wav"));
    EXPECT_TRUE(paths.contains("/show/001.wav"));
    EXPECT_TRUE(paths.contains("/show/new.wav"));
}

TEST_F(NeededWaveformsTest, NotingAListReturnsAndListsOnlyItsUncachedPaths)
{
    store.waveformCacheInsert(someEntry(), "/var/show/kick.wav");
    // The returned list keeps the order, the repeats and the spelling it was given, trimming
    // aside. The needed list holds each path once, composed and sorted, with C before a.
    EXPECT_EQ(store.noteUncachedWaveforms({"/private/var/show/kick.wav", " /show/a.wav ", "", "  ",
                                           "/show/Cafe\u0301.wav", "/show/a.wav"}),
              (QStringList{"/show/a.wav", "/show/Cafe\u0301.wav", "/show/a.wav"}));
    EXPECT_EQ(store.neededWaveformPaths(), (QStringList{"/show/Caf\u00e9.wav", "/show/a.wav"}));
    EXPECT_TRUE(store.noteUncachedWaveforms({"/var/show/kick.wav"}).isEmpty());
    EXPECT_TRUE(store.noteUncachedWaveforms({}).isEmpty());

    // Each call refreshes the times, as single notes would.
    clock.advance(Seconds(600));
    store.noteUncachedWaveforms({"/show/a.wav"});
    // The accented path is now 901 s old and gone, the refreshed one 301 s.
    clock.advance(Seconds(301));
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{"/show/a.wav"});
}

TEST_F(NeededWaveformsTest, ALongListKeepsItsTwoHundredLastPaths)
{
    store.noteNeededWaveform("/show/old.wav");
    QStringList paths;
    for (int i = 0; i < 1000; ++i)
        paths << QString("/show/%1.wav").arg(i, 4, 10, QChar('0'));
    // The limit applies to the needed list, not to the answer: 1000 paths come back, while only
    // 0800 to 0999 are kept and the older note is pushed out.
    EXPECT_EQ(store.noteUncachedWaveforms(paths).size(), 1000);
    const QStringList needed = store.neededWaveformPaths();
    EXPECT_EQ(needed.size(), 200);
    EXPECT_EQ(needed.front(), "/show/0800.wav");
    EXPECT_EQ(needed.back(), "/show/0999.wav");
}

TEST_F(NeededWaveformsTest, StoringAWaveformClearsEveryVariantAndSameNamedFile)
{
    for (const QString path : {"/private/var/show/kick.wav", "/Users/op/Kick.WAV", "file:///var/show/kick.wav",
                               "/show/snare.wav"})
        store.noteNeededWaveform(path);
    // One upload clears the /private form, the file URL and the same name in another folder and
    // case.
    store.storeUploadedWaveforms({upload("/var/show/kick.wav", std::nullopt)});
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{"/show/snare.wav"});
}

TEST_F(NeededWaveformsTest, FingerprintsAreKeptPerFileNameUntilRemoved)
{
    // Both uploads share the key kick.wav, the file name in lower case, so the later fingerprint
    // replaces the earlier.
    store.storeUploadedWaveforms({upload("/Volumes/A/Kick.wav", QString(" 1000|5.0 ")),
                                  upload("/Users/op/kick.wav", QString("2000|6.0"))});
    EXPECT_EQ(store.waveformFingerprints(), (QHash<QString, QString>{{"kick.wav", "2000|6.0"}}));

    // A blank or absent fingerprint records nothing and leaves the earlier one.
    store.storeUploadedWaveforms({upload("/Users/op/kick.wav", QString("  ")),
                                  upload("/Users/op/kick.wav", std::nullopt)});
    EXPECT_EQ(store.waveformFingerprints().value("kick.wav"), "2000|6.0");

    // Removal also goes by file name: this folder was never stored, yet the entry is dropped.
    store.removeUploadedWaveforms({"/Volumes/B/KICK.wav"});
    EXPECT_TRUE(store.waveformFingerprints().isEmpty());
}
