/*
 * Paints a flat button of fixed size: a fill, a darker veil while pressed, and a white symbol and
 * title centred as one group. The fill can change at run time and repaints only when it differs.
 */
#include "operator/MarkerToolbarButton.h"

#include "ui/FontSize.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vantrel {
namespace {

constexpr QSize symbolSize(18, 18);
constexpr double symbolGap = 4;

} // namespace

MarkerToolbarButton::MarkerToolbarButton(const QString& symbol, const QString& title,
                                         QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setFixedSize(fixedSize);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFont(systemFont(14, QFont::DemiBold));
}

void MarkerToolbarButton::setFill(const QColor& fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void MarkerToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_fill);
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 50));

    const QColor ink = Qt::white;
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    // A button 100 wide with a title of 38 has a group of 18 + 4 + 38 = 60, which starts at 20.
    const double left = (width() - (symbolSize.width() + symbolGap + textWidth)) / 2;
    painter.drawPixmap(QPointF(left, (height() - symbolSize.height()) / 2.0),
                       symbolPixmap(m_symbol, symbolSize, ink, devicePixelRatioF()));
    painter.setPen(ink);
    // The spare pixel keeps rounding from clipping the last letter.
    painter.drawText(QRectF(left + symbolSize.width() + symbolGap, 0, textWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace vantrel
