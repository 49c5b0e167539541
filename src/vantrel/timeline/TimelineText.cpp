/*
 * Formats seconds as clock text for the countdown and the ruler. Both functions bound the input at
 * zero or above, bring it to whole seconds and hand those to one formatter, so the hour form
 * follows the rounded value.
 */
#include "TimelineText.h"

#include "cueviews/DrawingRules.h"

#include <cmath>
#include <limits>

namespace vantrel {

namespace {

QString clockText(qint64 seconds, bool withHours)
{
    if (!withHours)
        return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60,
                             seconds % 60);
}

} // namespace

QString countdownTimecode(double seconds)
{
    const double value = drawing::bounded(seconds, 0, std::numeric_limits<double>::max(), 0);
    const double whole = std::floor(value);
    qint64 s = drawing::saturatingCast<qint64>(whole);
    qint64 frames = drawing::saturatingCast<qint64>(std::round((value - whole) * 30));
    // For 59.99 s, 0.99 * 30 = 29.7 rounds to 30 frames, which become one more second: "1:00:00".
    // The check against the maximum keeps ++s from overflowing.
    if (frames >= 30) {
        if (s < std::numeric_limits<qint64>::max())
            ++s;
        frames = 0;
    }
    return clockText(s, s >= 3600) + QString::asprintf(":%02lld", frames);
}

QString rulerLabel(double seconds)
{
    const double value = drawing::bounded(seconds, 0, std::numeric_limits<double>::max(), 0);
    const qint64 s = drawing::saturatingCast<qint64>(std::round(value));
    return clockText(s, s >= 3600);
}

} // namespace vantrel
