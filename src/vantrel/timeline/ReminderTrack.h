#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// Where the reminder track puts its badge groups: for each row, the mics of the next row's cue,
// at the lead time before the row ends. Pure functions; main thread only.

// The mic numbers stored for the cue's id (exact key), only those within 1 … micCount, ascending.
std::vector<qint64> micNumbers(const MicPlotCue& cue,
                               const QHash<QString, std::vector<qint64>>& micAssignments,
                               qint64 micCount);

// The badge size for a track of the reminder track's height: 18.
double reminderBadgeSize();

struct ReminderBadgePlacement {
    double x = 0; // the group's leading edge in the track content's coordinates
    double y = 0;
    double spacing = 0;
    std::vector<qint64> numbers;
};

// The values of one layout pass the groups are placed with.
struct ReminderTrackGeometry {
    double headerWidth = 0; // the row header width
    double originX = 0;
    double trackWidth = 0; // the content width of the track: the strip width
    double pixelsPerSecond = 0;
};

// The rows whose group may lie in sight: [first, end). A group stands within its row's place on
// the axis, so only the rows there are looked at.
std::pair<int, int> reminderRowRange(const std::vector<TimelineRow>& rows,
                                     const ReminderTrackGeometry& geometry);

// The group of row i (none for the last row, a next cue without mics, or out of sight: x ≤ −80
// or x ≥ trackWidth + 8). The lead time is the setting raised to 0.
std::optional<ReminderBadgePlacement> reminderBadgeGroup(const ShowSnapshot& show,
                                                         const std::vector<TimelineRow>& rows,
                                                         int i,
                                                         const ReminderTrackGeometry& geometry);

} // namespace vantrel
