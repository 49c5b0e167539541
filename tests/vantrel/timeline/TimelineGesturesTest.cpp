/*
 * Feeds pointer positions and magnifications to the gesture functions and checks the TimelineState
 * they leave behind. A gesture is a run of "changed" calls: the first stores the values it starts
 * from, later ones compute from those bases and not from the previous result, and the "ended" call
 * clears them. Buttons, pinches and map zooms share the same scale limits, and pans and map
 * gestures also turn following off. The expected numbers start from the default state of 28 points
 * a second and rows 40 high.
 */
#include "ShowData.h"

#include "timeline/TimelineGestures.h"
#include "timeline/TimelineRows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

TEST(ZoomButtonsTest, StepsStopAtTheirBounds)
{
    struct Case {
        void (*step)(TimelineState&);
        double from;
        double to;
        bool rows;
    } cases[] = {{zoomOutHorizontally, 0.13, 0.12, false}, {zoomInHorizontally, 150, 160, false},
                 {zoomInHorizontally, 160, 160, false},    {zoomOutHorizontally, 28, 22.4, false},
                 {zoomOutVertically, 40, 40 / 1.2, true},  {zoomInVertically, 40, 48, true},
                 {zoomOutVertically, 23, 22, true},        {zoomInVertically, 110, 120, true}};
    for (const Case& c : cases) {
        TimelineState state;
        (c.rows ? state.rowHeight : state.pixelsPerSecond) = c.from;
        c.step(state);
        EXPECT_DOUBLE_EQ(c.rows ? state.rowHeight : state.pixelsPerSecond, c.to) << c.from;
    }
}

// Magnification multiplies the starting value before the limits apply: 28 * 10 = 280 becomes 160.
// Shift sends it to the row height instead and leaves the time scale at 28.
TEST(PinchTest, ScalesFromTheValueAtItsStartWithinBounds)
{
    struct Case {
        double magnification;
        bool shift;
        double pixels;
        double rowHeight;
    } cases[] = {{2, false, 56, 40}, {10, false, 160, 40}, {0.001, false, 0.12, 40},
                 {2, true, 28, 80},  {4, true, 28, 120},   {0.1, true, 28, 22}};
    for (const Case& c : cases) {
        TimelineState state;
        pinchChanged(state, c.magnification, c.shift);
        EXPECT_DOUBLE_EQ(state.pixelsPerSecond, c.pixels) << c.magnification;
        EXPECT_DOUBLE_EQ(state.rowHeight, c.rowHeight) << c.magnification;
    }
}

TEST(PinchTest, ShiftSwitchesTheAxisMidPinchAndEachScalesFromItsBase)
{
    TimelineState state;
    pinchChanged(state, 1.5, false);
    pinchChanged(state, 2, true);
    EXPECT_DOUBLE_EQ(state.pixelsPerSecond, 42);
    EXPECT_DOUBLE_EQ(state.rowHeight, 80);
    // The base is still the 28 from the start of the pinch, so 28 * 2 = 56; scaling the 42 reached
    // in between would give 84.
    pinchChanged(state, 2, false);
    EXPECT_DOUBLE_EQ(state.pixelsPerSecond, 56);
    pinchEnded(state);
    EXPECT_FALSE(state.pinchBasePixels || state.pinchBaseRow);
    EXPECT_TRUE(state.followPlayhead);
}

TEST(PanTest, TakesOverAfterEightPointsAndTurnsFollowOff)
{
    TimelineState state;
    panChanged(state, {500, 500}, {505, 505}, 50, 70); // 7.07 points
    EXPECT_TRUE(state.followPlayhead);
    EXPECT_FALSE(state.dragBase);
    EXPECT_EQ(state.manualOrigin, 0);

    // The content moves with the pointer: 100 points to the left raise the origin from 50 to 150.
    panChanged(state, {500, 500}, {400, 500}, 50, 70);
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_EQ(state.manualOrigin, 150);
    EXPECT_EQ(state.manualOriginY, 70);
    // From the stored 50 and 70 the drag gives -50 and -30, both raised to 0. Had the 999s been
    // taken as new bases, the result would be 899.
    panChanged(state, {500, 500}, {600, 600}, 999, 999); // bases hold; never below 0
    EXPECT_EQ(state.manualOrigin, 0);
    EXPECT_EQ(state.manualOriginY, 0);
    panEnded(state);
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_FALSE(state.panStart || state.dragBase || state.dragBaseY || state.followBeforeGesture);
}

