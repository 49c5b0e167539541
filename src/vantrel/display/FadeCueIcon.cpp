/*
 * Draws a square icon whose widget size, outline and wedge all derive from one stored side.
 * Setting the side resizes and repaints the widget, while the static painter puts the same mark
 * into whatever rectangle it is given.
 */
#include "FadeCueIcon.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

QPainterPath fadeWedge(const QRectF& rect)
{
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.bottomLeft());
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

FadeCueIcon::FadeCueIcon(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Fade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSide(m_side);
}

void FadeCueIcon::setSide(double side)
{
    side = drawing::boundedFontSize(side);
    m_side = side;
    // Rounded up so that a fractional side is not cut: 20.4 takes a 21-pixel widget, though
    // painting still uses 20.4.
    const int pixels = int(std::ceil(side));
    setFixedSize(pixels, pixels);
    update();
}

double FadeCueIcon::outlineWidth() const
{
    // 8 % of the side, but at least 1: a side of 20 gives 1.6, and a side of 10 gives 1 instead of
    // 0.8.
    return std::max(0.08 * m_side, 1.0);
}

void FadeCueIcon::paint(QPainter& painter, const QRectF& rect, double outline)
{
    QColor white(Qt::white);
    white.setAlphaF(0.9f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fadeWedge(rect), white);
    painter.setPen(drawing::strokePen(white, outline));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

QSize FadeCueIcon::sizeHint() const
{
    return size();
}

void FadeCueIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The outline is centred on the square; keep its outer half on screen.
    const double half = outlineWidth() / 2;
    paint(painter, QRectF(0, 0, m_side, m_side).adjusted(half, half, -half, -half), outlineWidth());
}

} // namespace vantrel
