/*
 * Runs work on a dedicated thread by posting it to a QObject that lives there, so that thread's
 * event loop sets the order. async, sync and asyncAfter all go through this one context object.
 */
#include "SerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace vantrel {

SerialQueue::SerialQueue(const QString& label) : m_label(label), m_thread(new QThread)
{
    m_thread->setObjectName(label);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    m_thread->quit();
    m_thread->wait();
    // The context deletes itself through deleteLater when the thread finishes; the deferred
    // delete runs in QThread's cleanup. Delete it here if that did not happen yet.
    delete m_thread;
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

void SerialQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& work)
{
    // A blocking queued call from the queue's own thread would wait for itself forever, so the
    // work runs inline here, ahead of items already queued.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

std::shared_ptr<CancelToken> SerialQueue::asyncAfter(Scheduler::Duration delay,
                                                     std::function<void()> work)
{
    auto token = std::make_shared<CancelToken>();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    // The delay starts when this item runs on the queue, so work queued ahead adds to it. The
    // token is checked as the timer fires; cancelling after that does not stop the work.
    async([this, token, ms, work = std::move(work)]() mutable {
        QTimer::singleShot(std::max<long long>(ms, 0), Qt::PreciseTimer, m_context,
                           [token, work = std::move(work)] {
                               if (!token->isCancelled())
                                   work();
                           });
    });
    return token;
}

} // namespace vantrel
