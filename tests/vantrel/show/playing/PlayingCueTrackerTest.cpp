#include "show/playing/PlayingCueTracker.h"

#include "shared/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A tracker over a manual clock whose hooks record what it reports.
struct PlayingCueTrackerTest : ::testing::Test {
    ManualClock clock;
    QStringList preloaded;
    int seen = 0;
    int ready = 0;
    int entered = 0;
    PlayingCueTracker tracker{
        clock, PlayingCueTracker::Hooks{
                   .playingCuesSeen = [this] { ++seen; },
                   .listBecameReady = [this] { ++ready; },
                   .cuesEntered = [this] { ++entered; },
                   .preloadWaveform = [this](const QString& p) { preloaded.append(p); },
               }};

    void running(const QStringList& ids)
    {
        std::vector<RunningCueRecord> records;
        for (const QString& id : ids)
            records.push_back({id, std::nullopt, std::nullopt, std::nullopt});
        tracker.applyRunningCueRecords(records);
    }
    QHash<QString, PlayingCue> store()
    {
        return tracker.with([](PlayingCueTracker::Bookkeeping& b) { return b.store; });
    }
    PlayingCue entry(const QString& id) { return store().value(id); }
    void property(const QString& id, const QString& key, const QJsonValue& value)
    {
        tracker.applyPlayingCueProperty(id, "/reply/workspace/W/cue_id/" + id + "/" + key, value);
    }
    // The cues the UI tick would show.
    QStringList shown() { return tracker.snapshot(clock.now()).order; }
    // A cue's own answers, in the order the poll asks: "isPaused", then "isRunning".
    void answers(const QString& id, std::optional<bool> paused, std::optional<bool> running)
    {
        if (paused)
            property(id, "isPaused", *paused);
        if (running)
            property(id, "isRunning", *running);
    }
    // When QLab last answered each question about a cue.
    CueAnswers answered(const QString& id) { return tracker.pollView().answers.value(id); }
};

// The set follows the running-cue replies; the poll hears when cues enter it, to ask about them.
TEST_F(PlayingCueTrackerTest, RunningRepliesReplaceTheSet)
{
    running({"A", "B"});
    EXPECT_EQ(tracker.order(), QStringList({"A", "B"}));
    EXPECT_EQ(entered, 1);
    running({"B", "A"});
    EXPECT_EQ(entered, 1);

    running({"B", "C"});
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(tracker.order(), QStringList({"B", "C"}));
    EXPECT_EQ(store().keys().size(), 2);
    EXPECT_FALSE(store().contains("A"));

    // A cue keeps the place it entered at, whatever order QLab lists it in.
    running({"C", "B", "D"});
    EXPECT_EQ(tracker.order(), QStringList({"B", "C", "D"}));

    running({});
    EXPECT_EQ(tracker.orderCount(), 0);
    EXPECT_TRUE(store().isEmpty());
}

TEST_F(PlayingCueTrackerTest, ReadyOnceAndSeenOnEverySyncWithCues)
{
    running({});
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(seen, 0);
    running({"A"});
    running({"A"});
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(seen, 2);
    tracker.clear();
    running({"A"});
    EXPECT_EQ(ready, 1); // for the tracker's whole life
}

