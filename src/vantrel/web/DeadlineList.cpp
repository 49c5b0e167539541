#include "DeadlineList.h"

namespace vantrel {

DeadlineList::DeadlineList(Scheduler& scheduler)
    : m_scheduler(scheduler)
    , m_timer(scheduler)
{
}

void DeadlineList::set(Entry& entry, Clock::TimePoint at, Client* client)
{
    if (entry.m_set)
        m_deadlines.erase(entry.m_at);
    entry.m_at = m_deadlines.emplace(at, std::pair{client, &entry});
    entry.m_set = true;
    arm();
}

void DeadlineList::clear(Entry& entry)
{
    if (!entry.m_set)
        return;
    m_deadlines.erase(entry.m_at);
    entry.m_set = false;
    // The timer stays as it is: running early for a deadline gone costs one idle run.
}

// Sets the timer for the earliest deadline unless it runs no later already. The delay is rounded
// up to whole milliseconds, the timers' unit, so the timer never runs before the deadline.
void DeadlineList::arm()
{
    if (m_deadlines.empty())
        return;
    const Clock::TimePoint earliest = m_deadlines.begin()->first;
    if (m_timer.isPending() && m_armedAt <= earliest)
        return;
    const auto delay = std::max<Scheduler::Duration>(Scheduler::Duration::zero(),
                                                     earliest - m_scheduler.clock().now());
    const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(delay);
    m_armedAt = earliest;
    m_timer.schedule(rounded, [this] { fire(); });
}

void DeadlineList::fire()
{
    const Clock::TimePoint now = m_scheduler.clock().now();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const auto [client, entry] = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        entry->m_set = false;
        client->deadlinePassed(); // may set or clear any entry, this one included
    }
    arm();
}

} // namespace vantrel
