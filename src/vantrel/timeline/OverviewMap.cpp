/*
 * Draws the whole show in miniature and works out the frame that marks its visible part.
 * overviewMapFills() picks the row colours apart from the drawing, and drawOverviewMap() matches
 * them to the rows by index, so both must be given the same rows in the same order. The frame is
 * likewise computed by one function and painted by another.
 */
#include "OverviewMap.h"

#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace vantrel {

std::vector<QColor> overviewMapFills(const ShowSnapshot& show, const std::vector<TimelineRow>& rows)
{
    std::vector<QColor> fills;
    fills.reserve(rows.size());
    for (const TimelineRow& row : rows)
        fills.push_back(rowFillColor(row, isRowPlaying(show, row)));
    return fills;
}

void drawOverviewMap(QPainter& painter, const std::vector<TimelineRow>& rows,
                     const std::vector<QColor>& fills, QSizeF size, double totalSpan)
{
    if (rows.empty())
        return;
    const double width = std::max(1.0, drawing::boundedCoordinate(size.width()));
    const double height = std::max(0.0, drawing::boundedCoordinate(size.height()));
    const double total =
        drawing::bounded(totalSpan, 0.01, std::numeric_limits<double>::max(), 0.01);
    const double k = width / total;
    const QColor edge = QColor::fromRgbF(0, 0, 0, 0.45f);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TimelineRow& row = rows[i];
        // A block reaches to the next row's start, not to its own row's end, so blocks leave no
        // gap on the map.
        const double end = i + 1 < rows.size() ? rows[i + 1].start : row.end();
        const double x = drawing::boundedCoordinate(row.start / total * width);
        // With a width of 1000 and a total of 200, k is 5: a row from 20 to 20.1 begins at 100 and
        // would be 0.5 wide, so it is raised to 1.
        const double w = drawing::boundedCoordinate(std::max(1.0, end * k - row.start * k));
        if (x >= width || x + w <= 0)
            continue; // nothing of it on the map
        // Both fills lie inside the block (w ≥ 1), so they need no clip of their own.
        const QRectF block(x, 0, w, height);
        // A row without a fill stays transparent but still gets its edge line.
        painter.fillRect(block, i < fills.size() ? fills[i] : QColor(Qt::transparent));
        painter.fillRect(QRectF(x + w - 1, 0, 1, height), edge);
    }
}

MapWindowIndicator mapWindowIndicator(double mapWidth, double originX, double contentWidth)
{
    const double w = drawing::boundedCoordinate(mapWidth);
    // The content is never narrower than the visible lane; a degenerate width shows all of it.
    const double content = contentWidth > 0 ? contentWidth : std::max(w, 1.0);
    MapWindowIndicator indicator;
    // On a map 1000 wide with content 4000 wide and the origin at 2000, the frame begins at 500
    // and is 250 wide. With content 100000 wide it would shrink to 10, so the minimum of 18
    // applies.
    indicator.x = drawing::boundedCoordinate(std::min(std::max(0.0, w * originX / content), w - 8));
    indicator.width = drawing::boundedCoordinate(std::min(std::max(18.0, w * w / content), w));
    return indicator;
}

void paintMapWindowIndicator(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.12f));
    painter.setPen(drawing::strokePen(QColor(Qt::white), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-point pen is centred on the outline, so insetting by 1 keeps the whole border within
    // the rectangle.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    painter.restore();
}

} // namespace vantrel
