/*
 * Turns left-button presses, moves and releases on a painted band into drag callbacks. The press
 * stores its global point, which also serves as the sign that a drag is under way; moves report
 * that point together with the current one, and the release clears it. Either handler may be
 * empty, as each is tested before its call.
 */
#include "ResizeGrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

ResizeGrip::ResizeGrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resizeGrip"));
    // paintEvent fills the whole widget with opaque black first, which this attribute relies on:
    // without that fill, old pixels would show through the translucent band.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResizeGrip::setHandlers(DragChanged changed, DragEnded ended)
{
    m_changed = std::move(changed);
    m_ended = std::move(ended);
}

void ResizeGrip::paintGrip(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.14f));
    const QRectF capsule(rect.center().x() - 18, rect.center().y() - 1, 36, 2);
    QPainterPath path;
    path.addRoundedRect(capsule, 1, 1);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.72f));
    painter.restore();
}

void ResizeGrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black); // the timeline's ground, under the translucent band
    paintGrip(painter, rect());
}

void ResizeGrip::enterEvent(QEnterEvent*)
{
    setCursor(Qt::SizeVerCursor);
}

void ResizeGrip::leaveEvent(QEvent*)
{
    setCursor(Qt::ArrowCursor);
}

void ResizeGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_start = event->globalPosition();
}

void ResizeGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_start)
        return;
    // Like a drag of minimum distance 1: a press that does not move changes nothing.
    if (event->globalPosition() == *m_start)
        return;
    if (m_changed)
        m_changed(*m_start, event->globalPosition());
}

void ResizeGrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_start || event->button() != Qt::LeftButton)
        return;
    // A click that never moved also ends here, so the end handler can run with no change reported
    // before it.
    m_start.reset();
    if (m_ended)
        m_ended();
}

} // namespace vantrel
