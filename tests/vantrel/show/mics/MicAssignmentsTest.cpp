/*
 * Tests the mic plot, which records the mics each cue uses, and the mic reminder. The fixture ties
 * the published fields, the store and MicAssignments together: a change goes into the records, the
 * lookup by cue id follows from them, and the plot is saved in the user defaults under a key for
 * the workspace. Tests compare the fields with what is decoded from that key, or remove the key
 * first to see whether a call saves at all. The reminder tests run on a clock that moves by hand.
 */
#include "show/mics/MicAssignments.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"
#include "show/mics/MicReminder.h"
#include "show/mics/MicReminderFields.h"
#include "show/mics/SavedMicPlot.h"

#include "mics/MicPlotRecords.h"

#include "shared/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

using test::Mics;
using test::record;

MicPlotCue cue(const char* id, std::optional<QString> number = std::nullopt)
{
    MicPlotCue c;
    c.id = id;
    c.number = std::move(number);
    return c;
}

// Reduces records to their ids for tests that care about order alone.
QStringList idsOf(const std::vector<MicPlotRecord>& records)
{
    QStringList ids;
    for (const MicPlotRecord& r : records)
        ids.append(r.id);
    return ids;
}

// The members are initialised in the order they are declared, and each uses earlier ones: defaults
// needs dir, fields needs owner, store needs fields and defaults, and mics needs the last three.
// Reordering them would hand out references to objects not yet built.
struct MicAssignmentsTest : ::testing::Test {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    ObservableObject owner;
    MicPlotFields fields{&owner};
    Published<qint64> micReminderRows{&owner, 5};
    MicPlotStore store{fields, defaults, [] { return std::optional<QString>("W"); }};
    MicAssignments mics{fields, micReminderRows, store};

    MicAssignmentsTest() { store.load("W"); }
    // Writes the records past MicAssignments, so the lookup by cue id has to be rebuilt by hand.
    // Without that the two would disagree at the start of a test.
    void setRecords(std::vector<MicPlotRecord> records)
    {
        fields.micPlotRecords = std::move(records);
        store.rebuildAssignments();
    }
    // Gives nothing when the key is missing or cannot be decoded. After the key is removed, a
    // value here therefore means that the call under test has saved.
    std::optional<SavedMicPlot> saved() const
    {
        const auto data = defaults.data("micPlot.W");
        return data ? SavedMicPlot::decode(*data) : std::nullopt;
    }
};

} // namespace

TEST(MicPlotTexts, CueNamesAndNumbers)
{
    struct NameRow {
        std::optional<QString> name;
        std::optional<QString> usable;
    };
    // Placeholders are recognised after trimming and by exact spelling: "NO CUE" is one but "no
    // cue" is a name, and the error prefix counts with the ASCII colon but not with the full-width
    // one.
    const NameRow names[] = {
        {std::nullopt, std::nullopt},
        {"  ", std::nullopt},
        {"NO CUE", std::nullopt},
        {" 未连接 ", std::nullopt},
        {"获取workspace中", std::nullopt},
        {"错误: 超时", std::nullopt},
        {"错误：全角", "错误：全角"},
        {" Song \n", "Song"},
        {"no cue", "no cue"},
    };
    for (const NameRow& row : names) {
        SCOPED_TRACE(row.name.value_or("(none)").toStdString());
        EXPECT_EQ(micPlotCueName(row.name), row.usable);
    }
    struct NumberRow {
        std::optional<QString> number;
        std::optional<QString> usable;
    };
    // Here case does not matter: "ACTIVE" is refused, as is "active" in a later test. Spaces are
    // trimmed at the ends and kept inside, as in "Q 1.5".
    const NumberRow numbers[] = {
        {" 12 ", "12"},      {"ACTIVE", std::nullopt}, {"playhead", std::nullopt},
        {"A", std::nullopt}, {"", std::nullopt},       {std::nullopt, std::nullopt},
        {"2b", "2b"},        {"Q 1.5", "Q 1.5"},
    };
    for (const NumberRow& row : numbers) {
        SCOPED_TRACE(row.number.value_or("(none)").toStdString());
        EXPECT_EQ(usableCueNumber(row.number), row.usable);
    }
}

