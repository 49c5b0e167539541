// The decisions of a sync pass: what was added and removed, the records from inventories and
// needed lists, what is sent, and the status and phase a pass ends in.
#include "uploader/SyncPlanner.h"

#include <gtest/gtest.h>

using namespace uploader;
using namespace uploader::sync;

namespace {

VantrelTarget target(const QString& id)
{
    return {id, id, QUrl("http://" + id + "/api/waveform")};
}

// Gives each listed path the same fingerprint. A path left out has no entry at all, which is a
// different input from an entry that says the file does not exist.
FileFactsByPath present(const QStringList& paths, const QString& fingerprint = "10|100")
{
    FileFactsByPath facts;
    for (const QString& path : paths)
        facts.insert(path, {true, fingerprint});
    return facts;
}

} // namespace

TEST(SyncPlanner, AddedAndRemovedAgainstTheWatchedSet)
{
    // The same visible name in two forms: one composed character (c3 a9), or a plain e followed by
    // a combining accent (cc 81). Spelling out the bytes keeps an editor from merging the two.
    const QString nfc = QString::fromUtf8("/s/caf\xc3\xa9.wav");
    const QString nfd = QString::fromUtf8("/s/cafe\xcc\x81.wav");
    // Against an empty watched set everything is added, in the given order and in its original
    // spelling.
    const PathChanges first = comparePaths({"/s/a.wav", nfd}, {});
    EXPECT_EQ(first.added, (QStringList{"/s/a.wav", nfd}));
    EXPECT_TRUE(first.removed.isEmpty());

    // Keys are NFC: the decomposed listing of a watched composed path is no change.
    const PathChanges next = comparePaths({nfd, "/s/A.wav"}, {"/s/a.wav", nfc});
    // Letter case does count in a path: A.wav is new and a.wav is gone, although the Vantrel's
    // names are matched without case.
    EXPECT_EQ(next.added, QStringList{"/s/A.wav"});
    EXPECT_EQ(next.removed, QStringList{"/s/a.wav"});
}

TEST(SyncPlanner, InventoryRecordsOnlyCurrentVersions)
{
    // One path for each case: Kick matches, snare is listed with an older fingerprint, gone is
    // listed but absent from the disk, and hat is not listed.
    const QStringList paths{"/s/Kick.wav", "/s/snare.wav", "/s/gone.wav", "/s/hat.wav"};
    FileFactsByPath facts = present({"/s/Kick.wav", "/s/snare.wav", "/s/hat.wav"});
    facts.insert("/s/gone.wav", {false, std::nullopt});
    const QHash<QString, QString> inventory{
        {"kick.wav", "10|100"}, {"snare.wav", "9|100"}, {"gone.wav", "10|100"}};
    // The previous record holds the current versions of snare and hat, yet neither survives: what
    // the inventory says about a name outweighs what was once sent.
    const TargetRecord previous{{"/s/snare.wav", "10|100"}, {"/s/hat.wav", "10|100"}};
    // Names are matched lower-cased; an older version and an unlisted name are not held.
    EXPECT_EQ(recordFromInventory(paths, inventory, facts, previous),
              (TargetRecord{{"/s/Kick.wav", "10|100"}}));
}

