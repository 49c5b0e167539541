/*
 * Applies zooms, pans, pane resizes and overview-map gestures to the timeline state. The first
 * change of a gesture stores its starting values in optional fields of the state, later changes
 * are computed from those values and not from the previous step, and the matching Ended call
 * clears them. Each gesture therefore needs its Ended call, or the next one starts from stale
 * values. Some fields are shared: the pan and the strip drag both use dragBase, and the map's drag
 * and pinch use the same zoom base and anchor.
 */
#include "TimelineGestures.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

using S = TimelineState;

double clampPixels(double value)
{
    return drawing::bounded(value, S::minimumPixels, S::maximumPixels, S::minimumPixels);
}

double clampRowHeight(double value)
{
    return drawing::bounded(value, S::minimumRowHeight, S::maximumRowHeight, S::minimumRowHeight);
}

// Shared by the three resize handles. The base and start are taken once, because `current` follows
// the height being changed and would count the movement twice. Global y grows downwards: from a
// base of 200, a drag from y 500 to y 470 gives dy = -30 and a height of 230.
void resizeChanged(std::optional<double>& base, std::optional<double>& startY, double& height,
                   QPointF start, QPointF location, double current)
{
    if (!base) {
        base = current;
        startY = start.y();
    }
    const double dy = location.y() - startY.value_or(start.y());
    height = base.value_or(current) - dy;
}

// Of a point's x on the map, the fraction of its width, held within 0 … 1.
double mapFraction(double x, double mapWidth)
{
    // A map not yet laid out may have a width of 0; the test avoids dividing by it.
    return drawing::bounded(mapWidth > 1 ? x / mapWidth : x, 0, 1, 0);
}

// Puts t mid-lane at zoom p and turns Follow off.
void centreTime(TimelineState& state, double seconds, double pixels, double laneWidth)
{
    state.followPlayhead = false;
    // At 100 pixels per second in a lane 600 wide, second 10 gives 1000 - 300 = 700, while second
    // 2 would give -100 and is held at 0, so early times sit left of the middle.
    state.manualOrigin = std::max(0.0, pixels * seconds - 0.5 * laneWidth);
}

} // namespace

void zoomOutHorizontally(TimelineState& state)
{
    // Exactly undone by one zoom in, as 80 to 64 and back to 80, unless a bound cut one of the
    // steps.
    state.pixelsPerSecond = clampPixels(state.pixelsPerSecond / 1.25);
}

void zoomInHorizontally(TimelineState& state)
{
    state.pixelsPerSecond = clampPixels(state.pixelsPerSecond * 1.25);
}

void zoomOutVertically(TimelineState& state)
{
    state.rowHeight = clampRowHeight(state.rowHeight / 1.2);
}

void zoomInVertically(TimelineState& state)
{
    state.rowHeight = clampRowHeight(state.rowHeight * 1.2);
}

void pinchChanged(TimelineState& state, double magnification, bool shiftHeld)
{
    // Both bases are taken whether or not Shift is down, so pressing or releasing it during the
    // pinch switches axis and still measures from the start. The axis left behind keeps its last
    // value.
    if (!state.pinchBasePixels) {
        state.dragBase.reset();
        state.dragBaseY.reset();
        // Set only if a pan has already taken over; the pinch then puts back the Follow setting
        // that pan had turned off.
        if (state.followBeforeGesture)
            state.followPlayhead = *state.followBeforeGesture;
        state.pinchBasePixels = state.pixelsPerSecond;
        state.pinchBaseRow = state.rowHeight;
    }
    if (shiftHeld)
        state.rowHeight =
            clampRowHeight(magnification * state.pinchBaseRow.value_or(state.rowHeight));
    else
        state.pixelsPerSecond =
            clampPixels(magnification * state.pinchBasePixels.value_or(state.pixelsPerSecond));
}

void pinchEnded(TimelineState& state)
{
    state.pinchBasePixels.reset();
    state.pinchBaseRow.reset();
    state.followBeforeGesture.reset();
}

void panChanged(TimelineState& state, QPointF start, QPointF location, double x0, double y0)
{
    if (!state.panStart)
        state.panStart = start;
    const double dx = location.x() - state.panStart->x();
    const double dy = location.y() - state.panStart->y();
    if (!state.dragBase) {
        // Written as a negated test so that a distance that is not a number also counts as too
        // short.
        if (!(std::hypot(dx, dy) >= 8))
            return;
        if (!state.followBeforeGesture)
            state.followBeforeGesture = state.followPlayhead;
        state.followPlayhead = false;
        state.dragBase = x0;
        state.dragBaseY = y0;
    }
    // The content follows the pointer: with a base of 300, moving 40 to the right gives an origin
    // of 260. The 8 points of the threshold are included, so the content catches up when the pan
    // takes over.
    state.manualOrigin = std::max(0.0, state.dragBase.value_or(x0) - dx);
    state.manualOriginY = std::max(0.0, state.dragBaseY.value_or(y0) - dy);
}

void panEnded(TimelineState& state)
{
    state.panStart.reset();
    state.dragBase.reset();
    state.dragBaseY.reset();
    // Drops the saved setting without restoring it, which is what leaves Follow off after a pan.
    state.followBeforeGesture.reset();
}

void stripPanChanged(TimelineState& state, QPointF start, QPointF location, double ox)
{
    // There is no threshold here: the first change already turns Follow off. stripStartX marks the
    // running drag.
    if (!state.stripStartX) {
        state.followPlayhead = false;
        state.dragBase = ox;
        state.dragBaseY = state.manualOriginY;
        state.stripStartX = start.x();
    }
    state.manualOrigin =
        std::max(0.0, state.dragBase.value_or(ox) - (location.x() - *state.stripStartX));
}

