#include "Clock.h"

namespace vantrel {

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

ManualClock::ManualClock()
    // Far from zero, so that code subtracting durations from "now" never goes below the epoch.
    : m_now(std::chrono::hours(24 * 365))
    , m_wall(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
{
}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QDateTime ManualClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void ManualClock::advance(std::chrono::nanoseconds step)
{
    std::lock_guard lock(m_mutex);
    m_now += step;
    m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
}

void ManualClock::setWallTime(const QDateTime& wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

} // namespace vantrel
