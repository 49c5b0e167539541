/*
 * Paints the button by hand: a flat fill, then the symbol and the title centred as one group, with
 * the enabled state choosing both fill and ink.
 */
#include "MicPlotExportButton.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vantrel {
namespace {

constexpr QSize symbolSize(18, 18);
constexpr double symbolGap = 6;

} // namespace

MicPlotExportButton::MicPlotExportButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setText(QStringLiteral("导出"));
    setToolTip(QStringLiteral("导出黑底 PDF"));
    setFixedSize(fixedSize);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFont(systemFont(14, QFont::DemiBold));
}

void MicPlotExportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = standardColor(StandardColor::Yellow);
    QColor ink = Qt::black;
    if (!isEnabled()) {
        fill = QColor(255, 255, 255);
        fill.setAlphaF(0.12f);
        ink = QColor(255, 255, 255);
        ink.setAlphaF(0.35f);
    }
    painter.fillRect(rect(), fill);

    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    // Half of what the group leaves free: a title 28 wide gives (100 − (18 + 6 + 28)) / 2 = 24.
    const double left = (width() - (symbolSize.width() + symbolGap + textWidth)) / 2;
    const QPixmap symbol =
        symbolPixmap(QStringLiteral("square.and.arrow.up"), symbolSize, ink, devicePixelRatioF());
    painter.drawPixmap(QPointF(left, (height() - symbolSize.height()) / 2.0), symbol);
    painter.setPen(ink);
    // One unit wider than measured, so rounding does not clip the last character.
    painter.drawText(QRectF(left + symbolSize.width() + symbolGap, 0, textWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace vantrel
