#include "cueviews/ScaledPathCache.h"

#include "cueviews/DrawingRules.h"

#include "shared/Colors.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Fixed grays of the dimmed part, made once.
const QColor& grayAt(double opacity, QColor& slot)
{
    if (!slot.isValid()) {
        slot = standardColor(StandardColor::Gray);
        slot.setAlphaF(float(opacity));
    }
    return slot;
}

const QColor& dimFill()
{
    static QColor color;
    return grayAt(0.45, color);
}

const QColor& dimOutline()
{
    static QColor color;
    return grayAt(0.75, color);
}

const QColor& trimWash()
{
    static QColor color;
    return grayAt(0.22, color);
}

} // namespace

QPainterPath unitEnvelopePath(const std::vector<float>& a)
{
    QPainterPath path;
    const std::size_t n = a.size();
    if (n == 0)
        return path;
    const auto top = [&](std::size_t i) { return 0.5 - 0.45 * double(a[i]); };
    const auto bottom = [&](std::size_t i) { return 0.5 + 0.45 * double(a[i]); };
    const auto x = [&](std::size_t i) { return (double(i) + 0.5) / double(n); };
    path.moveTo(0, top(0));
    if (n == 1) {
        path.lineTo(1, top(0));
        path.lineTo(1, bottom(0));
        path.lineTo(0, bottom(0));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            path.lineTo(x(i), top(i));
        path.lineTo(1, top(n - 1));
        path.lineTo(1, bottom(n - 1));
        for (std::size_t i = n; i-- > 0;)
            path.lineTo(x(i), bottom(i));
        path.lineTo(0, bottom(0));
    }
    path.closeSubpath();
    return path;
}

QString colorKey(const QColor& color)
{
    const SRGBComponents c = sRGBComponents(color);
    QStringList parts;
    for (double component : {c.red, c.green, c.blue, c.alpha})
        parts << QString::asprintf("%.3f", component);
    return parts.join(u',') + u'@' + QString::number(c.alpha);
}

void ScaledPathCache::setValues(const std::vector<float>& values)
{
    if (m_hasUnit && values == m_stored)
        return;
    m_stored = values;
    m_unit = unitEnvelopePath(m_stored);
    m_hasUnit = true;
    m_cachedImage = QImage();
}

QImage ScaledPathCache::renderedImage(const QColor& fill, const QColor& stroke, double w, double h,
                                      double s, double ts, double te)
{
    if (!(w > 1) || !(h > 1) || !m_hasUnit)
        return {};
    s = std::isnan(s) ? 1 : std::max(s, 1.0);
    const QString fillKey = colorKey(fill);
    const QString strokeKey = colorKey(stroke);
    if (!m_cachedImage.isNull() && std::abs(m_cachedPointWidth - w) < 0.5 &&
        std::abs(m_cachedPointHeight - h) < 0.5 && std::abs(m_cachedScale - s) < 0.01 &&
        std::abs(m_cachedTrimStart - ts) < 0.0001 && std::abs(m_cachedTrimEnd - te) < 0.0001 &&
        fillKey == m_cachedFillKey && strokeKey == m_cachedStrokeKey)
        return m_cachedImage;

    const double pixelWidth = std::max(std::round(w * s), 1.0);
    const double pixelHeight = std::max(std::round(h * s), 1.0);
    if (pixelWidth > maximumPixelSide || pixelHeight > maximumPixelSide)
        return m_cachedImage;
    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) // out of memory
        return m_cachedImage;
    image.setDevicePixelRatio(s);
    image.fill(Qt::transparent);

    const QPainterPath path = QTransform::fromScale(w, h).map(m_unit);
    {
        // The painter draws in points: the image's device pixel ratio scales by s.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto draw = [&](const QColor& fillColor, const QColor& strokeColor) {
            painter.fillPath(path, fillColor);
            painter.strokePath(path, drawing::strokePen(strokeColor, 1));
        };
        draw(dimFill(), dimOutline());
        const double inside = std::max((te - ts) * w, 0.0);
        if (ts > 0)
            painter.fillRect(QRectF(0, 0, w * ts, h), trimWash());
        if (te < 1) {
            const double x = w * ts + inside;
            painter.fillRect(QRectF(x, 0, std::max(w - x, 0.0), h), trimWash());
        }
        painter.save();
        painter.setClipRect(QRectF(w * ts, 0, inside, h));
        draw(fill, stroke);
        painter.restore();
    }

    m_cachedImage = image;
    m_cachedPointWidth = w;
    m_cachedPointHeight = h;
    m_cachedScale = s;
    m_cachedTrimStart = ts;
    m_cachedTrimEnd = te;
    m_cachedFillKey = fillKey;
    m_cachedStrokeKey = strokeKey;
    ++m_renderCount;
    return image;
}

} // namespace vantrel
