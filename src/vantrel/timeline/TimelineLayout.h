#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// The sections of the timeline area below the header, top to bottom.
enum class TimelineSection {
    rowsArea,
    ruler,
    lowerRegion,
    flagTrack,
    textTrack,
    reminderTrack,
    locatorPane,
    countdownPane
};

struct SectionFrame {
    TimelineSection section;
    double y = 0;
    double height = 0;
};

// One layout pass of the timeline area: where every section goes, the shared time axis and the
// scroll origins. Plain values; coordinates are held within ±1e7 points.
struct LayoutPass {
    std::shared_ptr<const std::vector<TimelineRow>> rowList; // never null
    const std::vector<TimelineRow>& rows() const { return *rowList; }
    double windowWidth = 0;
    double windowHeight = 0;
    double rowHeaderWidth = 0; // the row label's width for these rows (rowLabelColumns)
    double laneWidth = 0;  // the rows' time lane
    double stripWidth = 0; // the cue strip and the track contents (after the 56-point columns)
    double totalSpan = 0;  // seconds
    double contentWidth = 0;
    double originX = 0; // the axis point at the lane's left edge
    double originY = 0;
    std::optional<double> playheadX; // on the axis, in content points
    double rowsContentHeight = 0;
    double tracksHeight = 0;
    double countdownPaneHeight = 0;
    double locatorPaneHeight = 0;
    double lowerRegionPaneHeight = 0;
    double rowsAreaHeight = 0;

    // The sections in stacking order; hidden tracks are absent. The stack may be taller than
    // the window when the window is too low for every section's least height.
    std::vector<SectionFrame> sections;

    // The rows drawn: indices first … end − 1 (one above and one below the visible ones).
    int visibleFirst = 0;
    int visibleEnd = 0;

    // The playhead marker: its x in the ruler (inset 0) and in the cue strip and the tracks
    // (inset 56); none without a playhead or outside −1 … width + 1 of the section.
    std::optional<double> rulerMarkerX;
    std::optional<double> stripMarkerX;

    // The locator pane below its handle: the map and the waveform lane share it 40 : 42.
    double locatorInnerHeight = 0;
    double mapHeight = 0;
    double waveLaneHeight = 0;
    // The countdown display below its handle, at least 1.
    double countdownInnerHeight = 1;

    // Refresh periods: the row labels and the countdown strip run fast while a cue runs unpaused.
    double rowLabelInterval = 1;
    double countdownInterval = 1;

    std::optional<SectionFrame> frame(TimelineSection section) const;
    // Window x of show time t on the shared axis.
    double xOfTime(double seconds, double pixelsPerSecond) const;
};

// The layout pass for an area of `size` under the header. Linear in the number of rows.
LayoutPass timelineLayout(const TimelineState& state, const ShowSnapshot& show, QSizeF size);

// The rows drawn for a vertical origin and visible height: [first, end).
std::pair<int, int> visibleRowRange(double originY, double visibleHeight, double rowHeight,
                                    int rowCount);

} // namespace vantrel
