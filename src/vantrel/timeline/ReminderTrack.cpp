#include "ReminderTrack.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <limits>

namespace vantrel {

std::vector<qint64> micNumbers(const MicPlotCue& cue,
                               const QHash<QString, std::vector<qint64>>& micAssignments,
                               qint64 micCount)
{
    std::vector<qint64> numbers;
    const auto it = micAssignments.constFind(cue.id);
    if (it == micAssignments.constEnd())
        return numbers;
    for (qint64 number : it.value()) {
        if (number >= 1 && number <= micCount)
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

double reminderBadgeSize()
{
    return std::min(18.0, std::max(12.0, TimelineState::reminderTrackHeight - 6));
}

std::optional<ReminderBadgePlacement> reminderBadgeGroup(const ShowSnapshot& show,
                                                         const std::vector<TimelineRow>& rows,
                                                         int i,
                                                         const ReminderTrackGeometry& geometry)
{
    if (i < 0 || std::size_t(i) + 1 >= rows.size())
        return std::nullopt;
    const TimelineRow& row = rows[std::size_t(i)];
    std::vector<qint64> numbers =
        micNumbers(rows[std::size_t(i) + 1].cue, show.micAssignments, show.micCount);
    if (numbers.empty())
        return std::nullopt;
    const double lead =
        drawing::bounded(show.micReminderLeadTime, 0, std::numeric_limits<double>::max(), 0);
    const double length = row.span > 0 ? row.span : row.layoutSpan;
    const double t = std::max(row.start, row.start + length - lead);
    const double x = geometry.headerWidth + t * geometry.pixelsPerSecond - geometry.originX -
                     TimelineState::sideColumnsWidth;
    if (!(x > -80 && x < geometry.trackWidth + 8))
        return std::nullopt;
    const double size = reminderBadgeSize();
    return ReminderBadgePlacement{x, (TimelineState::reminderTrackHeight - size) * 0.5,
                                  std::max(1.0, 0.08 * size), std::move(numbers)};
}

} // namespace vantrel
