#pragma once

#include "shared/Clock.h"
#include "shared/Scheduler.h"

#include <cstdint>
#include <optional>

namespace vantrel {

// The least average rates at which a connection's bytes must move: a body coming in, an answer
// going out. It keeps two rules:
//   - behind: it begins startAhead ahead of the rate (time to show that its bytes move); the
//     bytes moved pay for time at the rate, but never more than the lead ahead of the latest of
//     them, so what moves at the rate keeps its place while one that stops falls behind within
//     the lead, however much it moved before;
//   - too slow: after the grace time, its average since the start is below the floor, a rate no
//     higher than the first: what keeps moving between the two is behind, but never cut.
// A connection behind may make way for a newcomer; one too slow is closed. A rate (or floor) of
// zero or less holds to nothing. Pure: the caller tells it the time.
class LeastRate {
public:
    struct Rule {
        std::int64_t bytesPerSecond = 0;
        Scheduler::Duration grace{};
        Scheduler::Duration lead{};
        Scheduler::Duration startAhead{};
        std::int64_t floorBytesPerSecond = 0;
    };

    LeastRate() = default;
    explicit LeastRate(Rule rule)
        : m_rule(rule)
    {
    }

    // The bytes begin to move at now.
    void start(Clock::TimePoint now);
    bool isStarted() const { return m_started; }
    // Bytes that moved at now.
    void count(std::int64_t bytes, Clock::TimePoint now);
    std::int64_t bytes() const { return m_bytes; }

    // From when it is behind the rate; none without a rate or before the start.
    std::optional<Clock::TimePoint> behindFrom() const;
    // From when it would be behind the rate without the start-ahead it was given.
    std::optional<Clock::TimePoint> behindWithoutStartAheadFrom() const;
    // From when it is too slow; none without a floor or before the start.
    std::optional<Clock::TimePoint> tooSlowFrom() const;

private:
    bool holds() const { return m_started && m_rule.bytesPerSecond > 0; }
    Scheduler::Duration paidFor(std::int64_t bytes) const
    {
        return timeFor(bytes, m_rule.bytesPerSecond);
    }
    static Scheduler::Duration timeFor(std::int64_t bytes, std::int64_t bytesPerSecond);

    Rule m_rule;
    Clock::TimePoint m_startedAt{};
    Clock::TimePoint m_paidUntil{};
    Clock::TimePoint m_paidUntilWithoutStartAhead{};
    std::int64_t m_bytes = 0;
    bool m_started = false;
};

} // namespace vantrel
