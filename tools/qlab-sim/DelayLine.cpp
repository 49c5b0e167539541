/*
 * Holds posted work in a queue with due times; one thread, started by the constructor, sleeps
 * until the front item is due, then runs it with the mutex released.
 */
#include "DelayLine.h"

namespace vantrel::qlabsim {

DelayLine::DelayLine(std::chrono::nanoseconds delay)
    : m_delay(delay)
    , m_thread([this] { run(); })
{
}

DelayLine::~DelayLine()
{
    stop();
}

void DelayLine::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_waiting.emplace_back(std::chrono::steady_clock::now() + m_delay, std::move(work));
    }
    m_wake.notify_one();
}

void DelayLine::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_wake.notify_one();
    // A second stop(), as when the destructor follows an explicit one, finds nothing left to join.
    if (m_thread.joinable())
        m_thread.join();
}

void DelayLine::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_waiting.empty()) {
            m_wake.wait(lock);
            continue;
        }
        // Every item waits as long, so the first posted is the first due.
        const auto due = m_waiting.front().first;
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        std::function<void()> work = std::move(m_waiting.front().second);
        m_waiting.pop_front();
        // Unlocked while the work runs, so post() never waits for it and the work may itself post.
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace vantrel::qlabsim
