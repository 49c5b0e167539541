#include "Scheduler.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace vantrel {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

class TimerTask;

// Every system-scheduler task of one thread, driven by one timer. Tasks due within `early` of
// each other run on one wake-up, and a repeating task runs on a grid the whole process shares
// (multiples of its interval from one origin), so that the show model's 0.1-s ticks, the 0.5-s
// and 1-s clocks and the 1/30-s frames that fall due together wake the thread once instead of
// once each: on some machines a wake-up costs as much as the work it does.
class ThreadTimers {
public:
    // A task may run this much before it is due, to share a wake-up. It also covers the
    // nanosecond by which three frames of 1/30 s (rounded down) fall short of 0.1 s, for as long
    // as a process is likely to run (3 ms: three and a half days).
    static constexpr Scheduler::Duration early = std::chrono::milliseconds(3);

    // The calling thread's. Tasks share it, so that one that outlives its thread (a static's,
    // destroyed at exit) can still take itself out.
    static std::shared_ptr<ThreadTimers> current()
    {
        struct Holder {
            std::shared_ptr<ThreadTimers> timers = std::make_shared<ThreadTimers>();
            ~Holder() { timers->retire(); }
        };
        thread_local Holder holder;
        return holder.timers;
    }

    struct Key {
        SteadyTime due;
        std::uint64_t order; // tasks due together run in the order they were queued
        bool operator<(const Key& other) const
        {
            return std::tie(due, order) < std::tie(other.due, other.order);
        }
    };

    void add(TimerTask* task, SteadyTime due);
    void remove(TimerTask* task); // any thread
    bool contains(const TimerTask* task) const;

private:
    void retire();                               // the thread ends: its timer goes with it
    void queue(TimerTask* task, SteadyTime due); // under the lock
    void fire();
    void arm();

    mutable std::mutex m_mutex; // a task may be cancelled from another thread
    std::map<Key, TimerTask*> m_queue;
    std::uint64_t m_nextOrder = 0;
    std::unique_ptr<QTimer> m_timer; // only while a task waits
    bool m_retired = false;
};

class TimerTask final : public ScheduledTask {
public:
    TimerTask(Scheduler::Duration delay, std::function<void()> work, Scheduler::Duration repeat,
              Scheduler::Duration phase)
        : m_timers(ThreadTimers::current())
        , m_work(std::move(work))
        , m_repeat(repeat)
        , m_phase(phase)
    {
        m_timers->add(this, std::chrono::steady_clock::now() +
                                std::max(delay, Scheduler::Duration::zero()));
    }
    ~TimerTask() override { cancel(); }

    void cancel() override { m_timers->remove(this); }
    bool isActive() const override { return m_timers->contains(this); }

    Scheduler::Duration repeat() const { return m_repeat; }
    Scheduler::Duration phase() const { return m_phase; }
    void run() { m_work(); } // may destroy this task; nothing touches members afterwards

    std::optional<ThreadTimers::Key> queuedAs; // guarded by the timers' lock

private:
    const std::shared_ptr<ThreadTimers> m_timers;
    std::function<void()> m_work;
    Scheduler::Duration m_repeat;
    Scheduler::Duration m_phase;
};

const SteadyTime gridOrigin = std::chrono::steady_clock::now();

// The first point of the grid of `interval`, shifted by `phase`, at or after t.
SteadyTime onGrid(SteadyTime t, Scheduler::Duration interval, Scheduler::Duration phase)
{
    const SteadyTime origin = gridOrigin + phase;
    const auto since = std::chrono::duration_cast<Scheduler::Duration>(t - origin).count();
    const auto step = interval.count();
    const auto steps = since <= 0 ? 0 : (since + step - 1) / step;
    return origin + Scheduler::Duration(steps * step);
}

void ThreadTimers::queue(TimerTask* task, SteadyTime due)
{
    const Key key{due, m_nextOrder++};
    m_queue.emplace(key, task);
    task->queuedAs = key;
}

void ThreadTimers::add(TimerTask* task, SteadyTime due)
{
    {
        std::lock_guard lock(m_mutex);
        queue(task, due);
    }
    arm();
}

void ThreadTimers::remove(TimerTask* task)
{
    std::lock_guard lock(m_mutex);
    if (task->queuedAs)
        m_queue.erase(*std::exchange(task->queuedAs, std::nullopt));
    // The timer stays armed; a wake-up that finds nothing due arms it for what is left.
}

bool ThreadTimers::contains(const TimerTask* task) const
{
    std::lock_guard lock(m_mutex);
    return task->queuedAs.has_value();
}

void ThreadTimers::retire()
{
    m_retired = true;
    m_timer.reset();
}

void ThreadTimers::fire()
{
    const SteadyTime now = std::chrono::steady_clock::now();
    std::uint64_t queuedBefore = 0;
    {
        std::lock_guard lock(m_mutex);
        queuedBefore = m_nextOrder; // work queued by this wake-up's work waits for the next
    }
    for (;;) {
        TimerTask* task = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const auto first = std::find_if(m_queue.begin(), m_queue.end(), [&](const auto& e) {
                return e.first.order < queuedBefore || e.first.due > now + early;
            });
            if (first == m_queue.end() || first->first.due > now + early)
                break;
            task = first->second;
            const SteadyTime due = first->first.due;
            m_queue.erase(first);
            task->queuedAs.reset();
            if (task->repeat() > Scheduler::Duration::zero()) {
                // On the grid from now on; a run missed while the thread was busy is skipped.
                SteadyTime next = onGrid(due + task->repeat() / 2, task->repeat(), task->phase());
                if (next <= now + early)
                    next =
                        onGrid(now + early + Scheduler::Duration(1), task->repeat(), task->phase());
                queue(task, next);
            }
        }
        arm(); // before the work, which may run an event loop of its own
        task->run();
    }
    arm();
}

void ThreadTimers::arm()
{
    std::optional<SteadyTime> first;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty())
            first = m_queue.begin()->first.due;
    }
    if (!first || m_retired) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { fire(); });
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*first - std::chrono::steady_clock::now());
    m_timer->start(int(std::clamp<long long>(wait.count(), 0, std::numeric_limits<int>::max())));
}

} // namespace

Scheduler& Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

std::unique_ptr<ScheduledTask> SystemScheduler::schedule(Duration delay, std::function<void()> work,
                                                         Duration repeat)
{
    return scheduleWithPhase(delay, std::move(work), repeat, Duration::zero());
}

std::unique_ptr<ScheduledTask> SystemScheduler::scheduleWithPhase(Duration delay,
                                                                  std::function<void()> work,
                                                                  Duration repeat, Duration phase)
{
    return std::make_unique<TimerTask>(delay, std::move(work), repeat, phase);
}

} // namespace vantrel
