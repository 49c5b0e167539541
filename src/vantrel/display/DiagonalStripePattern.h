#pragma once

#include <QColor>
#include <QLineF>
#include <QRectF>

#include <vector>

class QPainter;

namespace vantrel {

// Thin stripes rising at 45° from lower left to upper right, `spacing` apart horizontally,
// covering a rectangle kept `inset` inside the bounds on every side: the mark of a disarmed
// next cue. Nothing while the inset leaves no area or the spacing is not above 0.
struct DiagonalStripePattern {
    QColor color;
    double lineWidth = 1.5;
    double spacing = 10;
    double inset = 0;

    QRectF area(const QRectF& bounds) const;
    // The stripes, before clipping to the area.
    std::vector<QLineF> stripes(const QRectF& bounds) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

} // namespace vantrel
