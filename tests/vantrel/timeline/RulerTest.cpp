/*
 * Checks the ruler's texts, its tick spacing and the colour flash shown when playback moves to
 * another cue. The text and tick functions are pure and run from tables of inputs. The flash tests
 * go through a fixture whose ManualScheduler supplies both the delayed steps and the time:
 * follow() reports a new playing cue to the timer, advance() lets due steps run, and opacity()
 * reads the shared TimelineState at the clock's current time.
 */
#include "ShowData.h"

#include "timeline/Ruler.h"
#include "timeline/RulerFlash.h"
#include "timeline/TimelineRows.h"
#include "timeline/TimelineText.h"

#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

TEST(TimelineTextTest, CountdownTimecodeCarriesFramesBeforeChoosingTheForm)
{
    // Time is rounded to whole frames, 30 a second, before it is split: 59.99 s is 1799.7 frames,
    // so 1800, which reads 1:00:00 instead of a frame field of 30. In the same way 3599.99 s gains
    // the hours field, and 1/60 s, half a frame, rounds up to one. Negative and NaN times read as
    // zero.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"},         {59.99, "1:00:00"},   {3599.99, "1:00:00:00"},
                 {3725.5, "1:02:05:15"}, {61.5, "1:01:15"},    {-4, "0:00:00"},
                 {NAN, "0:00:00"},       {1.0 / 60, "0:00:01"}};
    for (const Case& c : cases)
        EXPECT_EQ(countdownTimecode(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    // Huge times saturate instead of overflowing.
    EXPECT_TRUE(countdownTimecode(1e300).startsWith("2562047788015215:"));
    // Infinity must take the saturating path too, since converting it to an integer is undefined.
    EXPECT_TRUE(countdownTimecode(INFINITY).endsWith(":00"));
}

TEST(TimelineTextTest, RulerLabelRoundsHalvesAwayFromZero)
{
    // Rounding to whole seconds comes before the choice of form, so 3599.5 becomes 3600 and gets
    // its hours field.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{59.6, "1:00"}, {3599.5, "1:00:00"}, {7325, "2:02:05"},
                 {0.5, "0:01"},  {0.49, "0:00"},      {-3, "0:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(rulerLabel(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_FALSE(rulerLabel(1e300).isEmpty());
}

TEST(RulerTest, StepsKeepLabels56PointsApart)
{
    // The step is the label spacing in seconds: at 28 points per second, 2 s gives exactly 56
    // points, and at 3 points, 30 s gives 90. At 0.001 even 600 s spans 0.6 points, so the longest
    // step is kept although labels crowd. The intervals split a step into ticks, 30 s in 6 being
    // one each 5 s.
    struct Case {
        double pixels;
        double step;
        int intervals;
    } cases[] = {{28, 2, 2}, {0.12, 600, 6}, {160, 1, 2}, {56, 1, 2}, {3, 30, 6}, {0.001, 600, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(rulerMajorStep(c.pixels), c.step) << c.pixels;
        EXPECT_EQ(rulerSubdivisions(rulerMajorStep(c.pixels)), c.intervals) << c.pixels;
    }
}

TEST(RulerTest, TicksStayInsideTheRulerAndNeverGoNegative)
{
    // At 28 px/s: a tick each second, labelled every 2 s; time 0 at the header's edge (266).
    std::vector<RulerTick> ticks = rulerTicks(0, 400, 266, 28);
    ASSERT_FALSE(ticks.empty());
    EXPECT_DOUBLE_EQ(ticks.front().x, 266);
    EXPECT_TRUE(ticks.front().labelled);
    EXPECT_EQ(ticks.front().label, "0:00");
    EXPECT_FALSE(ticks[1].labelled);
    EXPECT_DOUBLE_EQ(ticks[1].x, 294);
    for (const RulerTick& tick : ticks)
        EXPECT_TRUE(tick.x >= -2 && tick.x <= 402) << tick.x;

    // Scrolled: ticks left of −2 are dropped; labels name the times under them.
    ticks = rulerTicks(1000, 400, 266, 28);
    // A tick at time t sits at 266 + 28t − 1000, so 26 s falls at −6 and is dropped, while 28 s
    // lands at 50 and reads 0:28. The check inverts that formula.
    for (const RulerTick& tick : ticks) {
        EXPECT_GE(tick.x, -2);
        if (tick.labelled) {
            EXPECT_EQ(tick.label, rulerLabel((tick.x - 266 + 1000) / 28));
        }
    }
    // An enormous scroll must still end with a bounded list, not a walk over the times before it.
    EXPECT_FALSE(rulerTicks(1e300, 400, 266, 28).size() > 1000);
}

// The members before the timer are declared first because it is built from them; being destroyed
// in reverse order, the timer also goes before they do.
struct RulerFlashTest : ::testing::Test {
    ManualScheduler scheduler;
    ShowData show;
    TimelineState state;
    int changes = 0;
    RulerFlashTimer timer{scheduler, state, [this] { ++changes; }};

    RulerFlashTest()
    {
        show.addCue(10, QStringLiteral("Red"));
        show.addCue(10, QStringLiteral("blue"));
        show.addCue(10);
    }
    // A new playing list, following `id`.
    void follow(const QString& id)
    {
        std::vector<PlayingCue> next(1);
        next[0].id = id;
        // The time has to be set before the snapshot is taken, as the snapshot carries it to the
        // timer.
        show.now = scheduler.clock().now();
        timer.handlePlayingCuesChange(show.snapshot(), next);
    }
    double opacity() const { return rulerFlashOpacityAt(state, scheduler.clock().now()); }
};

TEST_F(RulerFlashTest, TheNewestOfTwoFlashesTakesOverAndFadesOnce)
{
    // Each flash has a step due 140 ms after it starts, here at 140 ms and 240 ms. The first finds
    // a newer generation and leaves the state alone, so the callback runs once.
    follow("c1");
    EXPECT_EQ(state.rulerFlashColor, *qlabColor(QStringLiteral("red")));
    scheduler.advance(100ms);
    follow("c2");
    EXPECT_EQ(state.rulerFlashColor, *qlabColor(QStringLiteral("blue")));
    EXPECT_EQ(state.rulerFlashGeneration, 2);
    EXPECT_EQ(state.lastFollowedCueID, QStringLiteral("c2"));

    scheduler.advance(139ms); // 239 ms after the first: its step did nothing
    EXPECT_EQ(changes, 0);
    EXPECT_DOUBLE_EQ(opacity(), rulerFlashPeak);
    scheduler.advance(1ms);
    EXPECT_EQ(changes, 1);
    // The state holds the value being faded to, while opacity() works out the value in between;
    // the fade takes 620 ms.
    EXPECT_EQ(state.rulerFlashOpacity, 0);
    EXPECT_DOUBLE_EQ(opacity(), rulerFlashPeak); // the fade starts from the peak
    scheduler.advance(310ms);
    EXPECT_GT(opacity(), 0);
    EXPECT_LT(opacity(), rulerFlashPeak / 2); // ease-out: past half its way at half its time
    scheduler.advance(310ms);
    EXPECT_EQ(opacity(), 0);
    EXPECT_FALSE(rulerFlashMoving(state, scheduler.clock().now()));
    scheduler.advance(10s);
    EXPECT_EQ(changes, 1);
}

TEST_F(RulerFlashTest, TheSameCueInAnotherCaseDoesNotFlash)
{
    follow("c1");
    scheduler.advance(1s);
    // Ids are compared without regard to case, so this counts as the cue already followed.
    follow("C1");
    EXPECT_EQ(state.rulerFlashGeneration, 1);
    EXPECT_EQ(state.lastFollowedCueID, QStringLiteral("C1")); // kept as reported
    // No followed cue: nothing changes.
    show.now = scheduler.clock().now();
    timer.handlePlayingCuesChange(show.snapshot(), {});
    EXPECT_EQ(state.lastFollowedCueID, QStringLiteral("C1"));
}

TEST_F(RulerFlashTest, ACueWithoutColourOrRowFlashesWhite)
{
    for (const char* id : {"c3", "elsewhere"}) {
        follow(QString::fromLatin1(id));
        EXPECT_EQ(state.rulerFlashColor, standardColor(StandardColor::White)) << id;
    }
}

TEST_F(RulerFlashTest, TheFlashRisesWithEaseOutAndLaysThreeColours)
{
    follow("c1");
    EXPECT_EQ(opacity(), 0);
    // The rise lasts 80 ms, so this is half its time.
    scheduler.advance(40ms);
    EXPECT_GT(opacity(), rulerFlashPeak / 2);
    scheduler.advance(40ms);
    EXPECT_DOUBLE_EQ(opacity(), rulerFlashPeak);
    const auto colors = rulerFlashColors(state, scheduler.clock().now());
    EXPECT_EQ(colors[0], QColor(Qt::black));
    EXPECT_NEAR(colors[1].alphaF(), 0.46, 1e-4);
    // 0.1288 is 0.28 × 0.46. The tolerance is for QColor, which stores alpha in 16 bits.
    EXPECT_NEAR(colors[2].alphaF(), 0.1288, 1e-4);
    EXPECT_DOUBLE_EQ(easeOut(0), 0);
    EXPECT_DOUBLE_EQ(easeOut(1), 1);
}

} // namespace
} // namespace vantrel::test
