/*
 * Checks how timelineLayout turns a state, a show snapshot and a window size into section heights,
 * scroll origins, marker positions and refresh intervals. The state may hold wishes that do not
 * fit, as drags store them unlimited; the layout brings them within bounds on each pass and leaves
 * the state as it was. Most tests therefore change the state or the show and lay out again. The
 * fixture's ten cues of 10 s make 100 s of axis and ten rows.
 */
#include "ShowData.h"

#include "timeline/TimelineGestures.h"
#include "timeline/TimelineLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

struct TimelineLayoutTest : ::testing::Test {
    ShowData show;
    TimelineState state;

    TimelineLayoutTest()
    {
        for (int i = 0; i < 10; ++i)
            show.addCue(10);
    }
    LayoutPass layout(QSizeF size = {1000, 700})
    {
        return timelineLayout(state, show.snapshot(), size);
    }

    // Lists the heights from top to bottom, so one comparison checks both the order and the sizes
    // of the stack.
    static std::vector<double> heights(const LayoutPass& pass)
    {
        std::vector<double> result;
        for (const SectionFrame& frame : pass.sections)
            result.push_back(frame.height);
        return result;
    }
};

TEST_F(TimelineLayoutTest, SectionsShareTheHeightInTheirOrder)
{
    LayoutPass pass = layout();
    EXPECT_EQ(heights(pass), (std::vector<double>{388, 28, 72, 92, 120}));
    // The sections above add up to 388 + 28 + 72 + 92 = 580, and the whole stack to the window's
    // 700.
    EXPECT_EQ(pass.frame(TimelineSection::countdownPane)->y, 580);

    // The three tracks take 36 + 36 + 24 = 96 points, all from the rows area: 388 - 96 = 292. The
    // other sections keep their heights.
    state.showFlagTrack = state.showTextTrack = state.showSignTrack = true;
    pass = layout();
    EXPECT_EQ(heights(pass), (std::vector<double>{292, 28, 72, 36, 36, 24, 92, 120}));
    EXPECT_EQ(pass.tracksHeight, 96);
}

TEST_F(TimelineLayoutTest, AWishLargerThanTheWindowLeavesTheOthersTheirLeast)
{
    countdownDragChanged(state, {0, 500}, {0, -500}, 120); // 1000 up
    EXPECT_EQ(state.countdownHeight, 1120);
    countdownDragEnded(state);
    // The state still asks for 1120, but the countdown gets what the others' least heights leave:
    // 700 - 80 - 28 - 48 - 56 = 488.
    EXPECT_EQ(heights(layout()), (std::vector<double>{80, 28, 48, 56, 488}));
    // Too low for every least height: each keeps it and the stack grows past the window.
    EXPECT_EQ(heights(layout({1000, 200})), (std::vector<double>{80, 28, 48, 56, 80}));

    state.countdownHeight = 120;
    splitDragChanged(state, {0, 0}, {0, 200}, 72); // 200 down
    EXPECT_EQ(state.lowerRegionHeight, -128);
    EXPECT_EQ(layout().lowerRegionPaneHeight, 48);
}

TEST_F(TimelineLayoutTest, LocatorAndCountdownSplits)
{
    LayoutPass pass = layout();
    // The inner heights are 10 points less than their sections, 92 and 120. Map and wave lane
    // share the 82 as 40 to 42.
    EXPECT_EQ(pass.locatorInnerHeight, 82);
    EXPECT_DOUBLE_EQ(pass.mapHeight, 40);
    EXPECT_DOUBLE_EQ(pass.waveLaneHeight, 42);
    EXPECT_EQ(pass.countdownInnerHeight, 110);
    // Both wishes lie below the least heights of 56 and 80, which leaves 46 and 70 inside. The 46
    // is split in the same ratio: 46 * 40 / 82 = 22.44.
    state.locatorHeight = 10;
    state.countdownHeight = 0;
    pass = layout();
    EXPECT_NEAR(pass.mapHeight, 22.44, 0.005);
    EXPECT_NEAR(pass.waveLaneHeight, 23.56, 0.005);
    EXPECT_EQ(pass.countdownInnerHeight, 70);
}

