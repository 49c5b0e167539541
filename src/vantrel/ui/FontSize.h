#pragma once

#include <QFont>

namespace vantrel {

// Sizes in this program are given in points of the layout, where one point is one logical
// pixel (so a 28-point title keeps its proportion to a 400-point panel on every screen).

// base at the given size in layout points. Non-finite or non-positive sizes leave base's size.
QFont withPointSize(QFont base, double points);

// The application's font at the given size and weight.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

} // namespace vantrel
