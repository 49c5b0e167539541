#include "CardBorders.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {
namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// A share of the perimeter: 0 to 1 (NaN: 0).
double boundedShare(double share)
{
    return drawing::bounded(share, 0, 1, 0);
}

// Wall seconds over a period; only the phase matters, and fmod keeps it exact for any period.
double lapFraction(double wallSeconds, double duration)
{
    const double period = drawing::boundedDuration(duration);
    return std::fmod(wallSeconds, period) / period;
}

// Pixels an antialiased edge may touch beyond its geometry.
constexpr double antialiasing = 1;
// Wider lines are filled each frame: kept pixels would take megabytes.
constexpr double maximumKeptPixelsWidth = 24;
// Above this many dots one band round the card is cheaper to repaint than a region of dots.
constexpr int mostDotRegions = 128;

QRect grown(const QRectF& rect, double by)
{
    return rect.adjusted(-by, -by, by, by).toAlignedRect();
}

// The band from `outward` outside the card's edges to `inward` inside them.
QRegion band(const QRectF& card, double outward, double inward)
{
    const QRect outer = grown(card, outward);
    const QRectF hole = card.adjusted(inward, inward, -inward, -inward);
    if (!(hole.width() > 0 && hole.height() > 0))
        return QRegion(outer);
    // Only whole pixels inside the hole are left out.
    const QRect inner(
        QPoint(int(std::ceil(hole.left())), int(std::ceil(hole.top()))),
        QPoint(int(std::floor(hole.right())) - 1, int(std::floor(hole.bottom())) - 1));
    return QRegion(outer).subtracted(QRegion(inner));
}

// The lit segments, one covering rectangle per edge of the card (a corner segment joins the
// edge its middle lies nearest).
QRegion marqueeRegion(const MarqueeBorder& marquee, const QRectF& card, double seconds)
{
    const double width = drawing::boundedLineWidth(marquee.lineWidth, card.width(), card.height());
    if (width <= 0)
        return {};
    const double w = card.width();
    const double h = card.height();
    const double k = width / 2;
    QRectF edges[4];
    for (const MarqueeBorder::Segment& segment : marquee.segments(w, h, seconds)) {
        const QPointF middle = segment.line.center();
        const double distances[4] = {std::abs(middle.y() - k), std::abs(w - k - middle.x()),
                                     std::abs(h - k - middle.y()), std::abs(middle.x() - k)};
        const auto edge =
            std::min_element(std::begin(distances), std::end(distances)) - std::begin(distances);
        const QRectF covered = QRectF(segment.line.p1(), segment.line.p2()).normalized();
        edges[edge] = edges[edge].isNull() ? covered : edges[edge].united(covered);
    }
    QRegion region;
    for (const QRectF& edge : edges)
        if (!edge.isNull()) // round caps reach half the width past the ends
            region += grown(edge.translated(card.topLeft()), width / 2 + antialiasing);
    return region;
}

QRegion dotsRegion(const DotsMarqueeBorder& dots, const QRectF& card, double seconds)
{
    const std::vector<QRectF> placed = dots.dots(card.width(), card.height(), seconds);
    if (placed.empty())
        return {};
    if (placed.size() > std::size_t(mostDotRegions)) {
        const double side = placed.front().width();
        return band(card, side / 2 + antialiasing, side + antialiasing);
    }
    QRegion region;
    for (const QRectF& dot : placed)
        region += grown(dot.translated(card.topLeft()), antialiasing);
    return region;
}

} // namespace

double wallSeconds(const QDateTime& wall)
{
    return double(wall.toMSecsSinceEpoch()) / 1000.0;
}

double fractionalPart(double x)
{
    return x - std::trunc(x);
}

QPointF perimeterPoint(double s, double width, double height, double inset)
{
    const double w = width;
    const double h = height;
    const double k = inset;
    if (s < w)
        return {s, k};
    if (s < w + h)
        return {w - k, s - w};
    if (s < 2 * w + h)
        return {w - (s - (w + h)), h - k};
    return {k, h - (s - (2 * w + h))};
}

