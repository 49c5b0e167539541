#pragma once

#include "cueviews/DrawingRules.h"

#include "ui/FontSize.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

#include <optional>

namespace vantrel {

// Small drawing steps the timeline's sections share. Main thread only.

// White at an opacity (the timeline draws white at fixed opacities on black).
inline QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The playhead marker: a white column 2 points wide centred on x, as high as the section.
inline void drawPlayheadMarker(QPainter& painter, const std::optional<double>& x, double height)
{
    if (x)
        painter.fillRect(QRectF(*x - 1, 0, 2, height), Qt::white);
}

// 1-point lines along a section's edges.
inline void drawTopLine(QPainter& painter, double width, const QColor& color)
{
    painter.fillRect(QRectF(0, 0, width, 1), color);
}
inline void drawBottomLine(QPainter& painter, double width, double height, const QColor& color)
{
    painter.fillRect(QRectF(0, height - 1, width, 1), color);
}

// "Arial" (Liberation Sans through fontconfig) at a size in layout points.
inline QFont arialFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = withPointSize(QFont(QStringLiteral("Arial")), drawing::boundedFontSize(points));
    font.setWeight(weight);
    return font;
}

} // namespace vantrel
