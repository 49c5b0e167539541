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

// The edge of a w × h card (top, right, bottom, left) whose line, inset by k, lies nearest the
// segment's middle: a corner segment joins one of its two edges.
int nearestEdge(const MarqueeBorder::Segment& segment, double w, double h, double k)
{
    const QPointF middle = segment.line.center();
    const double distances[4] = {std::abs(middle.y() - k), std::abs(w - k - middle.x()),
                                 std::abs(h - k - middle.y()), std::abs(middle.x() - k)};
    return int(std::min_element(std::begin(distances), std::end(distances)) -
               std::begin(distances));
}

// The lit segments, one covering rectangle per edge of the card.
QRegion marqueeRegion(const MarqueeBorder& marquee, const QRectF& card, double seconds,
                      MarqueeBorder::Outlines* outlines)
{
    const double width = drawing::boundedLineWidth(marquee.lineWidth, card.width(), card.height());
    if (width <= 0)
        return {};
    const double w = card.width();
    const double h = card.height();
    std::vector<MarqueeBorder::Segment> computed;
    const std::vector<MarqueeBorder::Segment>& lit =
        outlines ? outlines->segments(marquee, card.size(), seconds)
                 : (computed = marquee.segments(w, h, seconds));
    QRectF edges[4];
    for (const MarqueeBorder::Segment& segment : lit) {
        const int edge = nearestEdge(segment, w, h, width / 2);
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

// Qt's premultiplied multiply of the four channels of `x` by a / 255, rounded as its raster
// engine rounds, so that a canvas composited here matches one the painter composites.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// A patch laid over `canvas` (premultiplied ARGB32) with its top-left at `at`, at the opacity,
// as QPainter::drawImage lays an image with that opacity set.
void composite(QImage& canvas, const MarqueeBorder::Outlines::Patch& patch, QPoint at,
               double opacity)
{
    const auto alpha = quint32((qRound(opacity * 256) * 255) >> 8);
    if (alpha == 0)
        return;
    const QRect target = QRect(at, patch.size).intersected(canvas.rect());
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const quint32* from = patch.pixels + std::size_t(y - at.y()) * patch.size.width();
        auto* to = reinterpret_cast<quint32*>(canvas.scanLine(y));
        for (int x = target.left(); x <= target.right(); ++x) {
            const quint32 lit = byteMul(from[x - at.x()], alpha);
            to[x] = lit + byteMul(to[x], 255 - (lit >> 24));
        }
    }
}

// `source` of `image` drawn with its top-left at `at`, in bands of at most 64 rows: Qt's raster
// engine splits a blend of more rows (about 96) across worker threads, and for a few thousand
// pixels waking them costs far more than the blend.
void drawImageInBands(QPainter& painter, QPoint at, const QImage& image, const QRect& source)
{
    constexpr int bandRows = 64;
    for (int top = 0; top < source.height(); top += bandRows) {
        const int rows = std::min(bandRows, source.height() - top);
        painter.drawImage(at + QPoint(0, top), image,
                          QRect(source.left(), source.top() + top, source.width(), rows));
    }
}

// The lit segments of one edge, in order, composited on a canvas of their own, and that laid
// over the card in one go: what laying each over the card in turn gives, up to rounding.
void paintLitRun(QPainter& painter, MarqueeBorder::Outlines& kept,
                 const MarqueeBorder::Segment* first, const MarqueeBorder::Segment* last,
                 const QRectF& card, double width, const QColor& color)
{
    QRect bounds;
    for (const auto* segment = first; segment != last; ++segment) {
        const auto patch = kept.patch(*segment, card, width, color);
        bounds |= QRect(patch.at, patch.size);
    }
    if (bounds.isEmpty())
        return;
    QImage& canvas = kept.canvas(bounds.size());
    for (int y = 0; y < bounds.height(); ++y)
        std::fill_n(reinterpret_cast<quint32*>(canvas.scanLine(y)), bounds.width(), 0u);
    // Every patch is kept by now: the buffer holding them no longer moves.
    for (const auto* segment = first; segment != last; ++segment) {
        const auto patch = kept.patch(*segment, card, width, color);
        composite(canvas, patch, patch.at - bounds.topLeft(), segment->alpha);
    }
    drawImageInBands(painter, bounds.topLeft(), canvas, QRect(QPoint(0, 0), bounds.size()));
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
    lit.reserve(std::size_t(std::max(0, ranges[0].second - ranges[0].first + 1) +
                            std::max(0, ranges[1].second - ranges[1].first + 1)));
    for (const auto& [from, to] : ranges)
        for (int i = from; i <= to; ++i)
            consider(i);
    return lit;
}

void MarqueeBorder::paint(QPainter& painter, const QRectF& card, double seconds,
                          Outlines* outlines) const
{
    const double width = drawing::boundedLineWidth(lineWidth, card.width(), card.height());
    if (width <= 0)
        return;
    Outlines once;
    Outlines& kept = outlines ? *outlines : once;
    // Each segment composited on its own, as its stroke would be: where round caps overlap,
    // the stretch is brighter.
    const QTransform device = painter.deviceTransform();
    const bool onPixelGrid = device.type() <= QTransform::TxTranslate &&
                             device.dx() == std::round(device.dx()) &&
                             device.dy() == std::round(device.dy());
    if (outlines && onPixelGrid && width <= maximumKeptPixelsWidth) {
        // The stretch as one drawing group: the segments of each edge composited off the card,
        // then laid over it, a few images a frame rather than a few hundred.
        for (const Outlines::Pixels& strip :
             kept.outlineStrips(card, width, withOpacity(color, 0.2)))
            drawImageInBands(painter, strip.at, strip.image, strip.image.rect());
        const std::vector<Segment>& lit = kept.segments(*this, card.size(), seconds);
        for (std::size_t first = 0; first < lit.size();) {
            const int edge = nearestEdge(lit[first], card.width(), card.height(), width / 2);
            std::size_t last = first + 1;
            while (last < lit.size() &&
                   nearestEdge(lit[last], card.width(), card.height(), width / 2) == edge)
                ++last;
            paintLitRun(painter, kept, lit.data() + first, lit.data() + last, card, width, color);
            first = last;
        }
        return;
    }
    StillBorder{withOpacity(color, 0.2), lineWidth}.paint(painter, card);
    const auto lit = segments(card.width(), card.height(), seconds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(card.topLeft());
    painter.setPen(Qt::NoPen);
    for (const Segment& segment : lit) {
        painter.setBrush(withOpacity(color, segment.alpha));
        painter.drawPolygon(kept.outline(segment, card.size(), width), Qt::WindingFill);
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
        m_patchPixels.clear();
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

MarqueeBorder::Outlines::Patch MarqueeBorder::Outlines::patch(const Segment& segment,
                                                              const QRectF& card, double lineWidth,
                                                              const QColor& color)
{
    if (color.rgba() != m_color) {
        m_color = color.rgba();
        for (Kept& entry : m_kept)
            entry.patch.reset();
        m_patchPixels.clear();
    }
    Kept& entry = kept(segment, card, lineWidth);
    if (!entry.patch) {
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
        // Kept without the transparent rows and columns round it.
        QRect touched;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (row[x] != 0)
                    touched |= QRect(x, y, 1, 1);
        }
        Placed placed{bounds.topLeft() + touched.topLeft(), touched.size(), m_patchPixels.size()};
        for (int y = touched.top(); y <= touched.bottom(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            m_patchPixels.insert(m_patchPixels.end(), row + touched.left(),
                                 row + touched.left() + touched.width());
        }
        entry.patch = placed;
    }
    return {entry.patch->at, entry.patch->size, m_patchPixels.data() + entry.patch->offset};
}

const std::vector<MarqueeBorder::Outlines::Pixels>&
MarqueeBorder::Outlines::outlineStrips(const QRectF& card, double lineWidth, const QColor& color)
{
    if (m_strips && m_strips->card == card && m_strips->lineWidth == lineWidth &&
        m_strips->color == color.rgba())
        return m_strips->strips;
    m_strips = Strips{card, lineWidth, color.rgba(), {}};
    // The outline stroked once on an image of its whole box, then cut into strips that leave
    // out the untouched pixels inside it.
    const QRect box = grown(card, lineWidth / 2 + antialiasing);
    if (box.isEmpty())
        return m_strips->strips;
    QImage whole(box.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        painter.translate(-box.topLeft()); // whole pixels: the same coverage as in place
        StillBorder{color, lineWidth}.paint(painter, card);
    }
    const QRegion touched = band(card, lineWidth / 2 + antialiasing, lineWidth / 2 + antialiasing);
    const QRect inner = QRegion(box).subtracted(touched).boundingRect();
    std::vector<QRect> strips;
    if (inner.isEmpty()) {
        strips.push_back(box);
    } else {
        strips = {
            QRect(QPoint(box.left(), box.top()), QPoint(box.right(), inner.top() - 1)),
            QRect(QPoint(box.left(), inner.bottom() + 1), QPoint(box.right(), box.bottom())),
            QRect(QPoint(box.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
            QRect(QPoint(inner.right() + 1, inner.top()), QPoint(box.right(), inner.bottom()))};
    }
    for (const QRect& strip : strips)
        if (!strip.isEmpty())
            m_strips->strips.push_back(
                {strip.topLeft(), whole.copy(strip.translated(-box.topLeft()))});
    return m_strips->strips;
}

const std::vector<MarqueeBorder::Segment>&
MarqueeBorder::Outlines::segments(const MarqueeBorder& marquee, QSizeF card, double seconds)
{
    if (!m_lit || !(m_lit->marquee == marquee) || m_lit->card != card || m_lit->seconds != seconds)
        m_lit = Lit{marquee, card, seconds, marquee.segments(card.width(), card.height(), seconds)};
    return m_lit->segments;
}

QImage& MarqueeBorder::Outlines::canvas(QSize size)
{
    if (m_canvas.width() < size.width() || m_canvas.height() < size.height())
        m_canvas = QImage(size.expandedTo(m_canvas.size()), QImage::Format_ARGB32_Premultiplied);
    return m_canvas;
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

QRegion changingRegion(const CardBorder& border, const QRectF& card, double seconds,
                       MarqueeBorder::Outlines* outlines)
{
    if (const auto* marquee = std::get_if<MarqueeBorder>(&border))
        return marqueeRegion(*marquee, card, seconds, outlines);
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
