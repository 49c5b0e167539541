/*
 * Follows a workspace's mic plot from the settings file into the observable fields and back, one
 * JSON entry per workspace. A case either plants bytes under a workspace's key, loads or adopts
 * that workspace and compares the fields, or edits the fields, saves and decodes what was written.
 * Records are the source and assignments are computed from them, so a case that edits records and
 * then looks at the assignments rebuilds them in between. The last case puts two stores on one
 * file, where a save has to merge with what the other wrote.
 */
#include "show/mics/MicPlotStore.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/SavedMicPlot.h"

#include "mics/MicPlotRecords.h"

#include "shared/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;

namespace {

using test::Mics;
using test::record;

// The order of the members matters: each is built from ones above it and destroyed before them, so
// the temporary directory outlasts the settings and the store that use it.
struct MicPlotStoreTest : ::testing::Test {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    ObservableObject owner;
    MicPlotFields fields{&owner};
    // The store's callback reads this at the time of each call, so a test can name a workspace
    // long after the store was built. Empty means that no workspace is known yet.
    std::optional<QString> cachedWorkspace;
    MicPlotStore store{fields, defaults, [this] { return cachedWorkspace; }};

    // Writes the bytes as given, without SavedMicPlot, so that a test can plant entries the
    // encoder would not produce, broken JSON included. The key has to be the one the store uses.
    void storeEntry(const QString& workspace, const QByteArray& json)
    {
        defaults.setData("micPlot." + workspace, json);
    }
    // Empty both when nothing is stored and when the bytes do not decode, so asserting on the
    // result checks both at once.
    std::optional<SavedMicPlot> stored(const QString& workspace) const
    {
        const auto data = defaults.data("micPlot." + workspace);
        return data ? SavedMicPlot::decode(*data) : std::nullopt;
    }
};

} // namespace

// What a workspace's stored entry loads as.
TEST_F(MicPlotStoreTest, StoredEntries)
{
    struct Row {
        const char* name;
        const char* json; // nullptr: nothing stored
        // The count expected on screen, which is held to 1 to 32: a stored 40 gives 32 and a
        // stored 0 gives 1. With nothing stored or nothing readable it is 8.
        qint64 micCount;
        std::vector<MicPlotRecord> records;
        QHash<QString, Mics> assignments;
    };
    // An entry is taken whole or not at all: where the count of 4 is fine but a record lacks its
    // mics, the load gives 8 and no records, not 4.
    const Row rows[] = {
        {"nothing stored", nullptr, 8, {}, {}},
        {"mic count above 32",
         R"({"micCount": 40, "records": [{"id": "A", "name": "a", "mics": [3]}]})",
         32,
         {record("A", {3}, "a")},
         {{"A", {3}}}},
        {"mic count 0", R"({"micCount": 0, "records": []})", 1, {}, {}},
        {"records missing: one per assignment",
         R"({"micCount": 8, "assignments": {"A": [2, 1]}})",
         8,
         {record("A", {2, 1})},
         {{"A", {2, 1}}}},
        {"assignments that disagree with the records are rebuilt from them",
         R"({"micCount": 8, "assignments": {"A": [5], "Z": [1]},
             "records": [{"id": "A", "name": "", "number": "4", "mics": [1, 2]},
                         {"id": "B", "name": "b", "mics": []}]})",
         8,
         {record("A", {1, 2}, "", "4"), record("B", {}, "b")},
         {{"A", {1, 2}}}},
        {"a null number is no number",
         R"({"micCount": 4, "records": [{"id": "A", "name": "", "number": null, "mics": [1]}]})",
         4,
         {record("A", {1})},
         {{"A", {1}}}},
        {"unreadable: no mic count", R"({"records": []})", 8, {}, {}},
        {"unreadable: mic count not whole", R"({"micCount": 4.5})", 8, {}, {}},
        {"unreadable: a record without mics",
         R"({"micCount": 4, "records": [{"id": "A", "name": ""}]})",
         8,
         {},
         {}},
        {"unreadable: a mic that is text",
         R"({"micCount": 4, "assignments": {"A": ["1"]}})",
         8,
         {},
         {}},
        {"unreadable: no JSON", "{micCount: 4", 8, {}, {}},
    };
    int workspace = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Something on screen from the workspace before.
        fields.micCount = 5;
        fields.micPlotRecords = {record("old", {1})};
        store.rebuildAssignments();
        // Each row needs an id of its own, because loading the workspace that is already loaded
        // returns false and leaves the old plot on screen.
        const QString id = QString("WS%1").arg(++workspace);
        if (row.json)
            storeEntry(id, row.json);
        // True says that the store moved to another workspace, not that it found a plot: rows with
        // nothing stored or an unreadable entry return it too.
        ASSERT_TRUE(store.load(id));
        EXPECT_EQ(store.workspaceID(), id);
        EXPECT_EQ(fields.micCount.get(), row.micCount);
        EXPECT_EQ(fields.micPlotRecords.get(), row.records);
        EXPECT_EQ(fields.micAssignments.get(), row.assignments);
        // An unreadable entry stays as it was until the next save.
        if (row.json) {
            // This holds for readable entries as well: the count of 40 shows as 32 but stays 40 in
            // the settings, since loading writes nothing back.
            EXPECT_EQ(*defaults.data("micPlot." + id), QByteArray(row.json));
        }
    }
}

