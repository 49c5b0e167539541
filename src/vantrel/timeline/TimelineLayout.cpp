/*
 * Turns the timeline's state, the show and the window size into one LayoutPass, which widgets such
 * as TimelineLocatorPane then draw from. The steps build on each other: the rows give the header
 * width and the content size, the heights are shared out among the sections, and the scroll
 * origins are limited by both. The visible rows and the playhead markers come last because they
 * need the final origins. The state is only read, so wished heights and manual origins stay as
 * they were.
 */
#include "TimelineLayout.h"

#include "timeline/CueMatching.h"
#include "timeline/RowDrawing.h"
#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Converts the playhead from the axis to a section's own x. With a header of 100, a playhead at
// 250, an origin of 200 and an inset of 56, the marker stands at 94.
std::optional<double> marker(const std::optional<double>& playheadX, double headerWidth,
                             double originX, double inset, double width)
{
    if (!playheadX)
        return std::nullopt;
    const double x = headerWidth + *playheadX - originX - inset;
    // Written as a negated range so that a NaN, which fails every comparison, also gives no
    // marker.
    if (!(x >= -1 && x <= width + 1))
        return std::nullopt;
    return x;
}

} // namespace

std::optional<SectionFrame> LayoutPass::frame(TimelineSection section) const
{
    for (const SectionFrame& frame : sections) {
        if (frame.section == section)
            return frame;
    }
    return std::nullopt;
}

double LayoutPass::xOfTime(double seconds, double pixelsPerSecond) const
{
    // With a header of 100 and an origin of 50, second 10 at 20 points per second lands at 250.
    return drawing::boundedCoordinate(rowHeaderWidth + seconds * pixelsPerSecond - originX);
}

std::pair<int, int> visibleRowRange(double originY, double visibleHeight, double rowHeight,
                                    int rowCount)
{
    // At least 1, so the divisions below never meet a zero or negative row height.
    const double h = std::max(1.0, drawing::bounded(rowHeight, 1, 1e9, 1));
    // With rows 40 high, an origin of 100 and a height of 200, first is 1 and last is 9: rows 2 to
    // 7 are in view, with one spare on either side.
    const int first = drawing::saturatingCast<int>(std::floor(originY / h) - 1);
    const int last = drawing::saturatingCast<int>(std::ceil((originY + visibleHeight) / h) + 1);
    const int lower = std::clamp(first, 0, rowCount);
    // Clamped from lower upwards, so an origin beyond the last row gives an empty range, not a
    // reversed one.
    const int upper = std::clamp(last, lower, rowCount);
    return {lower, upper};
}

