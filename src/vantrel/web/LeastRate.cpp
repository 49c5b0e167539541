/*
 * Keeps each rate as points in time, not a measured speed: count() moves the marks later, and the
 * queries return them for the caller to compare with its clock.
 */
#include "LeastRate.h"

#include <algorithm>

namespace vantrel {

void LeastRate::start(Clock::TimePoint now)
{
    m_startedAt = now;
    m_paidUntil = now + m_rule.startAhead;
    m_paidUntilWithoutStartAhead = now;
    m_bytes = 0;
    m_started = true;
}

void LeastRate::count(std::int64_t bytes, Clock::TimePoint now)
{
    if (!m_started || bytes <= 0)
        return;
    m_bytes += bytes;
    if (m_rule.bytesPerSecond > 0) {
        // A mark already past is not raised to now first, so arrears stay owed: at 2,048 bytes/s,
        // 1,024 bytes move it 0.5 s.
        m_paidUntil = std::min(m_paidUntil + paidFor(bytes), now + m_rule.lead);
        m_paidUntilWithoutStartAhead =
            std::min(m_paidUntilWithoutStartAhead + paidFor(bytes), now + m_rule.lead);
    }
}

std::optional<Clock::TimePoint> LeastRate::behindFrom() const
{
    if (!holds())
        return std::nullopt;
    return m_paidUntil;
}

std::optional<Clock::TimePoint> LeastRate::behindWithoutStartAheadFrom() const
{
    if (!holds())
        return std::nullopt;
    return m_paidUntilWithoutStartAhead;
}

std::optional<Clock::TimePoint> LeastRate::tooSlowFrom() const
{
    if (!m_started || m_rule.floorBytesPerSecond <= 0)
        return std::nullopt;
    // No lead caps this: at a floor of 2,048 bytes/s, 40,960 bytes allow 20 s.
    return m_startedAt + std::max(m_rule.grace, timeFor(m_bytes, m_rule.floorBytesPerSecond));
}

Scheduler::Duration LeastRate::timeFor(std::int64_t bytes, std::int64_t bytesPerSecond)
{
    // Multiplying first keeps fractions of a second; callers rule out a zero rate.
    return std::chrono::nanoseconds(bytes * 1'000'000'000 / bytesPerSecond);
}

} // namespace vantrel
