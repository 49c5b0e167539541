#include "qlab-sim/Playback.h"

#include "shared/Clock.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;
using namespace vantrel::qlabsim;

namespace {

// A cue list that holds each kind of sequence the stand-in plays.
constexpr const char* showJson = R"({"uniqueID": "W", "cueLists": [
  {"uniqueID": "L", "cues": [
    {"number": "A", "type": "Audio", "duration": 10},
    {"number": "B", "type": "Audio", "duration": 4, "preWait": 1, "continueMode": 2},
    {"number": "C", "type": "Audio", "duration": 3, "continueMode": 1, "postWait": 1},
    {"number": "D", "type": "Memo"},
    {"number": "G", "type": "Group", "cues": [
      {"number": "G1", "type": "Audio", "duration": 5},
      {"number": "G2", "type": "Audio", "duration": 2, "preWait": 4}]},
    {"number": "F", "type": "Group", "groupMode": "first", "cues": [
      {"number": "F1", "type": "Audio", "duration": 2, "continueMode": 2},
      {"number": "F2", "type": "Audio", "duration": 3}]},
    {"number": "X", "type": "Audio", "duration": 6, "armed": false},
    {"number": "Y", "type": "Audio", "duration": 2, "infiniteLoop": true},
    {"number": "S", "type": "Stop", "cueTarget": "Y"}]},
  {"uniqueID": "M", "cues": [{"number": "M1", "type": "Audio", "duration": 1}]}]})";

// gtest builds a new fixture for each TEST_F, so no playhead, loaded time or running cue carries
// over from one test to the next.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        m_ws = Workspace::fromJson(showJson, &error);
        // A fatal failure in SetUp keeps the test body from running, so the helpers below can
        // dereference both optionals without checking them.
        ASSERT_TRUE(m_ws) << error.toStdString();
        m_playback.emplace(*m_ws);
    }

    // The lookup is dereferenced unchecked: a number used in a test must exist in showJson. It
    // finds cues in either list and inside groups, as with M1 and G2.
    int cue(const char* number) const { return *m_ws->indexOfNumber(number); }
    Playback::TimePoint at(double seconds) const { return m_start + Playback::toNanos(seconds); }
    Playback& playback() { return *m_playback; }

    // The numbers of the running or paused cues at a time, in start order.
    std::vector<std::string> activeAt(double seconds)
    {
        // This moves the playback on, it is not a mere query: cues that end or follow on by this
        // time do so now, and later reads in the test see the result.
        m_playback->advanceTo(at(seconds));
        std::vector<std::string> numbers;
        for (int index : m_playback->activeCues())
            numbers.push_back(m_ws->cue(index).number);
        return numbers;
    }

    std::string playheadNumber() const
    {
        const auto cue = m_playback->playhead();
        // The playhead is empty once GO has been pressed on the last cue; "(none)" makes that
        // comparable as text.
        return cue ? m_ws->cue(*cue).number : "(none)";
    }

    double elapsedAt(const char* number, double seconds)
    {
        m_playback->advanceTo(at(seconds));
        return m_playback->actionElapsed(cue(number));
    }

    ManualClock m_clock;
    // Initialised from m_clock, so it has to stay declared after it. Nothing moves the clock
    // afterwards; time passes only through at().
    const Playback::TimePoint m_start = m_clock.now();
    std::optional<Workspace> m_ws;
    // Built from *m_ws, so it is declared after it and destroyed before it.
    std::optional<Playback> m_playback;
};

using Active = std::vector<std::string>;

} // namespace

// A lasts 10 s, so 2.5 s in is a fraction of 0.25, not 25. The end is exclusive: A is still active
// at 9.999 and gone at 10, where its elapsed time falls back to 0.
TEST_F(PlaybackTest, GoPlaysThePlayheadCueInTimeAndMovesThePlayheadOn)
{
    EXPECT_EQ(playheadNumber(), "A");
    playback().go(at(0));
    EXPECT_EQ(playheadNumber(), "B");
    EXPECT_EQ(activeAt(2.5), Active{"A"});
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("A")), 2.5);
    EXPECT_DOUBLE_EQ(playback().percentActionElapsed(cue("A")), 0.25);
    EXPECT_TRUE(playback().isRunning(cue("A")));
    EXPECT_EQ(activeAt(9.999), Active{"A"});
    EXPECT_EQ(activeAt(10), Active{});
    EXPECT_FALSE(playback().isRunning(cue("A")));
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("A")), 0.0);
}

