/*
 * Picks the spacing of ruler labels for a zoom and lists the ticks in view. The step and its
 * number of minor intervals come from one table, and ticks are counted by integer index, so their
 * times do not gather rounding errors along the ruler.
 */
#include "Ruler.h"

#include "timeline/TimelineText.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

struct Step {
    double seconds;
    int intervals;
};
constexpr Step steps[] = {{1, 2},  {2, 2},  {5, 5},   {10, 5},  {15, 3},
                          {30, 6}, {60, 6}, {120, 4}, {300, 5}, {600, 6}};

} // namespace

double rulerMajorStep(double pixelsPerSecond)
{
    // At 20 points per second this is 2.799, so the step is 5 s and labels stand 100 points apart.
    // The 0.001 lets a step that gives exactly 56 points pass despite rounding.
    const double least = 56 / std::max(0.01, pixelsPerSecond) - 0.001;
    for (const Step& step : steps) {
        if (step.seconds >= least)
            return step.seconds;
    }
    return 600;
}

int rulerSubdivisions(double majorStep)
{
    for (const Step& step : steps) {
        // Exact comparison works for values that rulerMajorStep returned, as they come from this
        // same table.
        if (step.seconds == majorStep)
            return step.intervals;
    }
    return 6;
}

std::vector<RulerTick> rulerTicks(double originX, double width, double headerWidth,
                                  double pixelsPerSecond)
{
    const double pps = std::max(0.01, drawing::bounded(pixelsPerSecond, 0, 1e9, 0));
    const double major = rulerMajorStep(pps);
    const int n = rulerSubdivisions(major);
    const double minor = major / n;
    const double t0 = (originX - headerWidth) / pps;
    // Starts one labelled step early to absorb rounding; the x tests in the loop trim the surplus.
    const qint64 first =
        std::max<qint64>(0, drawing::saturatingCast<qint64>(std::floor(t0 / minor) - n));
    const qint64 last = drawing::saturatingCast<qint64>(
        std::ceil((originX - headerWidth + width) / pps / minor) + n);

    std::vector<RulerTick> ticks;
    if (first > last)
        return ticks;
    for (qint64 i = first;; ++i) {
        const double t = double(i) * minor;
        const double x = headerWidth + t * pps - originX;
        if (x > width + 2)
            break; // ticks only move right from here
        if (t >= -minor && x >= -2) {
            RulerTick tick{x, i % n == 0, QString()};
            if (tick.labelled)
                tick.label = rulerLabel(std::max(0.0, t));
            ticks.push_back(std::move(tick));
        }
        // Leaving on equality, before the increment, keeps `i` from overflowing when `last` is
        // saturated.
        if (i == last)
            break;
    }
    return ticks;
}

} // namespace vantrel
