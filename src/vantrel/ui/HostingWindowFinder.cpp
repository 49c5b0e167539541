/*
 * Watches a view's Show events and hands its top-level window to a callback. Both the constructor
 * and eventFilter() lead to report(), which sets a flag and queues the call.
 */
#include "HostingWindowFinder.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace vantrel {

HostingWindowFinder::HostingWindowFinder(QWidget* view, Callback callback)
    : QObject(view), m_view(view), m_callback(std::move(callback))
{
    m_view->installEventFilter(this);
    // A view that is already visible has had its Show event, so the filter alone could miss it.
    if (m_view->isVisible())
        report(m_view->window());
}

bool HostingWindowFinder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Show)
        report(m_view->window());
    return QObject::eventFilter(watched, event);
}

void HostingWindowFinder::report(QWidget* window)
{
    if (!window || m_hasCalledCallback)
        return;
    m_hasCalledCallback = true;
    // After the current update has finished, as a declarative view would see it.
    QMetaObject::invokeMethod(
        this,
        [this, found = QPointer<QWidget>(window)] {
            // If the window is destroyed before the queued call runs, nothing is reported later
            // either, since the flag is already set.
            if (found && m_callback)
                m_callback(found);
        },
        Qt::QueuedConnection);
}

HostingWindowFinder* onHostingWindow(QWidget* view, HostingWindowFinder::Callback callback)
{
    return new HostingWindowFinder(view, std::move(callback));
}

} // namespace vantrel
