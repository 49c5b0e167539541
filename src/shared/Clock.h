#pragma once

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace vantrel {

using Seconds = std::chrono::duration<double>;

// Time source. now() is monotonic and serves durations and staleness; wallNow() is only for
// dates that are shown or stored. Thread-safe.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual QDateTime wallNow() const = 0;

    // The process's real clock.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that moves only when told; for tests. Both times advance together.
class ManualClock final : public Clock {
public:
    ManualClock();

    TimePoint now() const override;
    QDateTime wallNow() const override;

    void advance(std::chrono::nanoseconds step);
    void advance(Seconds step) { advance(std::chrono::duration_cast<std::chrono::nanoseconds>(step)); }
    void setWallTime(const QDateTime& wall);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
    QDateTime m_wall;
};

} // namespace vantrel