TEST_F(PlaybackTest, ContinueModesChainCuesAndThePlayheadSkipsTheChain)
{
    playback().setPlayhead(cue("B"), at(0));
    playback().go(at(0));
    // B auto-follows into C; C auto-continues 1 s after its start into the memo D.
    EXPECT_EQ(playheadNumber(), "G");
    struct Step {
        double time;
        Active active;
    };
    // B has a 1 s pre-wait and 4 s of action, so it ends at 5 and C starts there. At 6 C's
    // post-wait is over and D is due, but the memo never shows as active. C's own 3 s end at 8.
    const Step steps[] = {
        {0.5, {"B"}}, {4.999, {"B"}}, {5.0, {"C"}}, {5.999, {"C"}},
        {6.0, {"C"}}, {7.999, {"C"}}, {8.0, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        EXPECT_EQ(activeAt(step.time), step.active);
    }
    // In B's pre-wait the cue runs but its action has not begun.
    playback().setPlayhead(cue("B"), at(10));
    playback().go(at(10));
    EXPECT_TRUE(playback().isRunning(cue("B")));
    EXPECT_DOUBLE_EQ(elapsedAt("B", 10.5), 0.0);
    EXPECT_DOUBLE_EQ(playback().preWaitElapsed(cue("B")), 0.5);
    // GO came at 10 and the pre-wait ended at 11, which leaves 1 s of action at 12.
    EXPECT_DOUBLE_EQ(elapsedAt("B", 12), 1.0);
}

// Group G starts both children together and lasts as long as the longer one: G1 ends at 5, G2 at 4
// + 2 = 6, and G leaves with it. Active lists are in start order, so the group comes before its
// children.
TEST_F(PlaybackTest, GroupsStartAllChildrenOrChainFromTheFirst)
{
    playback().setPlayhead(cue("G"), at(0));
    playback().go(at(0));
    EXPECT_EQ(activeAt(1), (Active{"G", "G1", "G2"})); // G2 counts its 4 s pre-wait
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("G2")), 0.0);
    EXPECT_EQ(activeAt(5), (Active{"G", "G2"}));
    EXPECT_EQ(activeAt(5.999), (Active{"G", "G2"}));
    EXPECT_EQ(activeAt(6), Active{});

    playback().go(at(10)); // the playhead moved on to F
    // F1 starts alone and auto-follows into F2: 10 + 2 = 12, then 12 + 3 = 15. The group's own
    // elapsed time runs across both children, hence 2.0 at the change-over.
    EXPECT_EQ(activeAt(11), (Active{"F", "F1"}));
    EXPECT_EQ(activeAt(12), (Active{"F", "F2"}));
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("F")), 2.0);
    EXPECT_EQ(activeAt(15), Active{});
}

// A paused cue stays in the active list but does not count as running. The pause from 3 to 100
// shifts A's end by 97 s, from 10 to 107; at 104 it has played 3 + 4 = 7 s.
TEST_F(PlaybackTest, PauseHoldsTheCueAndResumeShiftsItsEnd)
{
    playback().go(at(0));
    playback().pauseAll(at(3));
    EXPECT_TRUE(playback().isPaused(cue("A")));
    EXPECT_FALSE(playback().isRunning(cue("A")));
    EXPECT_DOUBLE_EQ(elapsedAt("A", 12), 3.0);
    EXPECT_EQ(activeAt(100), Active{"A"});
    playback().resumeAll(at(100));
    EXPECT_DOUBLE_EQ(elapsedAt("A", 104), 7.0);
    EXPECT_EQ(activeAt(106.999), Active{"A"});
    EXPECT_EQ(activeAt(107), Active{});
}

TEST_F(PlaybackTest, StopAndPanicEndCues)
{
    playback().go(at(0));
    playback().stopAll(at(1));
    EXPECT_EQ(activeAt(1), Active{});

    playback().setPlayhead(cue("A"), at(2));
    playback().go(at(2));
    playback().panicAll(at(3), Playback::toNanos(0.5));
    // Unlike stopAll(), a panic leaves the cue active for the given time: started at 3 with 0.5 s,
    // it ends the cue at 3.5, well before A's natural end.
    EXPECT_TRUE(playback().isPanicking(cue("A")));
    EXPECT_EQ(activeAt(3.499), Active{"A"});
    EXPECT_EQ(activeAt(3.5), Active{});

    // A panic stops what would otherwise follow on.
    playback().setPlayhead(cue("B"), at(10));
    playback().go(at(10));
    playback().panicAll(at(11), Playback::toNanos(10));
    EXPECT_EQ(activeAt(18), Active{});
}

