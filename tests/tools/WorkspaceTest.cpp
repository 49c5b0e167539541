/*
 * Checks how a workspace is built from JSON and looked up afterwards. One test loads the demo show
 * from disk and compares chosen cues with what the file says; the others pass small documents to
 * fromJson, for the defaults and computed durations, for a table of broken input and for nesting
 * that goes too deep. listWith wraps bare cues in a single cue list, so that a case shows only the
 * cues it is about. Cues are addressed by their index in one flat table, which is why lookups go
 * through indexOfNumber first.
 */
#include "qlab-sim/Workspace.h"

#include <gtest/gtest.h>

using namespace vantrel::qlabsim;

namespace {

// The text goes in as it stands between the brackets of "cues", so it must be zero or more objects
// separated by commas. The list itself takes index 0 of the table, so the first cue given here has
// index 1.
QByteArray listWith(const char* cues)
{
    return QByteArray(R"({"uniqueID": "W", "cueLists": [{"uniqueID": "L", "cues": [)") + cues +
           "]}]}";
}

} // namespace

TEST(Workspace, LoadsTheDemoShow)
{
    QString error;
    const auto ws = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(ws) << error.toStdString();
    EXPECT_EQ(ws->uniqueID(), "9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12");
    EXPECT_EQ(ws->displayName(), "Demo Show.qlab5");
    ASSERT_EQ(ws->cueLists().size(), 2u);

    const SimCue& thunder = ws->cue(*ws->indexOfNumber("4"));
    EXPECT_EQ(thunder.type, "Audio");
    EXPECT_DOUBLE_EQ(thunder.duration, 12.0); // endTime − startTime
    EXPECT_EQ(thunder.fileTarget, "/show/audio/thunder-rumble.aiff");

    // The expected 40 is the larger of 40 and 2 + 25 = 27, not the sum: the children run side by
    // side, and a child's pre-wait counts towards its end.
    const SimCue& storm = ws->cue(*ws->indexOfNumber("5"));
    EXPECT_TRUE(storm.isContainer());
    EXPECT_EQ(storm.children.size(), 2u);
    EXPECT_DOUBLE_EQ(storm.duration, 40.0); // rain 40 s; wind 2 s pre-wait + 25 s

    // cueTarget is an index into the table, not the number written in a file, so it can go
    // straight back into cue().
    const SimCue& fade = ws->cue(*ws->indexOfNumber("2"));
    EXPECT_EQ(ws->cue(fade.cueTarget).number, "1");
    EXPECT_EQ(fade.continueMode, ContinueMode::AutoFollow);
    EXPECT_FALSE(ws->cue(*ws->indexOfNumber("10")).armed);
    // Cue 5.2 lies inside group 5. topLevelCueOf stops at the cue directly under the list, while
    // cueListOf goes on to the list itself.
    EXPECT_EQ(ws->topLevelCueOf(*ws->indexOfNumber("5.2")), *ws->indexOfNumber("5"));
    EXPECT_EQ(ws->cueListOf(*ws->indexOfNumber("5.2")), ws->cueLists().front());
}

TEST(Workspace, FillsDefaultsAndComputesGroupDurations)
{
    QString error;
    // Table order is the list at 0, the Memo at 1, the group at 2 and its children after it. The
    // group lasts until the latest end among the cues its chain reaches: the second child ends at
    // 8, later than the third at 6.5, though the third starts last. The 100 s of the fourth make
    // it plain if a cue outside the chain is counted.
    const auto ws = Workspace::fromJson(listWith(R"(
        {"type": "Memo"},
        {"type": "Group", "groupMode": "first", "cues": [
            {"type": "Audio", "duration": 3, "continueMode": 2},
            {"type": "Audio", "duration": 4, "preWait": 1, "continueMode": 1, "postWait": 0.5},
            {"type": "Audio", "duration": 2},
            {"type": "Audio", "duration": 100}
        ]})"),
                                        &error);
    ASSERT_TRUE(ws) << error.toStdString();
    // The number in a generated id is the index plus one, so the list counts too, although it
    // brings its own id "L".
    EXPECT_EQ(ws->cue(1).uniqueID, "SIM-CUE-2"); // generated, in table order
    EXPECT_EQ(ws->cue(1).colorName, "none");
    EXPECT_TRUE(ws->cue(1).armed);
    EXPECT_EQ(ws->cue(0).type, "Cue List");
    // Chain: 0–3, then 3 + 1 pre-wait → 4–8, auto-continue 0.5 s after its action starts at 4
    // → 4.5–6.5; the fourth is not reached (the third does not continue).
    EXPECT_DOUBLE_EQ(ws->cue(2).duration, 8.0);
}