TEST(PanTest, APinchDuringAPanGivesFollowBack)
{
    TimelineState state;
    panChanged(state, {0, 0}, {-20, 0}, 0, 0);
    EXPECT_FALSE(state.followPlayhead);
    // Magnification 1 leaves the scale alone, so this shows only the hand-over: the pinch drops
    // the pan's base and restores the follow setting the pan had turned off.
    pinchChanged(state, 1, false);
    EXPECT_TRUE(state.followPlayhead);
    EXPECT_FALSE(state.dragBase);
}

TEST(StripPanTest, DraggingRightMovesTowardsEarlierTimes)
{
    TimelineState state;
    state.manualOriginY = 33;
    // Only the horizontal distance counts: 300 + (100 - 40) = 360. The call passes no vertical
    // origin, so dragBaseY is taken from manualOriginY.
    stripPanChanged(state, {100, 5}, {40, 9}, 300);
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_EQ(state.manualOrigin, 360);
    stripPanChanged(state, {100, 5}, {500, 9}, 0); // the base from the first change holds
    EXPECT_EQ(state.manualOrigin, 0);
    EXPECT_EQ(state.dragBaseY, 33);
    stripPanEnded(state);
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_EQ(state.manualOrigin, 0);
    EXPECT_FALSE(state.stripStartX || state.dragBase);
}

TEST(ResizeTest, DraggingUpMakesThePaneBelowTaller)
{
    TimelineState state;
    splitDragChanged(state, {0, 300}, {0, 270}, 72);
    EXPECT_EQ(state.lowerRegionHeight, 102);
    // 72 + (300 - 500) = -128 is stored as it is. The drag sets no limits; the layout raises the
    // pane to its least height.
    splitDragChanged(state, {0, 300}, {0, 500}, 999); // base and start from the first change
    EXPECT_EQ(state.lowerRegionHeight, -128);
    splitDragEnded(state);
    EXPECT_FALSE(state.splitDragBase || state.splitStartY);
    locatorDragChanged(state, {0, 100}, {0, 90}, 56);
    EXPECT_EQ(state.locatorHeight, 66);
}

struct MapTest : ::testing::Test {
    ShowData show;
    TimelineState state;
    std::vector<TimelineRow> rows;
    // The map is 800 points wide for 100 s, so 8 points are one second; the lane beside it is 734
    // wide and the rows area 300 high.
    MapGeometry map{800, 100, 734, 300};

    MapTest()
    {
        for (int i = 0; i < 10; ++i)
            show.addCue(10);
        rows = timelineRows(show.snapshot());
    }
};

TEST_F(MapTest, AClickLocatesMidLaneAndScrollsTheRowAThirdDown)
{
    // x = 600 is 75 s. The origin 2100 - 367 = 1733 puts that time mid-lane, and row 7, which
    // covers 70 to 80 s, goes 91 points below the top: 280 - 91 = 189. A press without movement
    // does not decide the gesture.
    mapDragChanged(state, rows, map, {600, 20}, {600, 20});
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_FALSE(state.mapGesture);
    EXPECT_DOUBLE_EQ(state.manualOrigin, std::max(0.0, 28 * 0.75 * 100 - 0.5 * 734));
    EXPECT_DOUBLE_EQ(state.manualOriginY, 7 * 40 - 91);
    // Near the start: origin 0, the first rows at the top.
    mapDragChanged(state, rows, map, {8, 20}, {8, 20});
    EXPECT_EQ(state.manualOrigin, 0);
    EXPECT_EQ(state.manualOriginY, 0);
}

