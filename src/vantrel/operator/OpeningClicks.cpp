/*
 * Filters the mouse events of a new editor and of the widget whose click opened it, swallowing
 * presses for as long as they continue that click. One object watches both widgets, so they share
 * the last press and its position; once a press comes too late or too far away, the filter lets
 * everything through for good.
 */
#include "operator/OpeningClicks.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <cmath>
#include <utility>

namespace vantrel {

void OpeningClicks::follow(const QMouseEvent& press, QWidget* clicked, QWidget* editor)
{
    auto* clicks = new OpeningClicks(press, editor);
    editor->installEventFilter(clicks);
    clicked->installEventFilter(clicks);
}

OpeningClicks::OpeningClicks(const QMouseEvent& press, QWidget* editor)
    : QObject(editor)
    , m_lastPress(press.timestamp())
    , m_lastPosition(press.globalPosition())
{
}

bool OpeningClicks::eventFilter(QObject*, QEvent* event)
{
    if (m_ended)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Qt sends the second press of a double-click twice: as a press, then as a double-click.
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const QStyleHints* hints = QGuiApplication::styleHints();
        const QPointF moved = mouse->globalPosition() - m_lastPosition;
        // Time runs from the last press, not the first: with an interval of 400 ms and a press at
        // 1000, one at 1350 follows and one at 1450 ends the run. The first comparison keeps the
        // unsigned subtraction from wrapping.
        const bool follows =
            mouse->timestamp() >= m_lastPress &&
            mouse->timestamp() - m_lastPress <= quint64(hints->mouseDoubleClickInterval()) &&
            std::hypot(moved.x(), moved.y()) <= hints->mouseDoubleClickDistance();
        if (!follows) {
            m_ended = true;
            return false;
        }
        m_lastPress = mouse->timestamp();
        m_lastPosition = mouse->globalPosition();
        m_pressed = true;
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The opening click's own release passes, since no press is held yet.
        return std::exchange(m_pressed, false);
    case QEvent::MouseMove:
        return m_pressed;
    default:
        return false;
    }
}

} // namespace vantrel