TEST_F(TimelineLayoutTest, FollowingPutsThePlayheadAtTheLaneEdge)
{
    // The id matches in either case, and the running cue leads although a later row's neighbour c3
    // is also in the playing list, paused.
    show.play("C4", {}, 60.0 / 28); // row 4 starts at 30 s: the playhead at 840 + 60
    show.play("c3", {}, 5).isPaused = true;
    LayoutPass pass = layout();
    EXPECT_NEAR(*pass.playheadX, 900, 1e-9);
    EXPECT_NEAR(pass.originX, 900, 1e-9);
    EXPECT_NEAR(*pass.rulerMarkerX, pass.rowHeaderWidth, 1e-9);
    EXPECT_NEAR(*pass.stripMarkerX, pass.rowHeaderWidth - 56, 1e-9);
    // Following puts the playing row at the top even though ten rows of 40 overrun the 388-point
    // area by just 12; the limit on manual origins does not hold here.
    EXPECT_EQ(pass.originY, 3 * 40);
    EXPECT_EQ(pass.rowLabelInterval, 1.0 / 30);
    EXPECT_EQ(pass.countdownInterval, 0.2);

    // The axis follows in whole points (drawn pixels scroll), the playhead where it is.
    show.playingCues[0].elapsed = show.playingCues[0].lastElapsedOSC = 60.3 / 28;
    pass = layout();
    EXPECT_NEAR(*pass.playheadX, 900.3, 1e-9);
    EXPECT_EQ(pass.originX, 900);
    EXPECT_NEAR(*pass.rulerMarkerX, pass.rowHeaderWidth + 0.3, 1e-9);

    state.followPlayhead = false;
    pass = layout();
    EXPECT_EQ(pass.originX, 0);
    EXPECT_FALSE(pass.rulerMarkerX); // 266 + 900 lies beyond a 1000-point ruler
    // With both cues paused the countdown needs a refresh only once a second instead of five
    // times.
    show.playingCues[0].isPaused = true;
    EXPECT_EQ(layout().countdownInterval, 1);
}

TEST_F(TimelineLayoutTest, ManualOriginsStayInsideTheContent)
{
    state.followPlayhead = false;
    state.manualOrigin = 500;
    state.manualOriginY = 500;
    // The height is the sum of the other sections plus 300, which leaves exactly 300 points for
    // the rows.
    LayoutPass pass = layout({4000, 300 + 28 + 72 + 92 + 120});
    // 100 s at 28 px/s + 48 is narrower than the lane: drawn from 0.
    EXPECT_EQ(pass.contentWidth, pass.laneWidth);
    EXPECT_EQ(pass.originX, 0);
    // 10 rows of 40 in 300 points: at most 100.
    EXPECT_EQ(pass.rowsAreaHeight, 300);
    EXPECT_EQ(pass.originY, 100);
    // An origin of 100 cuts into row 2, and the range starts one row earlier. visibleEnd is one
    // past the last row, and never more than the row count.
    EXPECT_EQ(pass.visibleFirst, 1);
    EXPECT_EQ(pass.visibleEnd, 10);
    EXPECT_FALSE(pass.playheadX);
    EXPECT_FALSE(pass.rulerMarkerX);
}

TEST_F(TimelineLayoutTest, FollowingRowSevenScrollsTo280)
{
    show.play("c8");
    const LayoutPass pass = layout();
    EXPECT_EQ(pass.originY, 280);
    EXPECT_EQ(pass.visibleFirst, 6);
    EXPECT_EQ(pass.visibleEnd, 10);
}

TEST_F(TimelineLayoutTest, MarkersShowJustPastTheirSectionEdges)
{
    // The playhead at axis point 1400 (50 s at 28 px/s); the strip's x = 266 + 1400 − origin − 56.
    struct Case {
        double stripX;
        bool shown;
    } cases[] = {{-1, true}, {-1.5, false}, {1000 - 56 + 1, true}, {1000 - 56 + 1.5, false}};
    // Each case solves the formula for the origin: a marker at -1 needs 1610 + 1 = 1611. The 1000
    // s cue makes the axis long enough for these origins to stand unclamped.
    state.followPlayhead = false;
    ShowData one;
    one.addCue(1000);
    one.play("c1", {}, 50);
    for (const Case& c : cases) {
        state.manualOrigin = 266 + 1400 - 56 - c.stripX;
        const LayoutPass pass = timelineLayout(state, one.snapshot(), {1000, 700});
        EXPECT_EQ(pass.stripMarkerX.has_value(), c.shown) << c.stripX;
    }
}

TEST_F(TimelineLayoutTest, HugeTimesLeaveFiniteClampedCoordinates)
{
    // Both signs run through following and manual scrolling. Being finite is not enough:
    // coordinates must stay within 1e7, and the range of visible rows must not turn round.
    for (double huge : {1e300, -1e300}) {
        ShowData big;
        for (int i = 0; i < 3; ++i)
            big.addCue(huge);
        big.play("c2", {}, huge, huge).lastElapsedOSC = huge;
        big.activeCueElapsedTimeDisplay = huge;
        for (bool follow : {true, false}) {
            state.followPlayhead = follow;
            state.manualOrigin = huge;
            state.manualOriginY = huge;
            const LayoutPass pass = timelineLayout(state, big.snapshot(), {1000, 700});
            for (double value :
                 {pass.originX, pass.originY, pass.contentWidth, pass.rowsContentHeight,
                  pass.playheadX.value_or(0), pass.xOfTime(huge, 28)}) {
                EXPECT_TRUE(std::isfinite(value)) << huge;
                EXPECT_LE(std::abs(value), 1e7) << huge;
            }
            EXPECT_LE(pass.visibleFirst, pass.visibleEnd);
        }
    }
}

} // namespace
} // namespace vantrel::test
