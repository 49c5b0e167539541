// QLab answers "/runningOrPausedCues" with every running cue at the top level and each running
// cue list or group carrying all of its children, running or not. Against the stand-in
// answering so, only the cues that play are listed as playing.
#include "StandInFixture.h"

#include <chrono>
#include <deque>
#include <set>
#include <string>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// A cue list of nine cues: eight audio cues and a group that starts its two children at once.
const QByteArray nineCueList = R"({
    "uniqueID": "WS-NEST", "displayName": "Nest.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "House music", "type": "Audio",
          "fileTarget": "/show/house.wav", "duration": 60 },
        { "uniqueID": "C2", "number": "2", "name": "Welcome", "type": "Audio", "duration": 40 },
        { "uniqueID": "C3", "number": "3", "name": "Birds", "type": "Audio", "duration": 40 },
        { "uniqueID": "C4", "number": "4", "name": "Wind", "type": "Audio", "duration": 40 },
        { "uniqueID": "C5", "number": "5", "name": "Door", "type": "Audio", "duration": 40 },
        { "uniqueID": "C6", "number": "6", "name": "Clock", "type": "Audio", "duration": 40 },
        { "uniqueID": "C7", "number": "7", "name": "Phone", "type": "Audio", "duration": 40 },
        { "uniqueID": "C8", "number": "8", "name": "Train", "type": "Audio", "duration": 40 },
        { "uniqueID": "G9", "number": "9", "name": "Storm", "type": "Group", "groupMode": "all",
          "cues": [
            { "uniqueID": "R1", "number": "9.1", "name": "Rain", "type": "Audio", "duration": 40 },
            { "uniqueID": "T1", "number": "9.2", "name": "Thunder", "type": "Audio",
              "duration": 40 } ] } ] } ] })";

struct NestedRunningCuesTest : StandInFixture {
    // Cues the stand-in has played since the test began, and what it played at the last ticks.
    std::set<std::string> everActive;
    std::deque<std::set<std::string>> recentlyActive;
    static constexpr std::size_t stopAllowance = 10; // ticks a stopped cue may take to leave

    void connect()
    {
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(nineCueList, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        startStandIn(std::move(*workspace));
        ASSERT_FALSE(HasFatalFailure());
        qlab->setContainersListAllChildren(true);
        connectModel();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 3; ++i)
            tick();
        ASSERT_TRUE(model->isConnected);
    }

    std::set<std::string> playingIDs() const
    {
        std::set<std::string> ids;
        for (const PlayingCue& cue : model->playingCues.get())
            ids.insert(cue.id.toStdString());
        return ids;
    }

    // One tick; then no cue is listed that the stand-in has never played, nor one it stopped
    // playing more than a second ago.
    void checkedTick()
    {
        tick();
        const auto active = qlab->activeCueIds();
        everActive.insert(active.begin(), active.end());
        recentlyActive.emplace_back(active.begin(), active.end());
        if (recentlyActive.size() > stopAllowance)
            recentlyActive.pop_front();
        for (const std::string& id : playingIDs()) {
            EXPECT_TRUE(everActive.count(id)) << "idle cue " << id << " listed as playing";
            bool recent = false;
            for (const auto& set : recentlyActive)
                recent = recent || set.count(id);
            EXPECT_TRUE(recent) << "stopped cue " << id << " still listed";
        }
    }

    // Within a second of ticks the model lists exactly these cues as playing.
    void expectPlaying(const std::set<std::string>& ids)
    {
        for (int ticks = 0; ticks < 10 && playingIDs() != ids; ++ticks)
            checkedTick();
        EXPECT_EQ(playingIDs(), ids);
    }
};

} // namespace

TEST_F(NestedRunningCuesTest, OnlyTheCuesThatPlayAreListed)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());

    qlab->go();
    expectPlaying({"C1"});
    for (int i = 0; i < 10; ++i) // while the list plays, its eight idle cues stay out
        checkedTick();
    EXPECT_EQ(playingIDs(), std::set<std::string>{"C1"});
    EXPECT_EQ(model->activeCueName.get(), "House music");
    EXPECT_TRUE(model->activeCueIsRunning);
    EXPECT_NEAR(model->activeCueElapsedTime.get(),
                qlab->cueProperty("C1", "actionElapsed")->toDouble(), 0.15);

    qlab->pause();
    expectPlaying({"C1"});
    for (int i = 0; i < 5; ++i)
        checkedTick();
    EXPECT_EQ(playingIDs(), std::set<std::string>{"C1"});
    EXPECT_TRUE(model->activeCueIsPaused);
    EXPECT_TRUE(model->playingCues.get().front().isPaused);

    qlab->resume();
    ASSERT_TRUE(qlab->startCue("C2"));
    expectPlaying({"C1", "C2"});
    // Stopped while its list plays on: QLab still lists it among the list's children.
    ASSERT_TRUE(qlab->stopCue("C1"));
    expectPlaying({"C2"});
    EXPECT_EQ(model->activeCueName.get(), "Welcome");

    qlab->stop();
    expectPlaying({});

    // A group whose children all run shows the children; the group itself is a container.
    ASSERT_TRUE(qlab->startCue("G9"));
    expectPlaying({"R1", "T1"});
    ASSERT_TRUE(qlab->stopCue("G9"));
    expectPlaying({});
}

// A fifth of QLab's replies lost, over thirty seconds of play: never an idle cue in the list,
// and never a moment shown as disconnected.
TEST_F(NestedRunningCuesTest, LostRepliesNeverListAnIdleCue)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());
    qlab->setReplyDropRate(0.2, 1405, qlabsim::DropDraw::PerAddress);
    int disconnectedTicks = 0;
    const std::pair<int, std::function<void()>> script[] = {
        {0, [&] { qlab->go(); }},
        {50, [&] { qlab->startCue("C2"); }},
        {80, [&] { qlab->pause(); }},
        {100, [&] { qlab->resume(); }},
        {120, [&] { qlab->stopCue("C2"); }},
        {150, [&] { qlab->startCue("G9"); }},
        {200, [&] { qlab->stopCue("G9"); }},
        {250, [&] { qlab->stop(); }},
    };
    std::size_t next = 0;
    for (int t = 0; t < 300; ++t) {
        if (next < std::size(script) && script[next].first == t)
            script[next++].second();
        checkedTick();
        if (!model->isConnected)
            ++disconnectedTicks;
        if (t == 49) {
            EXPECT_EQ(playingIDs(), std::set<std::string>{"C1"});
        } else if (t == 199) {
            EXPECT_EQ(playingIDs(), (std::set<std::string>{"C1", "R1", "T1"}));
        }
    }
    EXPECT_EQ(playingIDs(), std::set<std::string>{});
    EXPECT_EQ(disconnectedTicks, 0);
    EXPECT_GT(qlab->droppedReplyCount(), 1000);
}