// The poll asks no question twice while its answer is due: the tracker notes each answer to a
// question the poll asks (a refusal too), of a cue in the set, and forgets them when it leaves.
TEST_F(PlayingCueTrackerTest, AnswersToThePollsQuestionsAreNoted)
{
    running({"A", "B"});
    const auto at = [](const QString& property) {
        return std::size_t(*CueQuestions::indexOf(property));
    };
    property("A", "name", "Rain");
    clock.advance(std::chrono::nanoseconds(std::chrono::milliseconds(30)));
    property("A", "actionElapsed", 1.5);
    tracker.notePropertyRefused("A", "/reply/workspace/W/cue_id/A/fileTarget");
    property("A", "colorName", "red");    // not a question the poll asks
    property("Z", "name", "Not playing"); // not in the set
    tracker.notePropertyRefused("Z", "/reply/workspace/W/cue_id/Z/fileTarget");

    property("A", "actionElapsed", 1.6);
    const CueAnswers a = answered("A");
    EXPECT_EQ(a.last[at("name")], clock.now() - std::chrono::milliseconds(30));
    EXPECT_EQ(a.last[at("actionElapsed")], clock.now());
    EXPECT_EQ(a.last[at("fileTarget")], clock.now());
    EXPECT_FALSE(a.last[at("number")]);
    EXPECT_EQ(a.count[at("actionElapsed")], 2);
    EXPECT_EQ(a.count[at("fileTarget")], 1);
    EXPECT_EQ(a.count[at("number")], 0);
    EXPECT_EQ(tracker.pollView().answers.keys(), QStringList{"A"});

    // The view splits the set as the UI tick shows it.
    answers("B", false, false);
    const PlayingCueTracker::PollView view = tracker.pollView();
    EXPECT_EQ(view.shown, QStringList{"A"});
    EXPECT_EQ(view.others, QStringList{"B"});

    running({"B"});
    EXPECT_FALSE(tracker.pollView().answers.contains("A"));
}

TEST_F(PlayingCueTrackerTest, ActiveOnlyCueLeavesAtTheFifthEmptyCycle)
{
    tracker.noteActiveCueID("A");
    tracker.noteActiveCueID("A");       // twice in one cycle: once
    EXPECT_EQ(tracker.orderCount(), 0); // only the cycle's end adds it
    tracker.finishActiveCycle();
    EXPECT_EQ(tracker.order(), QStringList({"A"}));
    EXPECT_EQ(tracker.with([](auto& b) { return b.activeIDs; }), QStringList({"A"}));

    for (int cycle = 1; cycle <= 4; ++cycle) {
        tracker.finishActiveCycle();
        EXPECT_EQ(tracker.order(), QStringList({"A"})) << "after empty cycle " << cycle;
    }
    tracker.finishActiveCycle();
    EXPECT_EQ(tracker.orderCount(), 0);

    // Every later empty cycle keeps it out; a cycle with a reply brings it back at once.
    for (int cycle = 0; cycle < 20; ++cycle)
        tracker.finishActiveCycle();
    EXPECT_EQ(tracker.orderCount(), 0);
    tracker.noteActiveCueID("A");
    tracker.finishActiveCycle();
    EXPECT_EQ(tracker.order(), QStringList({"A"}));
}

TEST_F(PlayingCueTrackerTest, RunningAndActiveIdsAreUnitedRunningFirst)
{
    tracker.noteActiveCueID("X");
    tracker.noteActiveCueID("B");
    tracker.finishActiveCycle();
    running({"B", "A"});
    EXPECT_EQ(tracker.order(), QStringList({"X", "B", "A"}));
    // The running list no longer names B, the last active cycle still does.
    running({"A"});
    EXPECT_EQ(tracker.order(), QStringList({"X", "B", "A"}));
    // A cycle without replies changes nothing before the fifth.
    tracker.finishActiveCycle();
    EXPECT_EQ(tracker.order(), QStringList({"X", "B", "A"}));
}

TEST_F(PlayingCueTrackerTest, RunningRecordsFillNamesNumbersAndTypes)
{
    running({"A"});
    property("A", "name", "Old");
    tracker.applyRunningCueRecords({{"A", "Intro", "1", "Audio"}, {"G", "", "", ""}});
    EXPECT_EQ(entry("A").name, "Intro");
    EXPECT_EQ(entry("A").number, "1");
    EXPECT_EQ(entry("A").type, "Audio");
    // Empty or missing values leave what is known.
    tracker.applyRunningCueRecords({{"A", "", std::nullopt, ""}, {"G", "", "", ""}});
    EXPECT_EQ(entry("A").name, "Intro");
    EXPECT_EQ(entry("A").number, "1");
    EXPECT_EQ(entry("A").type, "Audio");
    EXPECT_EQ(entry("G").name, "");
    EXPECT_EQ(entry("G").number, std::nullopt);
}

