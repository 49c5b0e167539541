#pragma once

#include "shared/Scheduler.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace vantrel {

// A cancellable handle for work scheduled with SerialQueue::asyncAfter. Thread-safe.
class CancelToken {
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// A thread with its own event loop that runs work one item at a time, in order.
// Objects that must live on the queue (sockets, timers) use context() as parent or receiver.
// Destruction stops the thread after the item in progress; queued items that have not started
// are dropped.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const { return m_label; }
    QObject* context() const { return m_context; }
    bool isCurrent() const;

    void async(std::function<void()> work);
    // Runs work on the queue and waits for it; runs it inline when called from the queue itself.
    void sync(const std::function<void()>& work);
    std::shared_ptr<CancelToken> asyncAfter(Scheduler::Duration delay, std::function<void()> work);

private:
    QString m_label;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
};

} // namespace vantrel