TEST_F(MicAssignmentsTest, LoweringTheMicCountDropsHigherMicsForGood)
{
    setRecords({record("a", {2, 7}), record("b", {8})});
    // Of {2, 7} just mic 2 is left, and {8} becomes empty. The record of b stays, but b has no
    // entry in the assignments. The reminder rows fall from 5 to 4 with the count.
    mics.setMicCount(4);
    EXPECT_EQ(fields.micCount.get(), 4);
    EXPECT_EQ(fields.micPlotRecords.get(),
              (std::vector<MicPlotRecord>{record("a", {2}), record("b", {})}));
    EXPECT_EQ(fields.micAssignments.get(), (QHash<QString, Mics>{{"a", {2}}}));
    EXPECT_EQ(micReminderRows.get(), 4);
    EXPECT_EQ(saved()->micCount, 4);

    // The count is held between 1 and 32, so 100 becomes 32 and 0 becomes 1. Raising it does not
    // bring back the mic 8 that b lost.
    mics.setMicCount(100);
    EXPECT_EQ(fields.micCount.get(), 32);
    EXPECT_EQ(micReminderRows.get(), 4); // never raised
    EXPECT_EQ(fields.micPlotRecords.get()[1].mics, Mics{});
    mics.setMicCount(0);
    EXPECT_EQ(fields.micCount.get(), 1);
    EXPECT_EQ(micReminderRows.get(), 1);
}

TEST_F(MicAssignmentsTest, SwitchingAMic)
{
    // The mics start out unsorted, and switching on mic 3 gives {1, 3, 5}: the change also puts
    // them in order.
    setRecords({record("a", {5, 1}, "A", "1")});
    EXPECT_TRUE(mics.setMicAssignment(3, true, "a"));
    EXPECT_EQ(fields.micAssignments.get().value("a"), (Mics{1, 3, 5}));
    EXPECT_EQ(fields.micPlotRecords.get()[0], record("a", {1, 3, 5}, "A", "1"));
    EXPECT_EQ(saved()->records, fields.micPlotRecords.get());

    mics.setMicAssignment(3, true, "a"); // twice: once
    EXPECT_EQ(fields.micAssignments.get().value("a"), (Mics{1, 3, 5}));

    // Taking off a mic the cue does not have still refreshes name and number, and saves.
    mics.setMicAssignment(2, false, "a", QString("  New name "), QString(" 1A "));
    EXPECT_EQ(fields.micPlotRecords.get()[0], record("a", {1, 3, 5}, "New name", "1A"));
    // Placeholders never replace a name; unusable numbers are not stored.
    mics.setMicAssignment(1, false, "a", QString("NO CUE"), QString("active"));
    // The unusable texts are ignored on their own, while mic 1 is still taken off in the same
    // call.
    EXPECT_EQ(fields.micPlotRecords.get()[0], record("a", {3, 5}, "New name", "1A"));

    // The last mic off: the record stays with no mics and no entry in the assignments.
    mics.setMicAssignment(3, false, "a");
    mics.setMicAssignment(5, false, "a");
    EXPECT_EQ(fields.micPlotRecords.get()[0].mics, Mics{});
    EXPECT_FALSE(fields.micAssignments.get().contains("a"));
    EXPECT_EQ(saved()->records.size(), 1u);
}

TEST_F(MicAssignmentsTest, WhatDoesNotQualifyChangesNothing)
{
    setRecords({record("a", {1})});
    // Removed after the setup, so the check below can tell whether one of the refused calls saved.
    defaults.remove("micPlot.W");
    EXPECT_FALSE(mics.setMicAssignment(2, true, ""));
    // The result does not say whether a mic was stored: an empty cue id gives false, but a mic out
    // of range gives true and changes nothing.
    EXPECT_TRUE(mics.setMicAssignment(0, true, "a"));
    EXPECT_TRUE(mics.setMicAssignment(9, true, "a")); // above micCount 8
    EXPECT_TRUE(mics.setMicAssignment(-1, false, "b"));
    EXPECT_EQ(fields.micPlotRecords.get(), (std::vector<MicPlotRecord>{record("a", {1})}));
    EXPECT_FALSE(saved());
    // Removing a mic from a cue without a record makes no record.
    mics.setMicAssignment(2, false, "b", QString("B"));
    EXPECT_EQ(idsOf(fields.micPlotRecords), QStringList{"a"});
}

