#pragma once

#include "shared/Subscription.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// Named notifications within the process. Observers run synchronously on the posting thread,
// in the order they were added; a view that reacts must hop to the main thread itself.
// Thread-safe; an observer may add or remove observers while it runs.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Subscription addObserver(const QString& name, Handler handler);
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Observer {
        QString name;
        Handler handler;
        std::atomic<bool> active{true};
    };

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
};

} // namespace vantrel
