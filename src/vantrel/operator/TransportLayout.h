#pragma once

#include <QRectF>
#include <QSizeF>

namespace vantrel {

// Where the transport window's six buttons sit in an area of `size`, `gap` points between
// neighbours: a wide left column of Play above Pause and Stop, and a narrow right column of
// First, Prev and Next. Rectangles are relative to the area's top left corner.
struct TransportLayout {
    QRectF play;
    QRectF pause;
    QRectF stop;
    QRectF first;
    QRectF previous;
    QRectF next;
};

// The right column takes 0.34 and the top row 0.6 of what the gap leaves. A size smaller than
// the gaps gives empty rectangles, never negative ones.
TransportLayout transportLayout(QSizeF size, double gap);

} // namespace vantrel
