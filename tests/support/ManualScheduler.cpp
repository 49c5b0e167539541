/*
 * Runs scheduled work in due order while advance() moves a manual clock. schedule() shares each
 * entry with a Task that holds it weakly; cancelling or destroying the Task marks the entry
 * inactive, and advance() erases it later. Work scheduled by running work joins the same advance()
 * if due by its target.
 */
#include "ManualScheduler.h"

#include <algorithm>

namespace vantrel::test {

class ManualScheduler::Task final : public ScheduledTask {
public:
    explicit Task(std::weak_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Task() override { cancel(); }
    void cancel() override
    {
        if (auto entry = m_entry.lock())
            entry->active = false;
    }
    bool isActive() const override
    {
        auto entry = m_entry.lock();
        return entry && entry->active;
    }

private:
    std::weak_ptr<Entry> m_entry;
};

std::unique_ptr<ScheduledTask> ManualScheduler::schedule(Duration delay, std::function<void()> work,
                                                         Duration repeat)
{
    auto entry = std::make_shared<Entry>();
    entry->due = m_clock.now() + std::max(delay, Duration::zero());
    entry->repeat = repeat;
    entry->order = m_nextOrder++;
    entry->work = std::move(work);
    m_entries.push_back(entry);
    return std::make_unique<Task>(entry);
}

void ManualScheduler::advance(Duration step)
{
    const auto target = m_clock.now() + step;
    for (;;) {
        std::erase_if(m_entries, [](const auto& e) { return !e->active; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        auto entry = *next; // keep alive while it runs
        if (entry->due > m_clock.now())
            m_clock.advance(entry->due - m_clock.now());
        // Re-armed before the work runs, so the work can still cancel it, and from its due time:
        // delay 0, repeat 10, advance(25) runs at 0, 10 and 20.
        if (entry->repeat > Duration::zero()) {
            entry->due += entry->repeat;
            // A fresh order puts it behind work already waiting for that time.
            entry->order = m_nextOrder++;
        } else {
            entry->active = false;
        }
        auto work = entry->work; // the work may cancel its own task
        work();
    }
    // Work that itself calls advance() may have passed the target.
    if (target > m_clock.now())
        m_clock.advance(target - m_clock.now());
}

std::size_t ManualScheduler::pendingCount() const
{
    // Cancelled entries can linger until the next advance().
    return std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->active; });
}

} // namespace vantrel::test