TEST_F(PlayingCueTrackerTest, PropertyRepliesChangeTheEntryByTheirRules)
{
    struct Row {
        const char* key;
        QJsonValue value;
        std::function<bool(const PlayingCue&)> holds;
    };
    const PlayingCue fresh = [] {
        PlayingCue c;
        c.id = "A";
        return c;
    }();
    const std::vector<Row> rows{
        {"name", "Intro", [](auto& c) { return c.name == "Intro"; }},
        {"name", 12, [&](auto& c) { return c == fresh; }},
        {"number", 12, [](auto& c) { return c.number == "12"; }},
        {"number", "1.5", [](auto& c) { return c.number == "1.5"; }},
        {"type", "Audio", [](auto& c) { return c.type == "Audio"; }},
        {"type", "", [&](auto& c) { return c == fresh; }},
        {"fileTarget", "/a.wav", [](auto& c) { return c.filePath == "/a.wav"; }},
        {"fileTarget", "", [&](auto& c) { return c == fresh; }},
        {"preWait", 2.0, [](auto& c) { return c.preWait == 2.0; }},
        {"preWait", -1, [&](auto& c) { return c == fresh; }},
        {"duration", 10, [](auto& c) { return c.duration == 10.0; }},
        {"duration", "10.5", [](auto& c) { return c.duration == 10.5; }},
        {"duration", -1, [&](auto& c) { return c == fresh; }},
        {"duration", "inf", [&](auto& c) { return c == fresh; }},
        {"percentActionElapsed", 45, [](auto& c) { return c.percentElapsed == 45; }},
        {"isPaused", true, [](auto& c) { return c.isPaused; }},
        {"isPaused", "maybe", [&](auto& c) { return c == fresh; }},
        {"isRunning", false, [](auto& c) { return !c.isRunning; }},
        {"isRunning", "FALSE", [](auto& c) { return !c.isRunning; }},
        {"isRunning", 0, [](auto& c) { return !c.isRunning; }},
        {"isRunning", "nope", [&](auto& c) { return c == fresh; }},
        {"infiniteLoop", "1", [](auto& c) { return c.infiniteLoop; }},
        {"continueMode", 2.9, [](auto& c) { return c.continueMode == 2; }},
        {"continueMode", "2", [](auto& c) { return c.continueMode == 2; }},
        {"continueMode", 1e300, [&](auto& c) { return c == fresh; }},
        {"startTime", 2, [](auto& c) { return c.startTime == 2.0; }},
        {"startTime", -1, [](auto& c) { return !c.startTime; }},
        {"endTime", 7, [](auto& c) { return c.endTime == 7.0; }},
        {"colorName", "red", [&](auto& c) { return c == fresh; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            std::string(row.key) + " " +
            QJsonDocument(QJsonArray{row.value}).toJson(QJsonDocument::Compact).toStdString());
        tracker.clear();
        running({"A"});
        property("A", row.key, row.value);
        EXPECT_TRUE(row.holds(entry("A")));
    }

    // A set value: a negative start clears it, a negative duration leaves it.
    tracker.clear();
    running({"A"});
    property("A", "startTime", 2);
    property("A", "startTime", -1);
    property("A", "duration", 4);
    property("A", "duration", -1);
    property("A", "number", 3);
    property("A", "number", QJsonValue()); // no value: the number becomes absent
    EXPECT_EQ(entry("A").startTime, std::nullopt);
    EXPECT_EQ(entry("A").duration, 4.0);
    EXPECT_EQ(entry("A").number, std::nullopt);

    // A cue not in the set is not created by a property reply.
    property("Z", "name", "Ghost");
    EXPECT_FALSE(store().contains("Z"));
}

TEST_F(PlayingCueTrackerTest, FileTargetIsPreloaded)
{
    running({"A"});
    property("A", "fileTarget", "/show/a.wav");
    property("A", "fileTarget", "");
    EXPECT_EQ(preloaded, QStringList({"/show/a.wav"}));
}

TEST_F(PlayingCueTrackerTest, PreWaitIsStampedWhileItCountsAndClearedByRealElapsedTime)
{
    running({"A"});
    property("A", "preWait", 2.0);
    property("A", "actionElapsed", 0.0);
    const auto start = clock.now();
    EXPECT_EQ(entry("A").lastElapsedUpdate, start);

    auto snap = tracker.snapshot(clock.now());
    EXPECT_EQ(snap.store["A"].preWaitStartedAt, start);
    EXPECT_TRUE(snap.store["A"].isInPreWait());
    clock.advance(Seconds(0.5));
    snap = tracker.snapshot(clock.now());
    EXPECT_EQ(snap.store["A"].preWaitStartedAt, start); // kept, not restamped

    property("A", "actionElapsed", 0.08);
    EXPECT_EQ(entry("A").preWaitStartedAt, std::nullopt);
    EXPECT_FALSE(tracker.snapshot(clock.now()).store["A"].isInPreWait());

    // A paused cue does not count its pre-wait.
    property("A", "actionElapsed", 0.0);
    property("A", "isPaused", true);
    EXPECT_EQ(tracker.snapshot(clock.now()).store["A"].preWaitStartedAt, std::nullopt);
}

// QLab lists a running cue list with all its children, idle ones too: a cue's own answers
// decide whether it is shown.
TEST_F(PlayingCueTrackerTest, CuesThatSayTheyAreIdleAreNotShown)
{
    running({"A", "B"});
    EXPECT_EQ(shown(), QStringList({"A", "B"})); // no answers yet: shown

    answers("B", false, false);
    EXPECT_EQ(shown(), QStringList({"A"}));
    EXPECT_EQ(tracker.order(), QStringList({"A", "B"})); // still asked about
    answers("B", std::nullopt, true);
    EXPECT_EQ(shown(), QStringList({"A", "B"}));
    answers("B", false, false);
    EXPECT_EQ(shown(), QStringList({"A"}));
    answers("B", true, std::nullopt); // paused is playing
    EXPECT_EQ(shown(), QStringList({"A", "B"}));

    // A pause whose "isPaused" answer was lost: "isRunning" false alone does not hide it.
    answers("A", false, true);
    answers("A", std::nullopt, false);
    EXPECT_EQ(shown(), QStringList({"A", "B"}));
    answers("A", true, false);
    EXPECT_EQ(shown(), QStringList({"A", "B"}));
    // Stopped: both answers of one poll say so.
    answers("A", false, false);
    EXPECT_EQ(shown(), QStringList({"B"}));

    // Either answer order; values that are no truth value change nothing.
    running({"A", "B", "C"});
    property("C", "isRunning", false);
    EXPECT_EQ(shown(), QStringList({"B", "C"}));
    property("C", "isPaused", false);
    EXPECT_EQ(shown(), QStringList({"B"}));
    property("C", "isRunning", "maybe");
    property("C", "isPaused", QJsonValue());
    EXPECT_EQ(shown(), QStringList({"B"}));

    // A cue that left the set starts afresh when it comes back.
    running({"B"});
    running({"B", "C"});
    EXPECT_EQ(shown(), QStringList({"B", "C"}));
    tracker.clear();
    running({"C"});
    EXPECT_EQ(shown(), QStringList({"C"}));
}

// In QLab's full form the top level lists every running cue and a container all its children:
// a cue found only inside a container waits for its own answers or an active-cue reply.
TEST_F(PlayingCueTrackerTest, FullFormShowsItsTopLevelCuesFirst)
{
    const auto record = [](const QString& id, bool nested) {
        return RunningCueRecord{id, std::nullopt, std::nullopt, std::nullopt, nested};
    };
    const std::vector<RunningCueRecord> full{record("L", false), record("A", true),
                                             record("B", true), record("A", false)};
    tracker.applyRunningCueRecords(full);
    EXPECT_EQ(tracker.order(), QStringList({"L", "A", "B"}));
    EXPECT_EQ(shown(), QStringList({"L", "A"}));
    answers("B", std::nullopt, true);
    EXPECT_EQ(shown(), QStringList({"L", "A", "B"}));

    tracker.clear();
    tracker.applyRunningCueRecords(full);
    tracker.noteActiveCueID("B");
    tracker.finishActiveCycle();
    EXPECT_EQ(shown(), QStringList({"L", "A", "B"}));

    // The stand-in's form nests the running cues only, each once: all shown as before.
    tracker.clear();
    tracker.applyRunningCueRecords({record("L", false), record("A", true), record("B", true)});
    EXPECT_EQ(shown(), QStringList({"L", "A", "B"}));
}

// A bed plays and the next GO starts more cues of its list: in the full form those were the
// list's idle children, which said so. Newly at the top level, or newly named the active cue, a
// cue not shown is shown at once, its earlier answers forgotten so that the poll asks it first
// (the hook says so); one shown, or still where it was, keeps what it had.
TEST_F(PlayingCueTrackerTest, AnIdleChildThatStartsIsShownAtOnce)
{
    const auto record = [](const QString& id, bool nested) {
        return RunningCueRecord{id, std::nullopt, std::nullopt, std::nullopt, nested};
    };
    // L plays its bed A; B, C and D are its idle children.
    const auto reply = [&](const QStringList& topLevel) {
        std::vector<RunningCueRecord> records{record("L", false)};
        for (const QString id : {"A", "B", "C", "D"})
            records.push_back(record(id, true));
        for (const QString& id : topLevel)
            records.push_back(record(id, false));
        tracker.applyRunningCueRecords(records);
    };
    reply({"A"});
    for (const QString id : {"A", "B", "C", "D"})
        property(id, "actionElapsed", 1.0);
    answers("A", false, true);
    for (const QString id : {"B", "C", "D"})
        answers(id, false, false); // idle; later B starts, then stops, C starts, D never
    EXPECT_EQ(shown(), QStringList({"L", "A"}));
    const int enteredBefore = entered;

    reply({"A", "B"}); // GO: B runs
    EXPECT_EQ(shown(), QStringList({"L", "A", "B"}));
    EXPECT_EQ(answered("B").count, CueAnswers().count) << "asked afresh, as a new cue";
    EXPECT_GT(answered("A").count[0], 0) << "the bed keeps its answers";
    EXPECT_EQ(entered, enteredBefore + 1);

    // B stops while QLab still lists it at the top level: its answers hide it again, and the
    // same listing does not bring it back.
    answers("B", false, false);
    reply({"A", "B"});
    EXPECT_EQ(shown(), QStringList({"L", "A"}));
    EXPECT_EQ(entered, enteredBefore + 1);

    // C named the active cue (its top-level entry lost): shown at once too.
    tracker.noteActiveCueID("A");
    tracker.finishActiveCycle();
    tracker.noteActiveCueID("A");
    tracker.noteActiveCueID("C");
    tracker.finishActiveCycle();
    EXPECT_EQ(shown(), QStringList({"L", "A", "C"}));
    EXPECT_EQ(answered("C").count, CueAnswers().count);
    EXPECT_EQ(entered, enteredBefore + 2);
    // A, shown and playing, named again after a cycle without it keeps its answers.
    tracker.noteActiveCueID("C");
    tracker.finishActiveCycle();
    tracker.noteActiveCueID("A");
    tracker.noteActiveCueID("C");
    tracker.finishActiveCycle();
    EXPECT_GT(answered("A").count[0], 0);
    EXPECT_EQ(entered, enteredBefore + 2);
}

} // namespace
