#pragma once

#include "shared/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vantrel {

// One pending run of work on a scheduler. Destroying the handle cancels the work.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Runs work later on the thread that owns the scheduler. Injected wherever behaviour depends on
// time, so tests drive it with ManualScheduler instead of waiting.
class Scheduler {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;
    virtual const Clock& clock() const = 0;

    // Runs work once after delay, then every `repeat` when repeat is positive.
    [[nodiscard]] virtual std::unique_ptr<ScheduledTask>
    schedule(Duration delay, std::function<void()> work, Duration repeat = Duration::zero()) = 0;
    // As schedule(), with the repeats `phase` after those of other work of the same interval
    // where the scheduler lines repeating work up (SystemScheduler); elsewhere as schedule().
    [[nodiscard]] virtual std::unique_ptr<ScheduledTask>
    scheduleWithPhase(Duration delay, std::function<void()> work, Duration repeat, Duration phase)
    {
        (void)phase;
        return schedule(delay, std::move(work), repeat);
    }

    // Real timers on the calling thread's event loop (Qt timers also fire in menus and modal loops).
    static Scheduler& system();
};

template <typename Rep, typename Period>
constexpr Scheduler::Duration toDuration(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration_cast<Scheduler::Duration>(d);
}

class SystemScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return Clock::system(); }
    // Every task of a thread runs from one timer; work due within a few milliseconds of other
    // work shares its wake-up, and repeating work falls on a grid the process shares.
    std::unique_ptr<ScheduledTask> schedule(Duration delay, std::function<void()> work,
                                            Duration repeat) override;
    std::unique_ptr<ScheduledTask> scheduleWithPhase(Duration delay, std::function<void()> work,
                                                     Duration repeat, Duration phase) override;
};

} // namespace vantrel
