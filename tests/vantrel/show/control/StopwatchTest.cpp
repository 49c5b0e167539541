/*
 * Runs a stopwatch on a clock that moves only when a test advances it, so each expected reading
 * follows from the steps alone. A reading is the time of the finished spans plus, while running,
 * the span since the last start. updateReading() refreshes it during a run, and pause() settles it
 * exactly. The tests watch both the value and the owner's change signal, since a call that has no
 * effect must also announce nothing.
 */
#include "show/control/Stopwatch.h"

#include "shared/Clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

struct StopwatchTest : ::testing::Test {
    ObservableObject owner;
    ManualClock clock;
    Stopwatch stopwatch{&owner, clock};

    void advance(double seconds) { clock.advance(Seconds(seconds)); }
};

} // namespace

TEST_F(StopwatchTest, StartPauseStartResetSequence)
{
    stopwatch.start();
    EXPECT_TRUE(stopwatch.isTimerRunning);
    advance(2.34);
    stopwatch.pause();
    EXPECT_FALSE(stopwatch.isTimerRunning);
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 2.34); // exact, not cut to tenths

    advance(5); // paused time does not count
    stopwatch.updateReading();
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 2.34);

    // The second span adds to the first: 2.34 + 1 = 3.34, without the 5 s spent paused. The sum is
    // compared with a tolerance because decimal fractions are not exact in binary.
    stopwatch.start();
    advance(1);
    stopwatch.pause();
    EXPECT_NEAR(stopwatch.timerElapsedTime, 3.34, 1e-9);

    stopwatch.reset();
    EXPECT_EQ(stopwatch.timerElapsedTime, 0);
    EXPECT_FALSE(stopwatch.isTimerRunning);

    // After a reset a new run starts from zero.
    stopwatch.start();
    advance(0.5);
    stopwatch.pause();
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 0.5);
}

TEST_F(StopwatchTest, StartWhileRunningAndPauseWhilePausedChangeNothing)
{
    stopwatch.start();
    advance(1);
    // Created after the first start, so that start's own changes are not counted.
    QSignalSpy changes(&owner, &ObservableObject::objectWillChange);
    stopwatch.start(); // must not restart the span
    EXPECT_EQ(changes.count(), 0);
    advance(1);
    stopwatch.pause();
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 2);

    changes.clear();
    advance(3);
    stopwatch.pause();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 2);
}

TEST_F(StopwatchTest, ResetWhileRunningStaysAtZero)
{
    stopwatch.start();
    advance(4);
    stopwatch.updateReading();
    EXPECT_DOUBLE_EQ(stopwatch.timerElapsedTime, 4);
    stopwatch.reset();
    EXPECT_EQ(stopwatch.timerElapsedTime, 0);
    // Had the reset left the span open, these ticks would read 0.1, 0.2 and 0.3.
    for (int tick = 0; tick < 3; ++tick) {
        advance(0.1);
        stopwatch.updateReading();
        EXPECT_EQ(stopwatch.timerElapsedTime, 0);
        EXPECT_FALSE(stopwatch.isTimerRunning);
    }
}

TEST_F(StopwatchTest, ReadingChangesOncePerTenth)
{
    std::vector<double> published;
    const Subscription subscription =
        stopwatch.timerElapsedTime.subscribe([&](double value) { published.push_back(value); });
    published.clear(); // the current value delivered on subscribing

    // A reading goes out when its number of whole tenths changes: 0 to 10 at 1.05 s, still 10 at
    // 1.09 s, 11 at 1.10 s. Three updates thus publish two values, each with its hundredths kept.
    stopwatch.start();
    advance(1.05);
    stopwatch.updateReading();
    advance(0.04); // 1.09 s: still ten tenths
    stopwatch.updateReading();
    advance(0.01); // 1.10 s
    stopwatch.updateReading();

    ASSERT_EQ(published.size(), 2u);
    EXPECT_DOUBLE_EQ(published[0], 1.05);
    EXPECT_NEAR(published[1], 1.10, 1e-9);
}

TEST_F(StopwatchTest, NotRunningReadingIsLeftAlone)
{
    QSignalSpy changes(&owner, &ObservableObject::objectWillChange);
    advance(3);
    stopwatch.updateReading();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(stopwatch.timerElapsedTime, 0);
}