void stripPanEnded(TimelineState& state)
{
    state.dragBase.reset();
    state.dragBaseY.reset();
    state.stripStartX.reset();
}

void splitDragChanged(TimelineState& state, QPointF start, QPointF location, double current)
{
    resizeChanged(state.splitDragBase, state.splitStartY, state.lowerRegionHeight, start, location,
                  current);
}

void splitDragEnded(TimelineState& state)
{
    state.splitDragBase.reset();
    state.splitStartY.reset();
}

void locatorDragChanged(TimelineState& state, QPointF start, QPointF location, double current)
{
    resizeChanged(state.locatorDragBase, state.locatorStartY, state.locatorHeight, start, location,
                  current);
}

void locatorDragEnded(TimelineState& state)
{
    state.locatorDragBase.reset();
    state.locatorStartY.reset();
}

void countdownDragChanged(TimelineState& state, QPointF start, QPointF location, double current)
{
    resizeChanged(state.countDragBase, state.countStartY, state.countdownHeight, start, location,
                  current);
}

void countdownDragEnded(TimelineState& state)
{
    state.countDragBase.reset();
    state.countStartY.reset();
}

void mapDragChanged(TimelineState& state, const std::vector<TimelineRow>& rows,
                    const MapGeometry& map, QPointF start, QPointF location)
{
    const double dx = location.x() - start.x();
    const double dy = location.y() - start.y();
    if (!state.mapGesture && std::hypot(dx, dy) >= 6) {
        // The choice is made once, at 6 points or more: dx 3 and dy -7 choose zoom, and equal
        // distances choose locate.
        if (std::abs(dy) > std::abs(dx)) {
            state.mapGesture = MapGesture::zoom;
            state.mapZoomBase = state.pixelsPerSecond;
            state.mapZoomAnchorTime = map.totalSpan * mapFraction(start.x(), map.mapWidth);
        } else {
            state.mapGesture = MapGesture::locate;
        }
    }
    if (state.mapGesture == MapGesture::zoom) {
        // Every change starts from the base: 70 points up multiply it by e^0.5, about 1.65. The
        // clamped result is used for centring too, so the anchor stays mid-lane even when the zoom
        // hits a bound.
        const double pixels =
            clampPixels(state.mapZoomBase.value_or(state.pixelsPerSecond) * std::exp(dy / -140));
        const double anchor = state.mapZoomAnchorTime.value_or(0);
        state.pixelsPerSecond = pixels;
        centreTime(state, anchor, pixels, map.laneWidth);
        scrollRowsToTime(state, rows, anchor, map.rowsAreaHeight);
        return;
    }
    // Locating follows the pointer's present x, whereas zooming keeps the time under the start
    // point.
    const double seconds = map.totalSpan * mapFraction(location.x(), map.mapWidth);
    centreTime(state, seconds, state.pixelsPerSecond, map.laneWidth);
    scrollRowsToTime(state, rows, seconds, map.rowsAreaHeight);
}

void mapMagnifyChanged(TimelineState& state, const std::vector<TimelineRow>& rows,
                       const MapGeometry& map, QPointF start, double magnification)
{
    // A base left by a running map zoom is kept, along with its anchor time.
    if (!state.mapZoomBase) {
        state.mapGesture = MapGesture::zoom;
        state.mapZoomBase = state.pixelsPerSecond;
        state.mapZoomAnchorTime = map.totalSpan * mapFraction(start.x(), map.mapWidth);
    }
    const double pixels =
        clampPixels(magnification * state.mapZoomBase.value_or(state.pixelsPerSecond));
    const double anchor = state.mapZoomAnchorTime.value_or(0);
    state.pixelsPerSecond = pixels;
    centreTime(state, anchor, pixels, map.laneWidth);
    scrollRowsToTime(state, rows, anchor, map.rowsAreaHeight);
}

void mapGestureEnded(TimelineState& state)
{
    state.mapGesture.reset();
    state.mapZoomBase.reset();
    state.mapZoomAnchorTime.reset();
}

void scrollRowsToTime(TimelineState& state, const std::vector<TimelineRow>& rows, double seconds,
                      double rowsAreaHeight)
{
    if (rows.empty())
        return;
    // The rows lie in ascending order of start: the last row starting at or before t.
    auto after = std::upper_bound(rows.begin(), rows.end(), seconds,
                                  [](double t, const TimelineRow& row) { return t < row.start; });
    // With starts 0, 10 and 20, t = 10 finds the row starting at 20 and steps back to the one at
    // 10. A time before the first start takes the first row.
    const TimelineRow& row = after == rows.begin() ? rows.front() : *std::prev(after);
    const double y = row.index * state.rowHeight;
    // An area of 400 with rows of 40 gives a lead of 126: the row at index 10 has y 400 and
    // scrolls to 274, the one at index 2 has y 80 and stays at 0. An area lower than one row makes
    // the lead negative, and the row then goes to the top.
    const double lead = (rowsAreaHeight - state.rowHeight) * 0.35;
    state.manualOriginY = lead >= 0 ? std::max(0.0, y - lead) : std::max(0.0, y);
}

double trackTapTime(double x, double trackWidth, double originX, double headerWidth,
                    double pixelsPerSecond)
{
    const double held = std::min(std::max(0.0, x), trackWidth);
    // Changes the track x into a lane x, adds the scroll origin and divides by the zoom, whose
    // floor of 0.01 rules out a division by zero.
    const double t =
        (S::sideColumnsWidth + held + originX - headerWidth) / std::max(0.01, pixelsPerSecond);
    return drawing::bounded(t, 0, std::numeric_limits<double>::max(), 0);
}

} // namespace vantrel
