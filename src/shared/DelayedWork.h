#pragma once

#include "shared/Scheduler.h"

#include <functional>
#include <memory>

namespace vantrel {

// A pending piece of work that can be replaced or cancelled: scheduling again cancels the
// earlier run. Cancelled on destruction. Used on the scheduler's thread only.
class DelayedWork {
public:
    explicit DelayedWork(Scheduler& scheduler = Scheduler::system()) : m_scheduler(&scheduler) {}

    void schedule(Scheduler::Duration delay, std::function<void()> work);
    void cancel() { m_task.reset(); }
    bool isPending() const { return m_task && m_task->isActive(); }

private:
    Scheduler* m_scheduler;
    std::unique_ptr<ScheduledTask> m_task;
};

// A repeating timer that can run its work once at once when started (as the show model's ticks
// do). Starting again replaces the earlier timer; stopped on destruction.
class RepeatingTimer {
public:
    explicit RepeatingTimer(Scheduler& scheduler = Scheduler::system()) : m_scheduler(&scheduler) {}

    enum class FirstRun { Immediately, AfterInterval };
    void start(Scheduler::Duration interval, std::function<void()> work,
               FirstRun first = FirstRun::Immediately);
    // As start(), the runs `phase` after those of other timers of the interval (see
    // Scheduler::scheduleWithPhase).
    void startWithPhase(Scheduler::Duration interval, Scheduler::Duration phase,
                        std::function<void()> work, FirstRun first = FirstRun::Immediately);
    void stop() { m_task.reset(); }
    bool isRunning() const { return m_task && m_task->isActive(); }

private:
    Scheduler* m_scheduler;
    std::unique_ptr<ScheduledTask> m_task;
};

} // namespace vantrel
