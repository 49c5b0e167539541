#pragma once

#include "shared/Clock.h"
#include "shared/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel::test {

// A scheduler that runs work only when the test advances its clock. Work due at the same time
// runs in the order it was scheduled. Not thread-safe: drive it from the test's thread.
class ManualScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return m_clock; }
    ManualClock& manualClock() { return m_clock; }

    std::unique_ptr<ScheduledTask> schedule(Duration delay, std::function<void()> work,
                                            Duration repeat = Duration::zero()) override;

    // Moves time forward by step, running every task that falls due, at its due time.
    void advance(Duration step);
    template <typename Rep, typename Period>
    void advance(std::chrono::duration<Rep, Period> step) { advance(toDuration(step)); }
    // Runs what is due now (delay zero) without moving time.
    void runDue() { advance(Duration::zero()); }

    std::size_t pendingCount() const;

private:
    struct Entry {
        Clock::TimePoint due;
        Duration repeat;
        std::uint64_t order;
        std::function<void()> work;
        bool active = true;
    };
    class Task;

    ManualClock m_clock;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_nextOrder = 0;
};

} // namespace vantrel::test
