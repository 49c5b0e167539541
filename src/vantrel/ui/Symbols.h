#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vantrel {

// Our own small monochrome icons, named like the platform symbols they stand for ("pin",
// "pin.fill", "play.circle.fill"). Main thread only (they are drawn into pixmaps).

bool hasSymbol(const QString& name);

// The symbol fitted into size (aspect kept, centred) and tinted with color. A null pixmap for
// an unknown name.
QPixmap symbolPixmap(const QString& name, const QSize& size, const QColor& color,
                     qreal devicePixelRatio = 1.0);

} // namespace vantrel