TEST_F(MicAssignmentsTest, ANewRecordTakesItsPlaceInShowOrder)
{
    struct Row {
        const char* name;
        const char* id;
        QStringList expected;
    };
    // The crawled list is 0, A, B, C, and records exist for A and C. A new record goes where its
    // cue stands among them, so B lands between the two, while an unknown X has no place and goes
    // last. The row for "0" must stay last, because the check after the loop reads the state it
    // leaves.
    const Row rows[] = {
        {"between the records of its neighbours", "B", {"A", "B", "C"}},
        {"by a cue id that differs only in case", "b", {"A", "b", "C"}},
        {"not in the crawled list: at the end", "X", {"A", "C", "X"}},
        {"before the first record", "0", {"0", "A", "C"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fields.micPlotCues = {cue("0"), cue("A"), cue("B"), cue("C")};
        setRecords({record("A", {1}), record("C", {2})});
        mics.setMicAssignment(4, true, row.id, QString("New"), QString("7"));
        EXPECT_EQ(idsOf(fields.micPlotRecords), row.expected);
    }
    const auto added =
        std::find_if(fields.micPlotRecords.get().begin(), fields.micPlotRecords.get().end(),
                     [](const MicPlotRecord& r) { return r.id == "0"; });
    EXPECT_EQ(*added, record("0", {4}, "New", "7"));
}

TEST_F(MicAssignmentsTest, RecordsFollowTheCrawledOrder)
{
    setRecords({record("A", {1}), record("X", {2}), record("B", {3})});
    // "b" matches record B in spite of the case, and the record keeps its own spelling. X was not
    // crawled and moves behind the others.
    mics.sortMicPlotRecordsByCues({cue("b"), cue("A")});
    EXPECT_EQ(idsOf(fields.micPlotRecords), (QStringList{"B", "A", "X"}));
    EXPECT_EQ(idsOf(saved()->records), (QStringList{"B", "A", "X"}));

    // The same crawl again changes nothing and saves nothing.
    defaults.remove("micPlot.W");
    int writes = 0;
    const Subscription counting = fields.micPlotRecords.subscribe([&](const auto&) { ++writes; });
    // Set back after subscribing, so that just writes made by the sort are counted.
    writes = 0;
    mics.sortMicPlotRecordsByCues({cue("b"), cue("A")});
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(saved());

    // A stored plot may hold one id twice: the order still holds and nothing fails.
    setRecords({record("Z", {1}), record("A", {1}), record("Z", {2})});
    mics.sortMicPlotRecordsByCues({cue("A"), cue("Z")});
    EXPECT_EQ(idsOf(fields.micPlotRecords), (QStringList{"A", "Z", "Z"}));
}

TEST_F(MicAssignmentsTest, ResolvingACueByNumber)
{
    setRecords({record("r5", {1}, "", "5")});
    fields.micPlotCues = {cue("c5", "5"), cue("c6", "6")};
    // An id that is given wins, even if the number belongs to another cue. An empty id counts as
    // none; then the records are searched before the crawled cues, which is why "5" gives r5 and
    // not c5.
    EXPECT_EQ(mics.resolvedCueID(QString("given"), QString("5")), "given");
    EXPECT_EQ(mics.resolvedCueID(QString(""), QString("5")), "r5");
    EXPECT_EQ(mics.resolvedCueID(std::nullopt, QString("6")), "c6");
    EXPECT_EQ(mics.resolvedCueID(std::nullopt, QString("7")), std::nullopt);
    EXPECT_EQ(mics.resolvedCueID(std::nullopt, QString("")), std::nullopt);
    EXPECT_EQ(mics.resolvedCueID(std::nullopt, QString(" 5")), std::nullopt); // exact only
}

TEST_F(MicAssignmentsTest, PlayingCuesFillEmptyNamesAndMissingNumbers)
{
    setRecords({record("a", {1}), record("b", {2}, "Kept", "9")});
    PlayingCue a;
    a.id = "a";
    a.name = " Song ";
    a.number = " 12 ";
    PlayingCue b;
    b.id = "b";
    b.name = "Other";
    b.number = "3";
    // Cue a has neither name nor number and takes both, trimmed. Cue b has both and keeps them, so
    // a plot edited by hand is not overwritten by what is playing.
    mics.fillMicPlotRecordsFromPlayingCues({a, b});
    EXPECT_EQ(fields.micPlotRecords.get(),
              (std::vector<MicPlotRecord>{record("a", {1}, "Song", "12"),
                                          record("b", {2}, "Kept", "9")}));
    EXPECT_EQ(saved()->records, fields.micPlotRecords.get());

    // Nothing to fill: no save.
    defaults.remove("micPlot.W");
    mics.fillMicPlotRecordsFromPlayingCues({a, b});
    EXPECT_FALSE(saved());
    PlayingCue placeholder;
    placeholder.id = "c";
    // The key is still missing from the step above, so the last check sees a save made from here
    // on. Neither placeholder may fill the record.
    setRecords({record("c", {1})});
    placeholder.name = "未连接";
    placeholder.number = "active";
    mics.fillMicPlotRecordsFromPlayingCues({placeholder});
    EXPECT_FALSE(saved());
}

TEST_F(MicAssignmentsTest, ReminderPreview)
{
    MicReminderFields reminder{&owner};
    ManualClock clock;
    MicReminder micReminder{reminder, fields.micCount, clock};
    // Set after the reminder object was built: the preview reads the count when it is switched on,
    // and 6 gives the mics 1 to 6.
    fields.micCount = 6;
    micReminder.toggleMicReminderPreview();
    EXPECT_TRUE(reminder.micReminderPreviewOnMain);
    EXPECT_EQ(reminder.micReminderNumbers.get(), (Mics{1, 2, 3, 4, 5, 6}));
    // The manual clock stands still between calls, so the times can be compared for equality.
    EXPECT_EQ(reminder.micReminderStart.get(), clock.now());

    // The second call clears: start, numbers, then the flag.
    std::vector<QString> order;
    const Subscription s1 =
        reminder.micReminderStart.subscribe([&](const auto&) { order.push_back("start"); });
    const Subscription s2 =
        reminder.micReminderNumbers.subscribe([&](const auto&) { order.push_back("numbers"); });
    const Subscription s3 =
        reminder.micReminderPreviewOnMain.subscribe([&](const auto&) { order.push_back("flag"); });
    // Drops whatever the subscriptions reported on being set up, leaving the order of the second
    // call alone.
    order.clear();
    micReminder.toggleMicReminderPreview();
    EXPECT_EQ(order, (std::vector<QString>{"start", "numbers", "flag"}));
    EXPECT_FALSE(reminder.micReminderPreviewOnMain);
    EXPECT_FALSE(reminder.micReminderStart.get());
    EXPECT_TRUE(reminder.micReminderNumbers.get().empty());
}

TEST_F(MicAssignmentsTest, FiringAReminderStoresTheNumbersThenTheClocksNow)
{
    MicReminderFields reminder{&owner};
    ManualClock clock;
    MicReminder micReminder{reminder, fields.micCount, clock};
    // Moves the clock off its starting value, so a start time taken when the reminder was built
    // would not pass.
    clock.advance(std::chrono::nanoseconds(42s));
    std::vector<QString> order;
    const Subscription s1 =
        reminder.micReminderStart.subscribe([&](const auto&) { order.push_back("start"); });
    const Subscription s2 =
        reminder.micReminderNumbers.subscribe([&](const auto&) { order.push_back("numbers"); });
    order.clear();

    micReminder.fire({3, 5});
    // The numbers are stored first, so whoever reacts to the start time already finds the new mics
    // and not those of the reminder before.
    EXPECT_EQ(order, (std::vector<QString>{"numbers", "start"}));
    EXPECT_EQ(reminder.micReminderNumbers.get(), (Mics{3, 5}));
    EXPECT_EQ(reminder.micReminderStart.get(), clock.now());
    EXPECT_FALSE(reminder.micReminderPreviewOnMain); // a real reminder, not the preview
}
