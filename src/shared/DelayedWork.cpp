/*
 * Each start drops the held task before asking the scheduler for its replacement, so one object
 * has at most one task.
 */
#include "DelayedWork.h"

namespace vantrel {

void DelayedWork::schedule(Scheduler::Duration delay, std::function<void()> work)
{
    m_task.reset();
    m_task = m_scheduler->schedule(delay, std::move(work));
}

void RepeatingTimer::start(Scheduler::Duration interval, std::function<void()> work,
                           FirstRun first)
{
    startWithPhase(interval, Scheduler::Duration::zero(), std::move(work), first);
}

void RepeatingTimer::startWithPhase(Scheduler::Duration interval, Scheduler::Duration phase,
                                    std::function<void()> work, FirstRun first)
{
    m_task.reset();
    m_task = m_scheduler->scheduleWithPhase(interval, work, interval, phase);
    // The timer is already held here, so a stop() from within this first run ends it.
    if (first == FirstRun::Immediately)
        work();
}

} // namespace vantrel
