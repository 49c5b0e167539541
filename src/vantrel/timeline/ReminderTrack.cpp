/*
 * Works out which mic reminders the track shows and where. reminderRowRange() turns the visible
 * stretch of the track into times to narrow down the rows, and reminderBadgeGroup() then decides
 * for each row, using the next row's mics. Both rest on the same formula for x and the same limits
 * of sight, so a change to one must be made in the other.
 */
#include "ReminderTrack.h"

#include "timeline/TimelineRows.h"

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
        // With a micCount of 8, stored numbers 9, 3, 0, 1 give 1, 3. Repeated numbers are kept.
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

namespace {

// A group is in sight while its leading edge lies within these points of the track content.
constexpr double leftOfSight = -80;
constexpr double rightOfSight = 8; // beyond the track's width

} // namespace

std::pair<int, int> reminderRowRange(const std::vector<TimelineRow>& rows,
                                     const ReminderTrackGeometry& geometry)
{
    const double pps = geometry.pixelsPerSecond;
    // A scale that is zero, negative or not a number cannot be divided by, so all rows are offered
    // and reminderBadgeGroup() sorts them out.
    if (!(pps > 0))
        return {0, int(rows.size())};
    // x = headerWidth + t × pps − originX − 56 for a time t within the row.
    const double offset = geometry.originX + TimelineState::sideColumnsWidth - geometry.headerWidth;
    // Solves the formula above for t. With originX 500, a header of 156 and 10 points per second,
    // the offset is 400; a track 800 wide then covers the times 32 to 120.8.
    return rowsMeeting(rows, (leftOfSight + offset) / pps,
                       (geometry.trackWidth + rightOfSight + offset) / pps);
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
    // A row without a positive span falls back on the span it takes up in the layout.
    const double length = row.span > 0 ? row.span : row.layoutSpan;
    // A row from 100 with length 30 and a lead of 5 gets its group at 125. With a lead of 45 the
    // group stops at the row's start, 100, and never slips into the row before.
    const double t = std::max(row.start, row.start + length - lead);
    const double x = geometry.headerWidth + t * geometry.pixelsPerSecond - geometry.originX -
                     TimelineState::sideColumnsWidth;
    // Written as a negation so that an x that is not a number is rejected too.
    if (!(x > leftOfSight && x < geometry.trackWidth + rightOfSight))
        return std::nullopt;
    const double size = reminderBadgeSize();
    return ReminderBadgePlacement{x, (TimelineState::reminderTrackHeight - size) * 0.5,
                                  std::max(1.0, 0.08 * size), std::move(numbers)};
}

} // namespace vantrel
