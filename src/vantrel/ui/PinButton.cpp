/*
 * Draws a tool button's icon and tooltip from m_pinned and the palette. updateLook() makes both
 * anew; it runs at construction, when the pinned state changes and when the palette does.
 */
#include "PinButton.h"

#include "Symbols.h"

#include "shared/Colors.h"

#include <QEvent>
#include <QIcon>

namespace vantrel {
namespace {

constexpr QSize buttonSize(36, 22);
constexpr QSize symbolSize(15, 15);

} // namespace

PinButton::PinButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("pinButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(buttonSize);
    setIconSize(symbolSize);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    updateLook();
}

void PinButton::setPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    m_pinned = pinned;
    updateLook();
}

QSize PinButton::sizeHint() const
{
    return buttonSize;
}

void PinButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The colour is baked into the icon's pixmaps, so a new palette needs new ones.
    if (event->type() == QEvent::PaletteChange)
        updateLook();
}

void PinButton::updateLook()
{
    QColor color = standardColor(StandardColor::Yellow);
    if (!m_pinned) {
        // The platform's secondary label colour: the text colour, partly transparent.
        color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.55f);
    }
    const QString symbol = m_pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin");
    QIcon icon;
    // The 15 × 15 symbol is drawn at 15 and at 30 pixels, so the icon stays sharp on a screen with
    // a scale of 2.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(symbolPixmap(symbol, symbolSize, color, ratio));
    setIcon(icon);
    setToolTip(m_pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶窗口"));
}

} // namespace vantrel