TEST_F(MapTest, TheFirstTenPointsDecideTheGestureForGood)
{
    mapDragChanged(state, rows, map, {400, 30}, {402, 20}); // mostly up: zoom about 50 s
    EXPECT_EQ(state.mapGesture, MapGesture::zoom);
    EXPECT_NEAR(state.pixelsPerSecond, 28 * std::exp(10.0 / 140), 1e-9);
    // The pointer is now 300 points to the right but the zoom stays about 50 s. The scale grows by
    // exp(distance up / 140), counted from the scale at the start.
    mapDragChanged(state, rows, map, {400, 30}, {700, -110}); // 140 up: × e, anchor kept
    EXPECT_NEAR(state.pixelsPerSecond, 28 * std::exp(1.0), 1e-9);
    EXPECT_NEAR(state.manualOrigin, state.pixelsPerSecond * 50 - 367, 1e-9);
    mapDragChanged(state, rows, map, {400, 30}, {400, -2000});
    EXPECT_EQ(state.pixelsPerSecond, 160);
    mapGestureEnded(state);
    EXPECT_FALSE(state.mapGesture || state.mapZoomBase || state.mapZoomAnchorTime);

    TimelineState other;
    mapDragChanged(other, rows, map, {400, 30}, {410, 28}); // sideways: locate
    EXPECT_EQ(other.mapGesture, MapGesture::locate);
    // x = 200 is 25 s, so the origin is 700 - 367 = 333; the 330 points upwards no longer count.
    mapDragChanged(other, rows, map, {400, 30}, {200, -300}); // turns vertical: still locates
    EXPECT_EQ(other.pixelsPerSecond, 28);
    EXPECT_DOUBLE_EQ(other.manualOrigin, 28 * 25 - 367);
}

TEST_F(MapTest, APinchZoomsAboutItsStartTime)
{
    mapMagnifyChanged(state, rows, map, {200, 10}, 2);
    EXPECT_EQ(state.mapGesture, MapGesture::zoom);
    EXPECT_EQ(state.mapZoomAnchorTime, 25);
    EXPECT_EQ(state.pixelsPerSecond, 56);
    // The pointer's new place does not move the anchor. At the least scale 0.12 * 25 - 367 is
    // negative, so the origin stops at 0.
    mapMagnifyChanged(state, rows, map, {700, 10}, 0.0001);
    EXPECT_EQ(state.pixelsPerSecond, 0.12);
    EXPECT_EQ(state.mapZoomAnchorTime, 25);
    EXPECT_EQ(state.manualOrigin, 0);
}

TEST_F(MapTest, ScrollingToATimeTakesTheRowStartingAtOrBeforeIt)
{
    scrollRowsToTime(state, rows, -5, 300);
    EXPECT_EQ(state.manualOriginY, 0);
    // Row 9 starts at 90 s: 360 - 91 = 269. That is more than ten rows in 300 points can scroll;
    // the limit of 100 is applied by the layout, not here.
    scrollRowsToTime(state, rows, 95, 300);
    EXPECT_EQ(state.manualOriginY, 9 * 40 - 91);
    scrollRowsToTime(state, rows, 95, 20); // an area lower than a row: the row at the top
    EXPECT_EQ(state.manualOriginY, 9 * 40);
    // Without rows there is nothing to scroll to, and the origin keeps its last value.
    scrollRowsToTime(state, {}, 95, 300);
    EXPECT_EQ(state.manualOriginY, 9 * 40);
}

TEST(TrackTapTest, TimeUnderAClickOnATrack)
{
    // The track begins 56 points into the window, so 56 + 400 + 100 - 266 = 290 points along the
    // axis, or 10.4 s. Clicks past the track's width of 944 count as its right edge, and a scale
    // of 0 must still give a finite time.
    EXPECT_DOUBLE_EQ(trackTapTime(400, 944, 100, 266, 28), (56 + 400 + 100 - 266) / 28.0);
    EXPECT_EQ(trackTapTime(100, 944, 0, 266, 28), 0); // left of the axis
    EXPECT_DOUBLE_EQ(trackTapTime(5000, 944, 0, 266, 28), (56 + 944 - 266) / 28.0);
    EXPECT_TRUE(std::isfinite(trackTapTime(1, 944, 1e300, 266, 0)));
}

} // namespace
} // namespace vantrel::test