TEST_F(MicPlotStoreTest, SavesUnderTheWorkspaceAndLoadsOncePerWorkspace)
{
    // Starting from an unreadable entry shows that the save below replaces it with a readable one.
    storeEntry("A", "not json");
    ASSERT_TRUE(store.load("A"));
    fields.micCount = 12;
    fields.micPlotRecords = {record("c1", {1, 4}, "Intro", "1"), record("c2", {})};
    store.rebuildAssignments();
    store.save();
    const auto saved = stored("A");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->micCount, 12);
    EXPECT_EQ(saved->records, fields.micPlotRecords.get());
    // c2 has no mics, so it is kept among the records but gets no assignment.
    EXPECT_EQ(saved->assignments, (QHash<QString, Mics>{{"c1", {1, 4}}}));
    // All three keys are written; an absent number is left out.
    const QJsonObject json = QJsonDocument::fromJson(*defaults.data("micPlot.A")).object();
    EXPECT_TRUE(json.contains("micCount") && json.contains("assignments") &&
                json.contains("records"));
    EXPECT_FALSE(json["records"][1].toObject().contains("number"));

    // The same workspace again changes nothing.
    fields.micCount = 3;
    EXPECT_FALSE(store.load("A"));
    EXPECT_EQ(fields.micCount.get(), 3);
    // Moving to B drops the unsaved count of 3 and, with nothing stored for B, shows the default
    // 8. Coming back to A then gives the 12 that was saved.
    EXPECT_TRUE(store.load("B"));
    EXPECT_EQ(fields.micCount.get(), 8);
    EXPECT_TRUE(store.load("A"));
    EXPECT_EQ(fields.micCount.get(), 12);
}

TEST_F(MicPlotStoreTest, EditsBeforeAnyWorkspaceAreKeptAndSavedOnceOneIsKnown)
{
    fields.micPlotRecords = {record("c1", {2})};
    store.save(); // no workspace anywhere: nothing written
    EXPECT_FALSE(store.workspaceID());
    EXPECT_TRUE(defaults.keys().filter("micPlot.").isEmpty());

    // The reply cache names a workspace whose stored plot differs: the edits in memory win.
    storeEntry("W", R"({"micCount": 4, "records": [{"id": "x", "name": "", "mics": [1]}]})");
    cachedWorkspace = "W";
    // With no workspace loaded, the save takes the cached one as its target without loading that
    // plot over the edits.
    store.save();
    EXPECT_EQ(store.workspaceID(), "W");
    // The stored plot is replaced, not merged: its record x is gone.
    EXPECT_EQ(stored("W")->records, (std::vector<MicPlotRecord>{record("c1", {2})}));
}

