#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace vantrel {

// The width of text in layout points, raised to the next whole point, measured in the face with
// that PostScript name at `points`, or in the system font of that size when no name is given or
// no such face is installed. Main thread only.
double textWidth(const QString& text, const std::optional<QString>& fontName, double points);
// The width of text set in `font`, raised to the next whole point: measure in the font the text
// is drawn in (its weight and design too), so a column never cuts off what it was sized for.
double textWidth(const QString& text, const QFont& font);

} // namespace vantrel
