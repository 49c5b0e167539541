#include "FontSize.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace vantrel {
namespace {

// Qt turns a point size into pixels at the screen's logical resolution; the inverse makes one
// layout point one logical pixel.
double logicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return std::round(screen->logicalDotsPerInchY());
    return 96.0;
}

} // namespace

QFont withPointSize(QFont base, double points)
{
    if (std::isfinite(points) && points > 0)
        base.setPointSizeF(points * 72.0 / logicalDpi());
    return base;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = withPointSize(QGuiApplication::font(), points);
    font.setWeight(weight);
    return font;
}

} // namespace vantrel
