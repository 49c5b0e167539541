/*
 * Computes the button rectangles from an area and a gap, with no widget involved.
 */
#include "TransportLayout.h"

#include <algorithm>

namespace vantrel {

// An area of 410 × 310 with gap 10 leaves 400 × 300: the right column is 136 wide from x = 274,
// Play is 264 × 180, and Pause and Stop are 127 wide.
TransportLayout transportLayout(QSizeF size, double gap)
{
    const double g = std::max(0.0, gap);
    const double width = std::max(0.0, size.width() - g);
    const double height = std::max(0.0, size.height() - g);

    const double right = 0.34 * width;
    const double left = width - right;
    const double top = 0.6 * height;
    const double bottom = height - top;
    const double halfLeft = std::max(0.0, (left - g) / 2);
    // Starts from the full height because this column has two gaps, not one.
    const double third = std::max(0.0, (size.height() - 2 * g) / 3);
    const double rightX = left + g;

    TransportLayout layout;
    layout.play = QRectF(0, 0, left, top);
    layout.pause = QRectF(0, top + g, halfLeft, bottom);
    layout.stop = QRectF(halfLeft + g, top + g, halfLeft, bottom);
    layout.first = QRectF(rightX, 0, right, third);
    layout.previous = QRectF(rightX, third + g, right, third);
    layout.next = QRectF(rightX, 2 * (third + g), right, third);
    return layout;
}

} // namespace vantrel
