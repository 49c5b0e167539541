#include "ShowData.h"

#include "timeline/TimelineReread.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

// The show read before an edit: cues 1 to 12, "11" the phone ring.
ShowData readShow()
{
    ShowData show;
    for (int i = 0; i < 12; ++i)
        show.addCue(30);
    show.timelineCues[10].name = "Phone ring living room";
    return show;
}

// One step of a show that plays on: the playing cues, whether a reading runs, the time since the
// start, and whether a reading is due.
struct Step {
    const char* what;
    std::vector<std::pair<QString, QString>> playing; // id, number
    bool reading;
    std::chrono::milliseconds at;
    bool due;
};

void runSteps(ShowData& show, std::initializer_list<Step> steps)
{
    TimelineReread reread;
    const Clock::TimePoint start = show.now;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        show.playingCues.clear();
        for (const auto& [id, number] : step.playing)
            show.play(id, number);
        show.now = start + step.at;
        EXPECT_EQ(reread.due(show.snapshot(), step.reading, show.now), step.due);
    }
}

TEST(TimelineRereadTest, ACueWithoutARowOfItsOwnHasTheListReadOnceAtMostEveryFewSeconds)
{
    ShowData show = readShow();
    runSteps(show,
             {
                 {"cues of the list read", {{"C1", "1"}, {"c11", "11"}}, false, 0ms, false},
                 {"11 replaced under its number", {{"new-eleven", "11"}}, true, 100ms, false},
                 {"... once no reading runs", {{"new-eleven", "11"}}, false, 200ms, true},
                 {"the same cue, no row after the reading", {{"new-eleven", "11"}}, false, 60s,
                  false},
                 {"5b, new, played right after", {{"new-5b", "5b"}}, false, 60s + 100ms, true},
                 {"5c too soon after", {{"new-5c", "5c"}}, false, 62s, false},
                 {"5c five seconds on", {{"new-5c", "5c"}}, false, 65s + 100ms, true},
             });
}

TEST(TimelineRereadTest, OnlyCuesThatCouldHaveARowCount)
{
    ShowData show = readShow();
    show.playingCues.clear();
    PlayingCue& group = show.play("G-new", QStringLiteral("G"));
    group.type = QStringLiteral("Group");
    show.play("", QStringLiteral("13")); // QLab left the id out
    TimelineReread reread;
    EXPECT_FALSE(reread.due(show.snapshot(), false, show.now));
    PlayingCue& audio = show.play("A-new", QStringLiteral("14"));
    audio.type = QStringLiteral("Audio");
    EXPECT_TRUE(reread.due(show.snapshot(), false, show.now));
}

} // namespace
} // namespace vantrel::test
