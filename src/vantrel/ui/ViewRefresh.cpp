#include "ViewRefresh.h"

#include "shared/ObservableObject.h"

#include <QMetaObject>

namespace vantrel {

ViewRefresh::ViewRefresh(QObject* view, std::function<void()> refresh)
    : QObject(view), m_refresh(std::move(refresh))
{
}

void ViewRefresh::observe(ObservableObject& object)
{
    connect(&object, &ObservableObject::objectWillChange, this, &ViewRefresh::schedule);
}

void ViewRefresh::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending)
                refreshNow();
        },
        Qt::QueuedConnection);
}

void ViewRefresh::refreshNow()
{
    m_pending = false;
    m_refresh();
}

} // namespace vantrel