void StillBorder::paint(QPainter& painter, const QRectF& card) const
{
    const double width = drawing::boundedLineWidth(lineWidth, card.width(), card.height());
    if (width <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(drawing::strokePen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(card);
    painter.restore();
}

double BlinkingBorder::opacity(double seconds) const
{
    const double half = drawing::boundedDuration(duration);
    const double d = std::fmod(seconds, 2 * half) / half;
    const double e = std::clamp(d <= 1 ? d : 2 - d, 0.0, 1.0);
    return 0.5 + 0.5 * e * e * (3 - 2 * e);
}

void BlinkingBorder::paint(QPainter& painter, const QRectF& card, double seconds) const
{
    StillBorder{withOpacity(color, opacity(seconds)), lineWidth}.paint(painter, card);
}

std::vector<MarqueeBorder::Segment> MarqueeBorder::segments(double width, double height,
                                                            double seconds) const
{
    std::vector<Segment> lit;
    const double w = std::max(0.0, width);
    const double h = std::max(0.0, height);
    const double perimeter = 2 * (w + h);
    const double litLength = boundedShare(highlightRange) * perimeter;
    const double fade = std::min(0.15 * perimeter, 0.4 * litLength);
    const double head = fractionalPart(lapFraction(seconds, duration)) * perimeter;
    const int n = drawing::saturatingCast<int>(std::trunc(perimeter / 2));
    if (n <= 0 || litLength <= 0)
        return lit;
    const double seg = perimeter / n;
    const double inset = drawing::boundedLineWidth(lineWidth, w, h) / 2;
    const auto consider = [&](int i) {
        double dist = std::abs((i + 0.5) * seg - head);
        if (dist > perimeter / 2)
            dist = perimeter - dist;
        double alpha = 0;
        if (dist < litLength / 2)
            alpha = 0.8;
        else if (dist < litLength / 2 + fade)
            alpha = 0.8 * (1 - (dist - litLength / 2) / fade);
        else
            return;
        lit.push_back({QLineF(perimeterPoint(i * seg, w, h, inset),
                              perimeterPoint((i + 1) * seg, w, h, inset)),
                       alpha, i});
    };
    // Only segments within reach of the head can light: visit those (and one more either side,
    // for rounding) in perimeter order, not the whole perimeter every frame.
    const double reach = litLength / 2 + fade;
    const double first = std::floor((head - reach) / seg) - 1;
    const double last = std::ceil((head + reach) / seg) + 1;
    std::pair<int, int> ranges[2] = {{0, n - 1}, {0, -1}};
    if (last - first + 1 < n) { // so both lie within n + 2 of the perimeter
        const int lo = int(first);
        const int hi = int(last);
        if (lo < 0)
            ranges[0] = {0, hi}, ranges[1] = {lo + n, n - 1};
        else if (hi >= n)
            ranges[0] = {0, hi - n}, ranges[1] = {lo, n - 1};
        else
            ranges[0] = {lo, hi};
    }
    for (const auto& [from, to] : ranges)
        for (int i = from; i <= to; ++i)
            consider(i);
    return lit;
}

void MarqueeBorder::paint(QPainter& painter, const QRectF& card, double seconds,
                          Outlines* outlines) const
{
    StillBorder{withOpacity(color, 0.2), lineWidth}.paint(painter, card);
    const double width = drawing::boundedLineWidth(lineWidth, card.width(), card.height());
    if (width <= 0)
        return;
    Outlines once;
    Outlines& kept = outlines ? *outlines : once;
    const auto lit = segments(card.width(), card.height(), seconds);
    // Each segment composited on its own, as its stroke would be: where round caps overlap,
    // the stretch is brighter.
    const QTransform device = painter.deviceTransform();
    const bool onPixelGrid = device.type() <= QTransform::TxTranslate &&
                             device.dx() == std::round(device.dx()) &&
                             device.dy() == std::round(device.dy());
    painter.save();
    if (outlines && onPixelGrid && width <= maximumKeptPixelsWidth) {
        for (const Segment& segment : lit) {
            const Outlines::Pixels& pixels = kept.pixels(segment, card, width, color);
            painter.setOpacity(segment.alpha);
            painter.drawImage(pixels.at, pixels.image);
        }
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(card.topLeft());
        painter.setPen(Qt::NoPen);
        for (const Segment& segment : lit) {
            painter.setBrush(withOpacity(color, segment.alpha));
            painter.drawPolygon(kept.outline(segment, card.size(), width), Qt::WindingFill);
        }
    }
    painter.restore();
}

MarqueeBorder::Outlines::Kept& MarqueeBorder::Outlines::kept(const Segment& segment,
                                                             const QRectF& card, double lineWidth)
{
    if (card != m_card || lineWidth != m_lineWidth) {
        m_card = card;
        m_lineWidth = lineWidth;
        m_kept.clear();
    }
    const auto index = std::size_t(std::max(0, segment.index));
    if (index >= m_kept.size())
        m_kept.resize(index + 1);
    return m_kept[index];
}

const QPolygonF& MarqueeBorder::Outlines::outline(const Segment& segment, QSizeF card,
                                                  double lineWidth)
{
    // Kept by the card's size only: the outline is in card coordinates.
    Kept& entry = kept(segment, QRectF(m_card.topLeft(), card), lineWidth);
    if (!entry.outline) {
        QPainterPathStroker stroker(drawing::roundPen(Qt::black, lineWidth));
        QPainterPath line(segment.line.p1());
        line.lineTo(segment.line.p2());
        // Flattened four times finer than Qt's default, as fine as the painter's own stroke.
        const QPolygonF fine =
            stroker.createStroke(line).toFillPolygon(QTransform::fromScale(4, 4));
        entry.outline = QTransform::fromScale(0.25, 0.25).map(fine);
    }
    return *entry.outline;
}

const MarqueeBorder::Outlines::Pixels& MarqueeBorder::Outlines::pixels(const Segment& segment,
                                                                       const QRectF& card,
                                                                       double lineWidth,
                                                                       const QColor& color)
{
    if (color.rgba() != m_color) {
        m_color = color.rgba();
        for (Kept& entry : m_kept)
            entry.pixels.reset();
    }
    Kept& entry = kept(segment, card, lineWidth);
    if (!entry.pixels) {
        const QPolygonF outline =
            this->outline(segment, card.size(), lineWidth).translated(card.topLeft());
        const QRect bounds = outline.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.translate(-bounds.topLeft()); // whole pixels: the same coverage as in place
        painter.drawPolygon(outline, Qt::WindingFill);
        painter.end();
        entry.pixels = Pixels{bounds.topLeft(), std::move(image)};
    }
    return *entry.pixels;
}

double DotsMarqueeBorder::dotSide(double width, double height) const
{
    const double line = drawing::boundedLineWidth(lineWidth, width, height);
    const double range = drawing::bounded(highlightRange, 0, std::numeric_limits<double>::max(), 0);
    return std::max(1.2 * line, std::min(20 * range, 2.5 * line));
}

std::vector<QRectF> DotsMarqueeBorder::dots(double width, double height, double seconds) const
{
    std::vector<QRectF> placed;
    const int count = drawing::boundedDotCount(dotCount);
    const double w = std::max(0.0, width);
    const double h = std::max(0.0, height);
    const double side = dotSide(w, h);
    if (count == 0 || side <= 0)
        return placed;
    const double rotation = fractionalPart(lapFraction(seconds, duration));
    placed.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double s = fractionalPart(double(i) / count + rotation) * 2 * (w + h);
        const QPointF centre = perimeterPoint(s, w, h, side / 2);
        placed.emplace_back(centre.x() - side / 2, centre.y() - side / 2, side, side);
    }
    return placed;
}

void DotsMarqueeBorder::paint(QPainter& painter, const QRectF& card, double seconds) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(card.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QRectF& dot : dots(card.width(), card.height(), seconds))
        painter.drawRect(dot);
    painter.restore();
}

