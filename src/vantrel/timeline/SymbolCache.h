#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vantrel {

// symbolPixmap (ui/Symbols.h) made once per symbol, size, colour and pixel ratio: the tracks draw
// their icons, locks and flags at every repaint, and rendering an SVG each time costs more than
// the rest of the track. Main thread only.
const QPixmap& cachedSymbolPixmap(const QString& name, const QSize& size, const QColor& color,
                                  qreal devicePixelRatio);

} // namespace vantrel
