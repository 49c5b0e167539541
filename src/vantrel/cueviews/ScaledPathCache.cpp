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

// A colour premultiplied by its alpha and a coverage, in floats.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;

    static Premultiplied of(const QColor& color, float coverage = 1)
    {
        const SRGBComponents c = sRGBComponents(color);
        const float alpha = float(c.alpha) * coverage;
        return {float(c.red) * alpha, float(c.green) * alpha, float(c.blue) * alpha, alpha};
    }
    Premultiplied times(float k) const { return {r * k, g * k, b * k, a * k}; }
    // This colour drawn over `below`.
    Premultiplied over(const Premultiplied& below) const
    {
        const float rest = 1 - a;
        return {r + below.r * rest, g + below.g * rest, b + below.b * rest, a + below.a * rest};
    }
    Premultiplied mixed(const Premultiplied& other, float k) const
    {
        return {r + (other.r - r) * k, g + (other.g - g) * k, b + (other.b - b) * k,
                a + (other.a - a) * k};
    }
    QRgb rgba() const
    {
        const auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
        return qRgba(byte(r), byte(g), byte(b), byte(a));
    }
};

struct Layers {
    QColor dimFill, dimOutline, wash, fill, stroke;
};

// Writes into `image` the layers over the coverage in `mask` (red: fill, green: outline); the
// pixel columns from `insideStart` to `insideEnd` show the trim range, the others the wash.
void composeLayers(QImage& image, const QImage& mask, const Layers& layers, double insideStart,
                   double insideEnd)
{
    const Premultiplied dimFill = Premultiplied::of(layers.dimFill);
    const Premultiplied dimOutline = Premultiplied::of(layers.dimOutline);
    const Premultiplied wash = Premultiplied::of(layers.wash);
    const Premultiplied fill = Premultiplied::of(layers.fill);
    const Premultiplied stroke = Premultiplied::of(layers.stroke);
    std::vector<float> insideShare(std::size_t(image.width()));
    for (int x = 0; x < image.width(); ++x)
        insideShare[std::size_t(x)] = float(
            std::clamp(std::min(x + 1.0, insideEnd) - std::max(double(x), insideStart), 0.0, 1.0));
    const auto compose = [&](float f, float o, float k) {
        const Premultiplied base = dimOutline.times(o).over(dimFill.times(f));
        Premultiplied pixel = wash.over(base);
        if (k > 0)
            pixel = pixel.mixed(stroke.times(o).over(fill.times(f).over(base)), k);
        return pixel.rgba();
    };
    // Most pixels are clear of the envelope or inside its fill, away from the outline.
    const QRgb clearOutside = compose(0, 0, 0);
    const QRgb clearInside = compose(0, 0, 1);
    const QRgb filledOutside = compose(1, 0, 0);
    const QRgb filledInside = compose(1, 0, 1);
    const QRgb filledMask = qRgba(255, 0, 0, 255);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const float k = insideShare[std::size_t(x)];
            const QRgb m = in[x];
            if ((k == 0 || k == 1) && (m == 0 || m == filledMask)) {
                out[x] = m == 0 ? (k == 0 ? clearOutside : clearInside)
                                : (k == 0 ? filledOutside : filledInside);
                continue;
            }
            out[x] = compose(float(qRed(m)) / 255, float(qGreen(m)) / 255, k);
        }
    }
}

// The outline of a path of straight lines as its segments, the closing one included.
QVector<QLineF> outlineSegments(const QPainterPath& path)
{
    QVector<QLineF> segments;
    segments.reserve(path.elementCount());
    QPointF start;
    QPointF previous;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        if (e.isMoveTo())
            start = point;
        else
            segments.append(QLineF(previous, point));
        previous = point;
    }
    if (previous != start)
        segments.append(QLineF(previous, start));
    return segments;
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

    // Path and outline are rasterised once each, as coverage in one mask (fill in red, outline
    // in green), and the layers are then composed per pixel in the order they are painted:
    // dim fill, dim outline, then the wash outside the trim range or fill and outline in their
    // colours inside it. The outline is drawn as separate segments: Qt's stroker spends tens of
    // milliseconds on the joins of a few thousand short segments, and joins of segments a
    // fraction of a pixel long do not show.
    const QPainterPath path = QTransform::fromScale(w, h).map(m_unit);
    // One scratch mask for every cache (main thread only), kept between renders: fresh pages
    // of a new megabyte-sized buffer cost more than drawing into it.
    static QImage scratch;
    if (scratch.width() < image.width() || scratch.height() < image.height())
        scratch =
            QImage(std::max(scratch.width(), image.width()),
                   std::max(scratch.height(), image.height()), QImage::Format_ARGB32_Premultiplied);
    if (scratch.isNull())
        return m_cachedImage;
    // A view onto the scratch buffer at the bitmap's size.
    QImage mask(scratch.bits(), image.width(), image.height(), scratch.bytesPerLine(),
                QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(s);
    mask.fill(Qt::transparent);
    {
        // The painter draws in points: the image's device pixel ratio scales by s.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, QColor(255, 0, 0));
        painter.setCompositionMode(QPainter::CompositionMode_Plus); // overlaps stay opaque
        painter.setPen(drawing::strokePen(QColor(0, 255, 0), 1));
        painter.drawLines(outlineSegments(path));
    }
    const double inside = std::max((te - ts) * w, 0.0);
    composeLayers(image, mask, {dimFill(), dimOutline(), trimWash(), fill, stroke}, w * ts * s,
                  (w * ts + inside) * s);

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
