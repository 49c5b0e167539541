#pragma once

#include <QString>

#include <vector>

namespace vantrel {

// The time ruler above the rows: labelled ticks at least 56 points apart at any zoom, with
// unlabelled ticks between them. Pure functions; main thread or any.

// The labelled step in seconds: the first of 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 that is at
// least 56 ÷ max(0.01, pixelsPerSecond) − 0.001; 600 when none is.
double rulerMajorStep(double pixelsPerSecond);
// Minor intervals per labelled step (2 for 1 s … 6 for 600 s).
int rulerSubdivisions(double majorStep);

struct RulerTick {
    double x = 0; // in the ruler's own coordinates
    bool labelled = false;
    QString label; // rulerLabel of the tick's time, labelled ticks only
};

// The ticks of a ruler `width` wide whose time 0 lies at x = headerWidth − originX: those with
// −2 ≤ x ≤ width + 2, none before time −step, none of negative index.
std::vector<RulerTick> rulerTicks(double originX, double width, double headerWidth,
                                  double pixelsPerSecond);

} // namespace vantrel