TEST_F(PlaybackTest, LoopsRunUntilStoppedAndStopCuesActOnTheirTarget)
{
    playback().setPlayhead(cue("Y"), at(0));
    playback().go(at(0));
    EXPECT_DOUBLE_EQ(elapsedAt("Y", 5), 5.0); // elapsed keeps counting through the loops
    // The fraction is that of the current pass: 5 s into a 2 s loop is 1 s into the third pass, so
    // 1 / 2.
    EXPECT_DOUBLE_EQ(playback().percentActionElapsed(cue("Y")), 0.5);
    EXPECT_EQ(activeAt(1000), Active{"Y"});
    EXPECT_EQ(playheadNumber(), "S");
    // GO fires S, whose target is Y. The stop takes effect at that same time, and S itself does
    // not remain active.
    playback().go(at(1000));
    EXPECT_EQ(activeAt(1000), Active{});
}

// GO on the disarmed X starts nothing, yet the playhead still moves on to Y, so an operator is not
// stuck on it.
TEST_F(PlaybackTest, DisarmedCuesAreSkipped)
{
    playback().setPlayhead(cue("X"), at(0));
    playback().go(at(0));
    EXPECT_EQ(activeAt(0), Active{});
    EXPECT_EQ(playheadNumber(), "Y");
}

// A is loaded 4 s in and started at 1, so at 2 it shows 4 + 1 = 5 and it ends at 1 + (10 - 4) = 7.
// Starting the cue uses up its loaded state.
TEST_F(PlaybackTest, LoadedCuesStartFromTheirLoadedTime)
{
    playback().loadAt(cue("A"), 4, at(0));
    EXPECT_TRUE(playback().isLoaded(cue("A")));
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("A")), 4.0);
    playback().go(at(1));
    EXPECT_FALSE(playback().isLoaded(cue("A")));
    EXPECT_DOUBLE_EQ(elapsedAt("A", 2), 5.0);
    EXPECT_EQ(activeAt(6.999), Active{"A"});
    EXPECT_EQ(activeAt(7), Active{});

    playback().loadActionAt(cue("B"), 1.5, at(10)); // after B's 1 s pre-wait
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("B")), 1.5);
    playback().loadAt(cue("B"), 99, at(10)); // clamped to the end of the cue
    EXPECT_DOUBLE_EQ(playback().actionElapsed(cue("B")), 4.0);
}

TEST_F(PlaybackTest, PlayheadMovesWithinItsListAndSelectionSwitchesLists)
{
    struct Step {
        const char* action;
        const char* playhead;
    };
    // The first step starts from A, the first cue of the list, where "previous" has nowhere to go
    // and leaves the playhead in place.
    const Step steps[] = {
        {"previous", "A"},
        {"next", "B"},
        {"next", "C"},
        {"previous", "B"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        if (std::string(step.action) == "next")
            playback().playheadNext(at(0));
        else
            playback().playheadPrevious(at(0));
        EXPECT_EQ(playheadNumber(), step.playhead);
    }

    playback().setPlayhead(cue("S"), at(0));
    playback().playheadNext(at(0));
    EXPECT_EQ(playheadNumber(), "S"); // stays on the last cue
    playback().go(at(0));
    // GO can leave the end of the list although playheadNext() cannot. Another GO there does
    // nothing, and playheadPrevious() comes back to the last cue.
    EXPECT_EQ(playheadNumber(), "(none)"); // past the end
    playback().go(at(0));
    EXPECT_EQ(activeAt(0), Active{});
    playback().playheadPrevious(at(0));
    EXPECT_EQ(playheadNumber(), "S");

    playback().select(cue("G2"), at(0)); // a cue in a group: the group takes the playhead
    EXPECT_EQ(playheadNumber(), "G");
    playback().select(cue("M1"), at(0));
    EXPECT_EQ(m_ws->cue(playback().currentCueList()).uniqueID, "M");
    EXPECT_EQ(playheadNumber(), "M1");
    // With following off, select() still records the selected cue but leaves the playhead where it
    // was.
    playback().setPlayheadFollowsSelection(false);
    playback().select(cue("A"), at(0));
    EXPECT_EQ(playheadNumber(), "M1");
    EXPECT_EQ(playback().selected(), cue("A"));
}