TEST(SyncPlanner, TwoFilesOfOneNameSendNothingAfterTheFirstPass)
{
    // Both paths come down to the name "kick.wav", so an inventory can report just one of the two
    // fingerprints.
    const QStringList paths{"/a/kick.wav", "/b/kick.wav"};
    FileFactsByPath facts;
    facts.insert("/a/kick.wav", {true, "1|1"});
    facts.insert("/b/kick.wav", {true, "2|2"});
    const std::vector<VantrelTarget> targets{target("10.0.0.1:8787")};

    // First pass: nothing held, both sent and recorded as sent with their own fingerprints.
    SentRecords records;
    // An empty inventory and an empty previous record give an empty record, so both paths count as
    // changed.
    records["10.0.0.1:8787"] = recordFromInventory(paths, {}, facts, {});
    EXPECT_EQ(changedPaths(paths, facts, targets, records), paths);
    records["10.0.0.1:8787"] = {{"/a/kick.wav", "1|1"}, {"/b/kick.wav", "2|2"}};

    // Vantrel keeps the last one under "kick.wav"; both paths keep their records.
    const QHash<QString, QString> inventory{{"kick.wav", "2|2"}};
    // The inventory lists "2|2", which matches /b. For /a it does not match, but the previous
    // record has its current "1|1" and the listed version belongs to its twin, so the entry is
    // kept. Without that, each pass would send /a again and replace /b on the Vantrel, and the
    // next would do the reverse.
    records["10.0.0.1:8787"] =
        recordFromInventory(paths, inventory, facts, records["10.0.0.1:8787"]);
    EXPECT_TRUE(changedPaths(paths, facts, targets, records).isEmpty());

    // A name the Vantrel no longer lists at all is sent again; so is a changed twin.
    EXPECT_EQ(changedPaths(paths, facts, targets,
                           {{"10.0.0.1:8787",
                             recordFromInventory(paths, {}, facts, records["10.0.0.1:8787"])}}),
              paths);
    // The record still says "1|1", so the new fingerprint makes /a differ while /b stays equal.
    facts["/a/kick.wav"].fingerprint = "1|5";
    EXPECT_EQ(changedPaths(paths, facts, targets, records), QStringList{"/a/kick.wav"});
}

TEST(SyncPlanner, NeededPathsLeaveTheRecordAndAreSent)
{
    const QStringList paths{"/s/a.wav", "/s/b.wav", "/s/missing.wav"};
    FileFactsByPath facts = present({"/s/a.wav", "/s/b.wav"});
    SentRecords records{{"t1", {{"/s/a.wav", "10|100"}, {"/s/b.wav", "10|100"}}}};
    // Names are compared without folder and case, so "/elsewhere/A.WAV" finds /s/a.wav. The
    // missing file has no facts and the empty name matches no path, so neither is returned. The
    // call also takes a.wav out of the record it is given, which makes it count as changed
    // afterwards.
    const QStringList needed =
        takeNeeded(records, "t1", {"/elsewhere/A.WAV", "/x/missing.wav", ""}, paths, facts);
    EXPECT_EQ(needed, QStringList{"/s/a.wav"});
    EXPECT_EQ(records["t1"], (TargetRecord{{"/s/b.wav", "10|100"}}));

    // A target without a record gets an empty one; an empty list changes nothing.
    EXPECT_EQ(takeNeeded(records, "t2", {"b.wav"}, paths, facts), QStringList{"/s/b.wav"});
    EXPECT_TRUE(records.contains("t2"));
    EXPECT_TRUE(takeNeeded(records, "t3", {}, paths, facts).isEmpty());
    EXPECT_FALSE(records.contains("t3"));

    const std::vector<VantrelTarget> targets{target("t1")};
    // a.wav is in both lists, as changed and as needed, and appears once in the result.
    EXPECT_EQ(sendList(changedPaths(paths, facts, targets, records), needed),
              (QStringList{"/s/a.wav"}));
    // Changed paths come first in their order, then the needed ones not yet in the list: b, then
    // a.
    EXPECT_EQ(sendList({"/s/b.wav"}, {"/s/a.wav", "/s/b.wav"}),
              (QStringList{"/s/b.wav", "/s/a.wav"}));
}

TEST(SyncPlanner, ChangedPaths)
{
    // none.wav has no facts and nofp.wav exists without a fingerprint; neither appears in the
    // results below.
    const QStringList paths{"/s/a.wav", "/s/b.wav", "/s/none.wav", "/s/nofp.wav"};
    FileFactsByPath facts = present({"/s/a.wav", "/s/b.wav"});
    facts.insert("/s/nofp.wav", {true, std::nullopt});
    const std::vector<VantrelTarget> two{target("t1"), target("t2")};

    // No targets: every present file with a fingerprint.
    EXPECT_EQ(changedPaths(paths, facts, {}, {}), (QStringList{"/s/a.wav", "/s/b.wav"}));
    // Changed when any target lacks the version; not when all hold it.
    const SentRecords records{{"t1", {{"/s/a.wav", "10|100"}, {"/s/b.wav", "10|100"}}},
                              {"t2", {{"/s/a.wav", "10|100"}, {"/s/b.wav", "9|100"}}}};
    // t1 holds both current versions but t2 has b.wav as "9|100", so b.wav alone is changed.
    EXPECT_EQ(changedPaths(paths, facts, two, records), QStringList{"/s/b.wav"});
    // t3 has no record, so it lacks both files, even though t1 holds them.
    EXPECT_EQ(changedPaths(paths, facts, {target("t1"), target("t3")}, records),
              (QStringList{"/s/a.wav", "/s/b.wav"}));
}

