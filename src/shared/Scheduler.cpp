#include "Scheduler.h"

#include <QTimer>

namespace vantrel {
namespace {

int toMilliseconds(Scheduler::Duration d)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return int(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
}

class TimerTask final : public ScheduledTask {
public:
    TimerTask(Scheduler::Duration delay, std::function<void()> work, Scheduler::Duration repeat)
        : m_work(std::move(work)), m_repeat(repeat)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { fire(); });
        m_timer.start(toMilliseconds(delay));
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    void fire()
    {
        if (m_repeat > Scheduler::Duration::zero() && m_timer.isSingleShot()) {
            // The first run was the single shot of the delay; from now on repeat.
            m_timer.setSingleShot(false);
            m_timer.start(toMilliseconds(m_repeat));
        }
        m_work(); // may destroy this task; nothing touches members afterwards
    }

    QTimer m_timer;
    std::function<void()> m_work;
    Scheduler::Duration m_repeat;
};

} // namespace

Scheduler& Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

std::unique_ptr<ScheduledTask> SystemScheduler::schedule(Duration delay, std::function<void()> work,
                                                         Duration repeat)
{
    return std::make_unique<TimerTask>(delay, std::move(work), repeat);
}

} // namespace vantrel
