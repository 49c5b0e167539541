#include "MainThreadInbox.h"

#include <QMetaObject>

namespace vantrel {

MainThreadInbox::MainThreadInbox() = default;

MainThreadInbox::~MainThreadInbox() = default;

void MainThreadInbox::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(work));
        if (m_eventPosted)
            return; // the drain on its way runs this too
        m_eventPosted = true;
    }
    postDrain();
}

void MainThreadInbox::postDrain()
{
    QMetaObject::invokeMethod(
        &m_context, [this] { drain(); }, Qt::QueuedConnection);
}

void MainThreadInbox::drain()
{
    // What was waiting when the drain began; work handed over while it runs (also by the work
    // itself) waits for the next turn, as a posted event would.
    std::size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        count = m_waiting.size();
    }
    const std::weak_ptr<int> alive = m_alive;
    for (; count > 0; --count) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            work = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        work();
        if (alive.expired())
            return; // the work destroyed the inbox
    }
    {
        std::lock_guard lock(m_mutex);
        m_eventPosted = !m_waiting.empty();
        if (!m_eventPosted)
            return;
    }
    postDrain();
}

} // namespace vantrel
