/*
 * Turns a window's close events into calls of m_onClose through an event filter, which passes each
 * event on so that closing proceeds.
 */
#include "MarkerWindowDelegate.h"

#include <QEvent>
#include <QWidget>

namespace vantrel {

MarkerWindowDelegate::MarkerWindowDelegate(QWidget* window, std::function<void()> onClose)
    : m_onClose(std::move(onClose))
{
    setWindow(window);
}

void MarkerWindowDelegate::setWindow(QWidget* window)
{
    // m_window turns null when its window is destroyed, and then there is no filter to remove.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

void MarkerWindowDelegate::windowWillClose()
{
    if (m_onClose)
        m_onClose();
}

bool MarkerWindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel
