#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace vantrel {

// The overview map: the whole show squeezed into the width of the window, one block per row, and
// the frame of the part the rows area shows. Drawing functions apart from the widget; main
// thread only.

// Each row's block colour on the map (rowFillColor, brighter while the row plays), in row order.
std::vector<QColor> overviewMapFills(const ShowSnapshot& show,
                                     const std::vector<TimelineRow>& rows);

// Draws the blocks into a canvas of `size` (its background is the caller's): row i from
// start / T × W to the next row's start (the last row: its layout span's end), at least 1 point
// wide, filled with fills[i] and marked on its right edge by a 1-point line of black 0.45, both
// clipped to the block. W = max(1, width), T = max(0.01, totalSpan). Nothing without rows.
void drawOverviewMap(QPainter& painter, const std::vector<TimelineRow>& rows,
                     const std::vector<QColor>& fills, QSizeF size, double totalSpan);

// Where the frame of the visible part sits on a map `mapWidth` wide: x = min(max(0, W × origin /
// content width), W − 8), width = min(max(18, W² / content width), W).
struct MapWindowIndicator {
    double x = 0;
    double width = 0;
};
MapWindowIndicator mapWindowIndicator(double mapWidth, double originX, double contentWidth);

// The frame over `rect`: white 0.12, with a white border 2 points wide inside its edge.
void paintMapWindowIndicator(QPainter& painter, const QRectF& rect);

} // namespace vantrel
