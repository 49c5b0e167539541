/*
 * Sizes and paints a transport button. TransportButton::paintEvent hands its rectangle, spec and
 * enabled state to paintTransportButton, which takes its font sizes from transportLabelMetrics and
 * stacks the symbol above the title around the centre. Both free functions work without a widget,
 * so the look depends only on their arguments and the painter.
 */
#include "TransportButton.h"

#include "ui/FontSize.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace vantrel {
namespace {

// The scales are fractions of the button's shorter side.
constexpr double symbolScale = 0.36;
constexpr double titleScale = 0.18;
constexpr double minimumTitlePoints = 14;
constexpr double minimumTitleShrink = 0.6;
constexpr double disabledFillOpacity = 0.35;
constexpr double disabledInkOpacity = 0.55;

// The glyph of a symbol font fills about this much of its point size.
constexpr double symbolInkHeight = 0.8;

} // namespace

TransportLabelMetrics transportLabelMetrics(const QSizeF& size, const QString& upperTitle)
{
    // A 200 × 150 button has side 150, which gives a symbol of 54 points, a spacing of 7.5 and a
    // title of 27 points.
    const double side = std::max(0.0, std::min(size.width(), size.height()));
    TransportLabelMetrics metrics;
    metrics.symbolPoints = symbolScale * side;
    metrics.spacing = std::max(0.05 * side, 4.0);
    metrics.titlePoints = std::max(titleScale * side, minimumTitlePoints);

    metrics.titleFont = systemFont(metrics.titlePoints, QFont::Bold);
    const double width = QFontMetricsF(metrics.titleFont).horizontalAdvance(upperTitle);
    // A title 250 wide in a button 200 wide shrinks to 0.8. At the floor of 0.6 it may still be
    // too wide, and the painting code then elides it. The test for a positive width keeps an empty
    // title out of the division.
    if (width > size.width() && width > 0) {
        const double shrink = std::max(minimumTitleShrink, size.width() / width);
        metrics.titleFont = systemFont(metrics.titlePoints * shrink, QFont::Bold);
    }
    return metrics;
}

void paintTransportButton(QPainter& painter, const QRectF& rect, const TransportButtonSpec& spec,
                          bool enabled)
{
    painter.save();
    QColor fill = spec.color;
    fill.setAlphaF(enabled ? 1.0f : float(disabledFillOpacity));
    painter.fillRect(rect, fill);

    const QString title = spec.title.toUpper();
    const TransportLabelMetrics metrics = transportLabelMetrics(rect.size(), title);
    QColor ink = Qt::white;
    ink.setAlphaF(enabled ? 1.0f : float(disabledInkOpacity));

    const QFontMetricsF titleMetrics(metrics.titleFont);
    const double symbolHeight = metrics.symbolPoints * symbolInkHeight;
    // Uses the symbol's full point size rather than its ink height, and the title's height after
    // shrinking.
    const double stackHeight = metrics.symbolPoints + metrics.spacing + titleMetrics.height();
    double top = rect.center().y() - stackHeight / 2;

    // Twice as wide as high: the symbol keeps its own shape, centred in the box.
    const QSizeF symbolSize(2 * symbolHeight, symbolHeight);
    // The pixmap is rendered at the device's pixel ratio to stay sharp on dense screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = symbolPixmap(spec.symbol, symbolSize.toSize(), ink, ratio);
    if (!symbol.isNull()) {
        // The size in logical units; the raw pixel size would put the symbol off centre at a ratio
        // above 1.
        const QSizeF drawn = symbol.deviceIndependentSize();
        const QPointF corner(rect.center().x() - drawn.width() / 2,
                             top + (metrics.symbolPoints - drawn.height()) / 2);
        painter.drawPixmap(corner, symbol);
    }
    // Advances even when there is no pixmap, so the title keeps its place.
    top += metrics.symbolPoints + metrics.spacing;

    const QString shown = titleMetrics.elidedText(title, Qt::ElideRight, rect.width());
    painter.setFont(metrics.titleFont);
    painter.setPen(ink);
    painter.drawText(QRectF(rect.left(), top, rect.width(), titleMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

// Keeps a reference to `spec`, which must outlive the button; TransportView passes entries of the
// static table. The text set here is not what paintEvent draws, and the accessible name keeps the
// title's own case.
TransportButton::TransportButton(const TransportButtonSpec& spec, QWidget* parent)
    : QAbstractButton(parent)
    , m_spec(spec)
{
    setFocusPolicy(Qt::NoFocus);
    setText(spec.title.toUpper());
    setAccessibleName(spec.title);
}

QSize TransportButton::sizeHint() const
{
    return {120, 100};
}

void TransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTransportButton(painter, QRectF(rect()), m_spec, isEnabled());
}

} // namespace vantrel
