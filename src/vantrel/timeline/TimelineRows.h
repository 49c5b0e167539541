#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// The timeline's rows and the presentation rules every canvas shares. Pure functions of the
// view's state and a show snapshot; main thread only.

// One row per timeline cue, end to end from 0 s. A row's `span` is the cue's own duration, else
// that of its playing cue, else that of its mic-plot entry (each only when finite and above 0),
// else 0; it takes max(minimumSpan, span) of the axis. Linear in the number of cues.
std::vector<TimelineRow> timelineRows(const ShowSnapshot& show);
// The same rows, shared with the last call over the same index while neither the timeline cues
// nor the mic-plot cues were indexed anew and the playing cues lend the same spans: a layout pass
// then walks the playing cues only. Rows laid out anew that equal the last ones are shared too.
std::shared_ptr<const std::vector<TimelineRow>> sharedTimelineRows(const ShowSnapshot& show);
// Seconds from 0 to the end of the last row; 0 without rows.
double totalSpan(const std::vector<TimelineRow>& rows);
// The rows whose place on the axis, from their start to their end, meets the times from … to
// (seconds): indices [first, end). Rows lie end to end, so it costs a binary search, not a walk.
// A bound that is not a number leaves that side open.
std::pair<int, int> rowsMeeting(const std::vector<TimelineRow>& rows, double from, double to);

// Width of the row header (the label column) in front of the time axis: 266 at row height 40.
// The least width: a list whose last ordinal does not fit widens it (rowLabelColumns).
double rowHeaderWidth(double rowHeight);

// A duration that counts: finite and above 0.
std::optional<double> knownDuration(const std::optional<double>& seconds);

// QLab's colour names (case ignored) as the timeline draws them; none for other names.
std::optional<QColor> qlabColor(const std::optional<QString>& colorName);

// The row's cue has a playing cue (by id, case ignored, then by number).
bool isRowPlaying(const ShowSnapshot& show, const TimelineRow& row);
// Block fill of a row: its QLab colour (0.88 opaque unless playing), else white or orange at
// opacities by the cue's type.
QColor rowFillColor(const TimelineRow& row, bool playing);
// The cue strip's label: number, two spaces, name; the name alone without a number;
// "未命名" for an empty name.
QString cueStripLabel(const TimelineRow& row);

} // namespace vantrel
