#include "DiagonalStripePattern.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>

#include <cmath>

namespace vantrel {
namespace {

// A stripe every 10 points over a screen-sized card is a few hundred; a spacing far below a
// point would only spend time on lines nobody can tell apart.
constexpr double minimumSpacing = 0.5;

} // namespace

QRectF DiagonalStripePattern::area(const QRectF& bounds) const
{
    const double k = drawing::boundedCoordinate(inset);
    return bounds.adjusted(k, k, -k, -k);
}

std::vector<QLineF> DiagonalStripePattern::stripes(const QRectF& bounds) const
{
    std::vector<QLineF> lines;
    const QRectF r = area(bounds);
    if (!(r.width() > 0) || !(r.height() > 0) || !(spacing > 0))
        return lines;
    const double step = std::max(spacing, minimumSpacing);
    const int n = drawing::saturatingCast<int>(std::trunc((r.width() + r.height()) / step));
    for (int i = -1; i <= n + 1; ++i) {
        const double x0 = r.left() + i * step - r.height();
        lines.emplace_back(x0, r.bottom(), x0 + r.height(), r.top());
    }
    return lines;
}

void DiagonalStripePattern::paint(QPainter& painter, const QRectF& bounds) const
{
    const std::vector<QLineF> lines = stripes(bounds);
    if (lines.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area(bounds), Qt::IntersectClip);
    painter.setPen(drawing::strokePen(color, drawing::bounded(lineWidth, 0, 1000, 0)));
    for (const QLineF& line : lines)
        painter.drawLine(line);
    painter.restore();
}

} // namespace vantrel
