/*
 * Exercises delayed, repeating and queued work. Tests given a ManualScheduler move its clock with
 * advance(), so their run counts and times are exact. The SystemScheduler tests let real timers
 * fire while waitUntil waits, and use loose bounds where machine load matters. The queue tests
 * cross threads, so they read results only after sync() has returned, through an atomic, or once
 * the work has come back to the main thread.
 */
#include "shared/DelayedWork.h"
#include "shared/MainThread.h"
#include "shared/SerialQueue.h"

#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using namespace vantrel;
using vantrel::test::ManualScheduler;
using vantrel::test::waitUntil;

TEST(ManualScheduler, RunsDueWorkInTimeOrderAtItsDueTime)
{
    ManualScheduler scheduler;
    const auto start = scheduler.clock().now();
    std::vector<std::pair<std::string, double>> log;
    // Makes a callback that logs its name and the clock's time when it runs, which shows that the
    // clock stands at each item's due time and not already at the end of the advance. The name is
    // captured by value because the parameter is gone by then.
    auto at = [&](const char* name) {
        return [&, name] { log.emplace_back(name, Seconds(scheduler.clock().now() - start).count()); };
    };
    auto late = scheduler.schedule(toDuration(3s), at("late"));
    auto early = scheduler.schedule(toDuration(1s), at("early"));
    auto tie = scheduler.schedule(toDuration(1s), at("tie"));
    auto repeating = scheduler.schedule(toDuration(1500ms), at("repeat"), toDuration(1500ms));

    scheduler.advance(3s);

    // Work due at the same time runs in the order it was scheduled: early before tie at 1 s. At 3
    // s late precedes the second run of repeat, which is due 1.5 s after its first.
    EXPECT_EQ(log, (std::vector<std::pair<std::string, double>>{
                       {"early", 1.0}, {"tie", 1.0}, {"repeat", 1.5}, {"late", 3.0}, {"repeat", 3.0}}));
    EXPECT_EQ(Seconds(scheduler.clock().now() - start).count(), 3.0);
}

TEST(ManualScheduler, CancelledOrDroppedWorkNeverRuns)
{
    ManualScheduler scheduler;
    int runs = 0;
    auto cancelled = scheduler.schedule(toDuration(1s), [&] { ++runs; });
    cancelled->cancel();
    { auto dropped = scheduler.schedule(toDuration(1s), [&] { ++runs; }); }
    // Declared on its own first, so that the callback can refer to the handle of the very task
    // that runs it.
    std::unique_ptr<ScheduledTask> selfCancelling;
    // The first run destroys its own task while the callback is still executing. Without that, the
    // 5 s advance would give five runs instead of one.
    selfCancelling = scheduler.schedule(toDuration(1s), [&] { ++runs; selfCancelling.reset(); }, toDuration(1s));
    scheduler.advance(5s);
    EXPECT_EQ(runs, 1);
}

TEST(DelayedWork, SchedulingAgainReplacesThePendingRun)
{
    ManualScheduler scheduler;
    DelayedWork work(scheduler);
    std::vector<int> runs;
    work.schedule(toDuration(3s), [&] { runs.push_back(1); });
    scheduler.advance(1s);
    work.schedule(toDuration(3s), [&] { runs.push_back(2); });
    // The clock now stands at 3.5 s: past the 3 s at which the first run was due, but before the
    // second's 4 s (1 s + 3 s). An empty list therefore shows that the first was replaced.
    scheduler.advance(2500ms);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(work.isPending());
    scheduler.advance(1s);
    EXPECT_EQ(runs, std::vector<int>{2});
    EXPECT_FALSE(work.isPending());

    work.schedule(toDuration(1s), [&] { runs.push_back(3); });
    work.cancel();
    scheduler.advance(2s);
    EXPECT_EQ(runs, std::vector<int>{2});
}

TEST(RepeatingTimer, RunsOnceAtOnceThenEveryInterval)
{
    ManualScheduler scheduler;
    RepeatingTimer timer(scheduler);
    int ticks = 0;
    timer.start(toDuration(100ms), [&] { ++ticks; });
    EXPECT_EQ(ticks, 1);
    scheduler.advance(1s);
    // One run inside start() and ten more at 100 ms to 1000 ms, the last exactly at the end of the
    // advance.
    EXPECT_EQ(ticks, 11);
    timer.start(toDuration(100ms), [&] { ++ticks; }); // restart replaces, runs at once again
    EXPECT_EQ(ticks, 12);
    timer.stop();
    scheduler.advance(1s);
    // A timer left over from the first start() would have added ten more ticks here.
    EXPECT_EQ(ticks, 12);
    EXPECT_FALSE(timer.isRunning());
}