TEST(SyncPlanner, SummaryTexts)
{
    // The arguments are files, targets and removals. A target count of 0 is written as 1, and a
    // removal switches to the shorter wording.
    EXPECT_EQ(summaryText(3, 0, 0), "值守中：已同步 3 个波形到 1 台 Vantrel");
    EXPECT_EQ(summaryText(3, 2, 0), "值守中：已同步 3 个波形到 2 台 Vantrel");
    EXPECT_EQ(summaryText(2, 1, 1), "值守中：已同步 2 个到 1 台，去掉 1 个");
}

TEST(SyncPlanner, HowAPassEnds)
{
    const std::vector<VantrelTarget> one{target("t1")};
    const std::vector<VantrelTarget> two{target("t1"), target("t2")};
    const SentRecords none;
    // An entry with nothing in it still makes t1 a known target. That separates the "added" and
    // "changed" rows from "new Vantrel", where t2 has no entry, and from "no record at all", where
    // the map is empty.
    const SentRecords held{{"t1", {}}};
    const QStringList three{"/a.wav", "/b.wav", "/c.wav"};
    using P = SyncPhase;
    // Each state lists the paths, the counts added and removed, the targets, the records, the
    // needed paths, the paths to send and the current phase. Some rows meet several conditions to
    // fix which wins: "needed first" also has 3 added files, and "no record at all" has 3 added
    // files too. An empty status and phase mean that the pass has nothing to announce; a removal
    // is announced even while working.
    const struct {
        const char* name;
        PassState state;
        bool send;
        std::optional<QString> status;
        std::optional<SyncPhase> phase;
    } cases[] = {
        {"needed first",
         {three, 3, 0, one, &held, {"/a.wav"}, {"/b.wav", "/a.wav"}, P::done},
         true,
         "Vantrel 缺波形，正在补传 1 个…",
         P::working},
        {"no record at all",
         {three, 3, 0, two, &none, {}, three, P::ready},
         true,
         "正在发送 3 个波形到 2 台…",
         P::working},
        {"added",
         {three, 2, 0, one, &held, {}, {"/a.wav"}, P::done},
         true,
         "发现 2 个新文件，正在更新…",
         P::working},
        {"new Vantrel",
         {three, 0, 0, two, &held, {}, {"/a.wav"}, P::done},
         true,
         "发现新的 Vantrel，正在补传…",
         P::working},
        {"changed",
         {three, 0, 0, one, &held, {}, {"/a.wav"}, P::done},
         true,
         "文件有变化，正在更新 1 个…",
         P::working},
        {"no targets",
         {three, 3, 0, {}, &none, {}, three, P::ready},
         false,
         "值守中：正在等 Vantrel…（有 3 个待更新）",
         P::failed},
        {"empty workspace",
         {{}, 0, 2, one, &held, {}, {}, P::done},
         false,
         "值守中：工程里还没有音频文件",
         P::done},
        {"removal",
         {{"/a.wav", "/b.wav"}, 0, 1, one, &held, {}, {}, P::working},
         false,
         "值守中：已同步 2 个到 1 台，去掉 1 个",
         P::done},
        {"nothing from failed",
         {three, 0, 0, two, &held, {}, {}, P::failed},
         false,
         "值守中：已同步 3 个波形到 2 台 Vantrel",
         P::done},
        {"all missing, no targets",
         {three, 3, 0, {}, &none, {}, {}, P::ready},
         false,
         "值守中：已同步 3 个波形到 1 台 Vantrel",
         P::done},
        {"nothing while working",
         {three, 0, 0, one, &held, {}, {}, P::working},
         false,
         std::nullopt,
         std::nullopt},
        {"nothing while choosing",
         {three, 0, 0, one, &held, {}, {}, P::choose},
         false,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const PassOutcome outcome = passOutcome(c.state);
        // The row's name goes into the failure message, and EXPECT lets the remaining rows run.
        EXPECT_EQ(outcome.send, c.send) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.phase, c.phase) << c.name;
    }
}
