/*
 * Draws flat text buttons and ties two of them to the model. The base button skips a look or label
 * that is unchanged, and otherwise repaints, asking for a new layout as well when the label
 * changes. The two derived buttons pass a press to the model and take their appearance from it in
 * refresh(), so a new state shows only once that is called.
 */
#include "TopBarButtons.h"

#include "ConnectionBlinkDot.h"

#include "show/OSCManager.h"

#include "ui/FontSize.h"

#include "shared/Colors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vantrel {
namespace {

QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

const BarButton::Look plainLook{whiteAt(0.9), whiteAt(0.08), whiteAt(0.45)};
// The window's own black: the buttons' ground, under their fill.
const QColor windowGround = Qt::black;

} // namespace

constexpr int paddingX = 12;
constexpr int paddingY = 6;
constexpr int markSpacing = 6;

BarButton::BarButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(systemFont(13, QFont::DemiBold));
    // Opaque: the PLAYING CUE title, cut in a narrow window, passes under the buttons instead
    // of showing through their see-through fill (and the blinking dot repaints only the button).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setLook(plainLook);
}

void BarButton::setLook(const Look& look)
{
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void BarButton::setLabel(const QString& label)
{
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

// The mark has to be a child of this button, since resizeEvent moves it in the button's own
// coordinates. Code that later shows or hides it must call updateGeometry(), because the size hint
// depends on it.
void BarButton::setLeadingMark(QWidget* mark)
{
    m_mark = mark;
    updateGeometry();
}

QSize BarButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * paddingX;
    int height = metrics.height();
    // isHidden() and not isVisible(), which is also false while the window is not yet shown and
    // would leave the mark out of the size. A text 70 wide with a mark 8 wide gives 70 + 24 + 8 +
    // 6 = 108.
    if (m_mark && !m_mark->isHidden()) {
        width += m_mark->width() + markSpacing;
        height = std::max(height, m_mark->height());
    }
    return {width, height + 2 * paddingY};
}

QRect BarButton::textRect() const
{
    // Must leave the same room as sizeHint(), or the text would be cut or sit off its padding.
    QRect area = rect().adjusted(paddingX, paddingY, -paddingX, -paddingY);
    if (m_mark && !m_mark->isHidden())
        area.setLeft(area.left() + m_mark->width() + markSpacing);
    return area;
}

void BarButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Moved even while hidden, so the mark is in place when it appears.
    if (m_mark)
        m_mark->move(paddingX, (height() - m_mark->height()) / 2);
}

void BarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowGround);
    painter.fillRect(rect(), m_look.fill);
    painter.setPen(QPen(m_look.outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(m_look.text);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

ConnectButton::ConnectButton(OSCManager& model, QWidget* parent)
    : BarButton(parent)
    , m_model(model)
    , m_dot(new ConnectionBlinkDot(model.scheduler(), this))
{
    setObjectName(QStringLiteral("connectButton"));
    setLeadingMark(m_dot);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Asks the model at the moment of the press, since the label is only as recent as the last
        // refresh().
        if (!m_model.isConnected())
            m_model.reconnect();
    });
    refresh();
}

void ConnectButton::refresh()
{
    const bool connected = m_model.isConnected();
    // True just when the dot is wrong: hidden while connected, or not hidden while disconnected.
    if (m_dot->isHidden() == connected) {
        m_dot->setVisible(connected);
        updateGeometry();
    }
    setLabel(connected ? QStringLiteral("CONNECTED") : QStringLiteral("CONNECT"));
    setToolTip(connected ? QStringLiteral("已连接 QLab") : QStringLiteral("连接 QLab"));
}

ShowModeButton::ShowModeButton(OSCManager& model, QWidget* parent)
    : BarButton(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("showModeButton"));
    setLabel(QStringLiteral("SHOW"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The target comes from the last refresh(), so two presses before the next one ask for the
        // same mode twice.
        m_model.setShowMode(m_performance ? ShowMode::rehearsal : ShowMode::performance);
    });
    refresh();
}

void ShowModeButton::refresh()
{
    m_performance = m_model.showMode() == ShowMode::performance;
    const QColor yellow = standardColor(StandardColor::Yellow);
    setLook(m_performance ? Look{Qt::black, yellow, yellow} : plainLook);
    setToolTip(m_performance ? QStringLiteral("演出模式，点击切回排练")
                             : QStringLiteral("排练模式，点击进入演出"));
}

} // namespace vantrel