CardBorder cardBorder(bool blinking, BlinkingMode mode, const QColor& color, double lineWidth,
                      double duration, double highlightRange, double dotCount)
{
    if (!blinking)
        return StillBorder{color, lineWidth};
    switch (mode) {
    case BlinkingMode::marquee:
        return MarqueeBorder{color, lineWidth, duration, highlightRange};
    case BlinkingMode::dots:
        return DotsMarqueeBorder{color, lineWidth, duration, highlightRange, dotCount};
    case BlinkingMode::normal:
        break;
    }
    return BlinkingBorder{color, lineWidth, duration};
}

bool isAnimated(const CardBorder& border)
{
    return !std::holds_alternative<StillBorder>(border);
}

double borderLineWidth(const CardBorder& border)
{
    return std::visit([](const auto& b) { return b.lineWidth; }, border);
}

void paintCardBorder(QPainter& painter, const CardBorder& border, const QRectF& card,
                     double seconds, MarqueeBorder::Outlines* outlines)
{
    std::visit(
        [&](const auto& b) {
            using Border = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<Border, StillBorder>)
                b.paint(painter, card);
            else if constexpr (std::is_same_v<Border, MarqueeBorder>)
                b.paint(painter, card, seconds, outlines);
            else
                b.paint(painter, card, seconds);
        },
        border);
}

QRegion changingRegion(const CardBorder& border, const QRectF& card, double seconds)
{
    if (const auto* marquee = std::get_if<MarqueeBorder>(&border))
        return marqueeRegion(*marquee, card, seconds);
    if (const auto* dots = std::get_if<DotsMarqueeBorder>(&border))
        return dotsRegion(*dots, card, seconds);
    if (const auto* blinking = std::get_if<BlinkingBorder>(&border)) {
        const double width =
            drawing::boundedLineWidth(blinking->lineWidth, card.width(), card.height());
        if (width <= 0)
            return {};
        return band(card, width / 2 + antialiasing, width / 2 + antialiasing);
    }
    return {};
}

} // namespace vantrel