TEST(SystemScheduler, FiresOnTheEventLoop)
{
    DelayedWork work;
    bool fired = false;
    work.schedule(toDuration(20ms), [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

TEST(SystemScheduler, RepeatsWhenTheDelayEqualsTheInterval)
{
    RepeatingTimer timer;
    int ticks = 0;
    // With AfterInterval the first delay is 10 ms, the same as the interval; work mistaken for a
    // single shot would stop at one tick.
    timer.start(toDuration(10ms), [&] { ++ticks; }, RepeatingTimer::FirstRun::AfterInterval);
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));
    timer.stop();
}

// A frame clock at 30 Hz and two 0.1-s ticks, the second a third of an interval after the first:
// each tick falls due with a frame and runs on its wake-up.
TEST(SystemScheduler, RepeatingWorkDueTogetherSharesAWakeUp)
{
    // Counts the timer events delivered through the application while it lives, as a measure of
    // how often timers wake the thread.
    struct TimerEvents : QObject {
        int count = 0;
        TimerEvents() { QCoreApplication::instance()->installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Timer;
            // False lets the event go on to its receiver; true would swallow the timers under
            // test.
            return false;
        }
    };
    const auto frame = std::chrono::duration_cast<Scheduler::Duration>(
        std::chrono::duration<double>(1.0 / 30));
    int frames = 0;
    int firstTicks = 0;
    int secondTicks = 0;
    std::chrono::steady_clock::time_point firstAt;
    std::vector<double> secondAfterFirst; // ms from the last first tick to each second tick
    // Handles events left over from earlier tests before the counter is installed.
    QCoreApplication::processEvents();
    TimerEvents wakeUps;
    RepeatingTimer frameClock;
    RepeatingTimer first;
    RepeatingTimer second;
    frameClock.start(frame, [&] { ++frames; }, RepeatingTimer::FirstRun::AfterInterval);
    first.start(
        toDuration(100ms),
        [&] {
            ++firstTicks;
            firstAt = std::chrono::steady_clock::now();
        },
        RepeatingTimer::FirstRun::AfterInterval);
    // The second tick a third of an interval after the first: on another frame, no extra wake.
    second.startWithPhase(
        toDuration(100ms), toDuration(100ms) / 3,
        [&] {
            ++secondTicks;
            if (firstTicks > 1)
                secondAfterFirst.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              firstAt)
                        .count());
        },
        RepeatingTimer::FirstRun::AfterInterval);
    EXPECT_TRUE(waitUntil([&] { return secondTicks >= 10; }));
    frameClock.stop();
    first.stop();
    second.stop();

    // About 30 frames and 10 of each tick in the second; separately they would wake the thread
    // 50 times. The ticks' first runs come 0.1 s after they started, off the frames' grid.
    // A busy machine may skip a late frame; the ticks then wake the thread on their own.
    EXPECT_GE(frames, 15);
    EXPECT_GE(firstTicks, 9);
    // With 30 frames and 10 first ticks the limit is 35, well below the 50 of separate wake-ups;
    // the margin covers ticks that miss their frame.
    EXPECT_LE(wakeUps.count, frames + firstTicks / 2);
    ASSERT_FALSE(secondAfterFirst.empty());
    std::sort(secondAfterFirst.begin(), secondAfterFirst.end());
    // The median, because a few late ticks would shift a mean.
    const double median = secondAfterFirst[secondAfterFirst.size() / 2];
    // The phase is 100 / 3, about 33 ms, or one frame. Running together with the first tick (0 ms)
    // or two frames after it (67 ms) falls outside the bounds.
    EXPECT_GT(median, 20);
    EXPECT_LT(median, 50);
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("vantrel.test");
    std::vector<int> order;
    QThread* seen = nullptr;
    // The index is captured by value since the loop moves on before the work runs. The vector has
    // no lock: only the queue's thread touches it until sync() below returns.
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] { order.push_back(i); seen = QThread::currentThread(); });
    queue.sync([] {}); // everything queued before has run
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_NE(seen, QThread::currentThread());
    EXPECT_EQ(seen->objectName(), "vantrel.test");
}

TEST(SerialQueue, SyncFromTheQueueRunsInline)
{
    SerialQueue queue("vantrel.test");
    bool inner = false;
    // If the inner sync() queued its work and waited, it would wait for the outer call, which
    // cannot end before it, and both would hang.
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, AsyncAfterRunsLaterUnlessCancelled)
{
    SerialQueue queue("vantrel.test");
    std::atomic<int> ran{0};
    // The amounts 1, 10 and 100 make the sum tell which work ran: 101 at the end means all but the
    // cancelled one.
    auto kept = queue.asyncAfter(toDuration(10ms), [&] { ran += 1; });
    auto cancelled = queue.asyncAfter(toDuration(10ms), [&] { ran += 10; });
    cancelled->cancel();
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    // Falls due after the cancelled work would have, so that work has had its chance to run by the
    // time the sum is checked.
    auto marker = queue.asyncAfter(toDuration(30ms), [&] { ran += 100; });
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 101; }));
}

TEST(RunOnMain, HopsToTheMainThreadAndDropsWorkOfADeadContext)
{
    SerialQueue queue("vantrel.test");
    bool ranOnMain = false;
    bool ranForDeadContext = false;
    // Held by a raw pointer so that the test can delete it between posting the work and its
    // delivery.
    auto* context = new QObject;
    QObject alive;
    // The main thread is blocked here until both calls return, so neither piece of work can run
    // there before the context is deleted.
    queue.sync([&] {
        runOnMain(&alive, [&] { ranOnMain = QThread::currentThread() == alive.thread(); });
        runOnMain(context, [&] { ranForDeadContext = true; });
    });
    delete context;
    EXPECT_TRUE(waitUntil([&] { return ranOnMain; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranForDeadContext);
}
