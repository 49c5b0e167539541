/*
 * Keeps the observers of all names in one list behind a mutex. Posting copies the matching ones
 * under the lock and calls them after releasing it, so a handler can add, remove or post without
 * deadlocking.
 */
#include "NotificationCenter.h"

#include <algorithm>

namespace vantrel {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

Subscription NotificationCenter::addObserver(const QString& name, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(m_mutex);
        m_observers.push_back(observer);
    }
    std::weak_ptr<Observer> weak = observer;
    return Subscription([this, weak] {
        auto strong = weak.lock();
        if (!strong)
            return;
        // Cleared before the erase, so a post that has already copied this observer skips it if
        // its turn has not come.
        strong->active = false;
        std::lock_guard lock(m_mutex);
        std::erase(m_observers, strong);
    });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& observer : m_observers)
            if (observer->name == name)
                matching.push_back(observer);
    }
    const Notification notification{name, userInfo};
    for (const auto& observer : matching)
        if (observer->active)
            observer->handler(notification);
}

} // namespace vantrel