LayoutPass timelineLayout(const TimelineState& state, const ShowSnapshot& show, QSizeF size)
{
    using S = TimelineState;
    LayoutPass pass;
    pass.rowList = sharedTimelineRows(show);
    const std::vector<TimelineRow>& rows = *pass.rowList;
    pass.windowWidth = std::max(0.0, size.width());
    pass.windowHeight = std::max(0.0, size.height());
    pass.rowHeaderWidth = rowLabelColumns(state.rowHeight, int(rows.size())).width();
    pass.laneWidth = std::max(0.0, pass.windowWidth - pass.rowHeaderWidth);
    pass.totalSpan = totalSpan(rows);
    // Never narrower than the lane, and otherwise 48 points longer than the show: 600 seconds at 2
    // points each need 1248.
    pass.contentWidth = drawing::boundedCoordinate(
        std::max(pass.laneWidth, state.pixelsPerSecond * pass.totalSpan + 48));
    const double rowsContentHeight = double(rows.size()) * state.rowHeight;
    pass.rowsContentHeight = drawing::boundedCoordinate(rowsContentHeight);
    pass.tracksHeight = (state.showFlagTrack ? S::flagTrackHeight : 0) +
                        (state.showTextTrack ? S::flagTrackHeight : 0) +
                        (state.showSignTrack ? S::reminderTrackHeight : 0);

    // Grants in the order countdown, locator, lower region, rows, each leaving the least
    // heights of the sections after it; a wish larger than the window survives its shrinking.
    double available = std::max(0.0, pass.windowHeight - S::rulerHeight - pass.tracksHeight);
    // The constants are the least heights of the rows (80), the lower region (48) and the locator
    // (56). If 500 is available and each pane wishes for 400, the countdown gets 316, provided its
    // own minimum is lower, the locator 56, the lower region 48 and the rows 80.
    pass.countdownPaneHeight = std::min(std::max(state.countdownHeight, S::minCountdownHeight),
                                        std::max(S::minCountdownHeight, available - 80 - 48 - 56));
    available = std::max(0.0, available - pass.countdownPaneHeight);
    pass.locatorPaneHeight =
        std::min(std::max(state.locatorHeight, 56.0), std::max(56.0, available - 80 - 48));
    available = std::max(0.0, available - pass.locatorPaneHeight);
    pass.lowerRegionPaneHeight =
        std::min(std::max(state.lowerRegionHeight, 48.0), std::max(48.0, available - 80));
    pass.rowsAreaHeight = std::max(available - pass.lowerRegionPaneHeight, 80.0);

    const std::optional<double> playhead = playheadX(state, show, rows);
    if (playhead)
        pass.playheadX = drawing::boundedCoordinate(*playhead);
    // Following, the axis moves in whole points, so what is drawn can be scrolled; the
    // playhead stays within half a point of the lane's edge.
    if (state.followPlayhead && pass.playheadX)
        pass.originX = std::max(0.0, std::round(*pass.playheadX));
    else
        pass.originX = drawing::boundedCoordinate(std::min(
            std::max(0.0, state.manualOrigin), std::max(0.0, pass.contentWidth - pass.laneWidth)));

    // Stays null when not following, or when there is neither a followed row nor a last one; the
    // manual origin then applies.
    const TimelineRow* row = nullptr;
    if (state.followPlayhead) {
        row = followedRow(show, rows);
        if (!row)
            row = lastFollowedRow(state, show, rows);
    }
    // The row is put at the top of the area, even the last one: row 12 at a height of 40 gives an
    // origin of 480.
    if (row)
        pass.originY = drawing::boundedCoordinate(std::max(0.0, row->index * state.rowHeight));
    else
        pass.originY = drawing::boundedCoordinate(
            std::min(std::max(0.0, state.manualOriginY),
                     std::max(0.0, rowsContentHeight - pass.rowsAreaHeight)));
    pass.stripWidth = std::max(0.0, pass.windowWidth - S::sideColumnsWidth);

    double y = 0;
    // Each call places its section under the one before, so the order of the calls is the order on
    // screen. The track switches tested below have to agree with those summed in tracksHeight, or
    // the heights no longer add up.
    auto stack = [&](TimelineSection section, double height) {
        pass.sections.push_back({section, y, height});
        y += height;
    };
    stack(TimelineSection::rowsArea, pass.rowsAreaHeight);
    stack(TimelineSection::ruler, S::rulerHeight);
    stack(TimelineSection::lowerRegion, pass.lowerRegionPaneHeight);
    if (state.showFlagTrack)
        stack(TimelineSection::flagTrack, S::flagTrackHeight);
    if (state.showTextTrack)
        stack(TimelineSection::textTrack, S::flagTrackHeight);
    if (state.showSignTrack)
        stack(TimelineSection::reminderTrack, S::reminderTrackHeight);
    stack(TimelineSection::locatorPane, pass.locatorPaneHeight);
    stack(TimelineSection::countdownPane, pass.countdownPaneHeight);

    std::tie(pass.visibleFirst, pass.visibleEnd) =
        visibleRowRange(pass.originY, pass.rowsAreaHeight, state.rowHeight, int(rows.size()));

    pass.rulerMarkerX =
        marker(pass.playheadX, pass.rowHeaderWidth, pass.originX, 0, pass.windowWidth);
    // Measured from the strip's left edge, hence the side columns as inset.
    pass.stripMarkerX = marker(pass.playheadX, pass.rowHeaderWidth, pass.originX,
                               S::sideColumnsWidth, pass.stripWidth);

    pass.locatorInnerHeight = std::max(0.0, pass.locatorPaneHeight - S::resizeHandleHeight);
    // An inner height of 164 gives the map 80 and the lane 84. The lane takes the remainder, so
    // the two fill the pane.
    pass.mapHeight = pass.locatorInnerHeight * S::mapHeight / (S::mapHeight + S::waveHeight);
    pass.waveLaneHeight = pass.locatorInnerHeight - pass.mapHeight;
    const double countdownInner = pass.countdownPaneHeight - S::resizeHandleHeight;
    pass.countdownInnerHeight = countdownInner > 1 ? countdownInner : 1;

    const bool running = anyCueRunning(show.playingCues);
    // While a cue runs, the row labels refresh thirty times as often as at rest and the countdown
    // five times.
    pass.rowLabelInterval = running ? 1.0 / 30 : 1;
    pass.countdownInterval = running ? 0.2 : 1;
    return pass;
}

} // namespace vantrel