TEST_F(MicPlotStoreTest, AnEmptyPlotAdoptsTheStoredOne)
{
    storeEntry("W", R"({"micCount": 40, "records": [{"id": "x", "name": "X", "mics": [1]}]})");
    cachedWorkspace = "W";
    // There are no records in memory to lose, so the stored plot is loaded, with the same limit on
    // the count as in a plain load.
    store.adoptWorkspace();
    EXPECT_EQ(store.workspaceID(), "W");
    EXPECT_EQ(fields.micCount.get(), 32);
    EXPECT_EQ(fields.micAssignments.get(), (QHash<QString, Mics>{{"x", {1}}}));

    // Once a workspace is known, adopting does nothing more.
    cachedWorkspace = "Other";
    store.adoptWorkspace();
    EXPECT_EQ(store.workspaceID(), "W");
}

TEST_F(MicPlotStoreTest, AssignmentsFollowTheRecordsLaterOnesWinning)
{
    // The second row for a replaces the first instead of adding to it, giving 3 and 4 without the
    // 1, and b is left out for having no mics.
    fields.micPlotRecords = {record("a", {1}), record("b", {}), record("a", {3, 4})};
    store.rebuildAssignments();
    EXPECT_EQ(fields.micAssignments.get(), (QHash<QString, Mics>{{"a", {3, 4}}}));
}

// Two programs following the same workspace on one settings file: each save brings in the
// records that program changed, keeps the others' and takes the mic count only from the one
// that changed it.
TEST_F(MicPlotStoreTest, TwoProgramsOnOneFileKeepEachOthersMics)
{
    storeEntry(
        "W",
        SavedMicPlot{8, {}, {record("A", {}, "Overture"), record("B", {1}, "Scene")}}.encoded());
    // The two programs below share only the file with this fixture, so the entry must be in it
    // before they open it.
    ASSERT_TRUE(defaults.synchronize());

    // One running program with its own settings, fields and store. The members are all built
    // before the constructor's body loads W, and both programs are created before the first edit,
    // so both start from the same plot.
    struct Program {
        explicit Program(const QString& file)
            : defaults(file)
        {
            store.load("W");
        }
        UserDefaults defaults;
        ObservableObject owner;
        MicPlotFields fields{&owner};
        MicPlotStore store{fields, defaults, [] { return std::optional<QString>("W"); }};

        // Changes a copy of the records and assigns it back whole. An id not in the list yet is
        // appended as a row without a name.
        void setMics(const char* id, Mics mics)
        {
            std::vector<MicPlotRecord> records = fields.micPlotRecords;
            const auto it = std::find_if(records.begin(), records.end(),
                                         [&](const MicPlotRecord& r) { return r.id == id; });
            if (it == records.end())
                records.push_back(record(id, std::move(mics)));
            else
                it->mics = std::move(mics);
            fields.micPlotRecords = records;
            store.rebuildAssignments();
            store.save();
        }
    };
    Program first(defaults.filePath());
    Program second(defaults.filePath());
    first.setMics("A", {3, 4});
    ASSERT_TRUE(first.defaults.synchronize());
    // The second program loaded W when A had no mics. Its save must not put that older A over the
    // 3 and 4 now in the file.
    second.setMics("B", {1, 2});
    second.setMics("C", {7}); // a cue only the second has crawled yet
    second.fields.micCount = 12;
    second.store.save();
    ASSERT_TRUE(second.defaults.synchronize());
    // The first program loaded a count of 8, B on mic 1 and no C, and changed none of these, so
    // this save has to leave the second's values standing.
    first.setMics("A", {3});
    ASSERT_TRUE(first.defaults.synchronize());

    // A fresh settings object reads the file itself, not what either program holds in memory.
    const auto plot = SavedMicPlot::decode(*UserDefaults(defaults.filePath()).data("micPlot.W"));
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->micCount, 12);
    EXPECT_EQ(plot->records,
              (std::vector<MicPlotRecord>{record("A", {3}, "Overture"),
                                          record("B", {1, 2}, "Scene"), record("C", {7})}));
    EXPECT_EQ(plot->assignments, (QHash<QString, Mics>{{"A", {3}}, {"B", {1, 2}}, {"C", {7}}}));
}