TEST(Workspace, RefusesBrokenFilesWithAClearReason)
{
    struct Row {
        const char* name;
        QByteArray json;
        const char* reason;
    };
    // A reason is only a part of the expected message, enough to tell which check refused the
    // document. In the disagreeing duration row the times give 4 − 1 = 3 s while the cue declares
    // 2.
    const Row rows[] = {
        {"not JSON", "{\"cueLists\": [", "not valid JSON"},
        {"array at the top", "[]", "top level must be a JSON object"},
        {"no cue lists", R"({"cueLists": []})", "\"cueLists\" must be a non-empty array"},
        {"type missing", listWith(R"({"name": "x"})"), "\"type\" is missing"},
        {"text expected", listWith(R"({"type": "Audio", "name": 5})"), "\"name\" must be a text"},
        {"id twice",
         listWith(R"({"type": "Memo", "uniqueID": "A"}, {"type": "Memo", "uniqueID": "A"})"),
         "uniqueID A is used twice"},
        {"number twice",
         listWith(R"({"type": "Memo", "number": "1"}, {"type": "Memo", "number": "1"})"),
         "number 1 is used twice"},
        {"reserved number", listWith(R"({"type": "Memo", "number": "playhead"})"), "reserves"},
        {"slash in an id", listWith(R"({"type": "Memo", "uniqueID": "a/b"})"), "must not hold"},
        {"pattern character in a number", listWith(R"({"type": "Memo", "number": "1*"})"),
         "must not hold"},
        {"negative duration", listWith(R"({"type": "Audio", "duration": -1})"),
         "\"duration\" must be a number of seconds"},
        {"text duration", listWith(R"({"type": "Audio", "duration": "3"})"),
         "\"duration\" must be a number of seconds"},
        {"end before start", listWith(R"({"type": "Audio", "startTime": 5, "endTime": 2})"),
         "endTime lies before startTime"},
        {"disagreeing duration",
         listWith(R"({"type": "Audio", "startTime": 1, "endTime": 4, "duration": 2})"),
         "duration differs"},
        {"leaf with cues", listWith(R"({"type": "Audio", "cues": []})"), "only a Group"},
        {"container with duration", listWith(R"({"type": "Group", "duration": 3})"),
         "container's duration"},
        {"continue mode 3", listWith(R"({"type": "Memo", "continueMode": 3})"),
         "must be 0, 1 or 2"},
        {"bad group mode", listWith(R"({"type": "Group", "groupMode": "random"})"), "groupMode"},
        {"unknown target", listWith(R"({"type": "Stop", "cueTarget": "9"})"), "names no cue"},
        {"boolean expected", listWith(R"({"type": "Memo", "armed": 1})"), "must be true or false"},
        {"wrong cue list type", R"({"cueLists": [{"type": "Group"}]})", "\"Cue List\" or \"Cart\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh string for each row, so a reason left by the row before cannot satisfy this one.
        QString error;
        EXPECT_FALSE(Workspace::fromJson(row.json, &error));
        EXPECT_TRUE(error.contains(row.reason)) << error.toStdString();
    }
}

TEST(Workspace, RefusesNestingDeeperThanTheLimit)
{
    // Built from the inside out: each turn puts one more Group around what is there, so the Memo
    // ends up below maxDepth groups, one level deeper than the groups alone.
    QByteArray cue = R"({"type": "Memo"})";
    for (int depth = 0; depth < Workspace::maxDepth; ++depth)
        cue = R"({"type": "Group", "cues": [)" + cue + "]}";
    QString error;
    EXPECT_FALSE(Workspace::fromJson(listWith(cue.constData()), &error));
    EXPECT_TRUE(error.contains("nested deeper")) << error.toStdString();
}
