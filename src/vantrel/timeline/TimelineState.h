#pragma once

#include "timeline/TimelineMarks.h"

#include "show/mics/MicPlotCue.h"

#include "shared/Clock.h"
#include "shared/Colors.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace vantrel {

// One laid-out timeline cue. Rows lie end to end from 0 s, each taking at least
// TimelineState::minimumSpan of the axis; `span` is the cue's own length, 0 when unknown.
struct TimelineRow {
    MicPlotCue cue;
    double start = 0;      // seconds
    double layoutSpan = 0; // seconds the row occupies on the axis
    double span = 0;       // seconds the cue lasts; 0 when unknown
    int index = 0;         // position in the timeline cue list, from 0

    double end() const { return start + layoutSpan; }
    bool operator==(const TimelineRow&) const = default;
};

// The kind of overview-map drag in progress.
enum class MapGesture { locate, zoom };

// Everything the timeline window remembers between evaluations, and its layout constants.
// Each new window starts from these values; the transitions in this folder change them. A plain
// value: main thread only, like the view that owns it.
struct TimelineState {
    double pixelsPerSecond = 28; // horizontal zoom, within minimumPixels … maximumPixels
    double rowHeight = 40;       // within minimumRowHeight … maximumRowHeight
    bool followPlayhead = true;
    double manualOrigin = 0;  // horizontal scroll offset while not following, points
    double manualOriginY = 0; // vertical scroll offset of the rows while not following
    std::optional<double> dragBase;
    std::optional<double> dragBaseY;
    std::optional<double> pinchBasePixels;
    std::optional<double> pinchBaseRow;
    std::optional<bool> followBeforeGesture;
    std::optional<MapGesture> mapGesture;
    std::optional<double> mapZoomBase;
    std::optional<double> mapZoomAnchorTime; // seconds
    std::optional<QString> lastFollowedCueID;
    double lowerRegionHeight = 72;
    std::optional<double> splitDragBase;
    std::optional<double> splitStartY;
    double locatorHeight = 92;
    std::optional<double> locatorDragBase;
    std::optional<double> locatorStartY;
    double countdownHeight = 120;
    std::optional<double> countDragBase;
    std::optional<double> countStartY;
    std::optional<QPointF> panStart;
    std::optional<double> stripStartX;
    QColor rulerFlashColor = QColor(Qt::white);
    double rulerFlashOpacity = 0; // the value the flash moves towards (see RulerFlash.h)
    int rulerFlashGeneration = 0;
    bool showFlagTrack = false;
    bool showTextTrack = false;
    bool showSignTrack = false;
    bool flagTrackLocked = false;
    bool textTrackLocked = false;
    bool signTrackLocked = false;
    std::vector<TimelineFlagMark> timelineFlags;
    std::vector<TimelineTextMark> timelineTexts;
    std::optional<QUuid> editingFlagID;
    bool showFlagEditor = false;
    SRGBComponents flagDraftColor = sRGBComponents(standardColor(StandardColor::Yellow));
    double flagDraftTime = 0;
    bool showTextEditor = false;
    std::optional<QUuid> editingTextID;
    QString textDraft;
    std::optional<QString> textDraftFont;
    double textDraftSize = 14;
    bool textDraftBold = false;
    bool textDraftItalic = false;
    bool textDraftUnderline = false;
    SRGBComponents textDraftColor = sRGBComponents(standardColor(StandardColor::White));
    double textDraftTime = 0;
    std::optional<QUuid> dragFlagID;
    double dragFlagStartTime = 0;
    std::optional<QUuid> dragTextID;
    double dragTextStartTime = 0;

    // Where the ruler flash's current animation began (the model's clock) and the opacity it
    // started from: the shown opacity is a function of these and the time (RulerFlash.h).
    std::optional<Clock::TimePoint> rulerFlashAnimationStart;
    double rulerFlashAnimationFrom = 0;
    double rulerFlashAnimationSeconds = 0;

    static constexpr double indexIDGap = 6;
    static constexpr double rulerHeight = 28;
    static constexpr double mapHeight = 40;
    static constexpr double waveHeight = 42;
    static constexpr double resizeHandleHeight = 10;
    static constexpr double countdownBlockWidth = 104; // the least pitch of a countdown block
    static constexpr double minCountdownHeight = 80;
    static constexpr double flagTrackHeight = 36; // also the text track's
    static constexpr double reminderTrackHeight = 24;
    static constexpr double sideIconColumnWidth = 34;
    static constexpr double sideLockColumnWidth = 22;
    static constexpr double minimumSpan = 4.0; // seconds
    static constexpr double minimumPixels = 0.12;
    static constexpr double maximumPixels = 160;

    // Not constants of the view, but the bounds its controls keep `rowHeight` in.
    static constexpr double minimumRowHeight = 22;
    static constexpr double maximumRowHeight = 120;
    static constexpr double sideColumnsWidth = sideIconColumnWidth + sideLockColumnWidth;
};

} // namespace vantrel
