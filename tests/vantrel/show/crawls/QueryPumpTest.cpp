#include "show/crawls/QueryPump.h"

#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Takes what the limits let out and lands it all, as answers would.
QStringList takeAndLand(QueryPump& pump, Clock::TimePoint now)
{
    const QStringList taken = pump.take(now);
    for (const QString& key : taken)
        pump.land(key);
    return taken;
}

TEST(QueryPumpTest, KeysLeaveInOrderWithinTheLimits)
{
    ManualScheduler scheduler;
    QueryPump capped({.inFlight = 2});
    for (const QString key : {"a", "b", "c", "d"})
        EXPECT_TRUE(capped.enqueue(key));
    EXPECT_FALSE(capped.enqueue("a")); // queued already
    EXPECT_EQ(capped.take(scheduler.clock().now()), (QStringList{"a", "b"}));
    EXPECT_FALSE(capped.enqueue("a")); // in flight
    EXPECT_TRUE(capped.take(scheduler.clock().now()).isEmpty());
    EXPECT_TRUE(capped.land("a"));
    EXPECT_FALSE(capped.land("a"));
    EXPECT_EQ(capped.take(scheduler.clock().now()), QStringList{"c"});
    EXPECT_FALSE(capped.isIdle());

    QueryPump stepped({.perTake = 2});
    for (const QString key : {"a", "b", "c"})
        stepped.enqueue(key);
    EXPECT_EQ(takeAndLand(stepped, scheduler.clock().now()), (QStringList{"a", "b"}));
    EXPECT_EQ(takeAndLand(stepped, scheduler.clock().now()), QStringList{"c"});
    EXPECT_TRUE(stepped.isIdle());
}

TEST(QueryPumpTest, UnwantedKeysLeaveTheQueueWithoutGoingOut)
{
    ManualScheduler scheduler;
    QueryPump pump({.inFlight = 2});
    for (const QString key : {"a", "stale", "b", "c"})
        pump.enqueue(key);
    const QStringList taken =
        pump.take(scheduler.clock().now(), [](const QString& key) { return key != "stale"; });
    EXPECT_EQ(taken, (QStringList{"a", "b"}));
    EXPECT_FALSE(pump.isQueued("stale"));
    EXPECT_TRUE(pump.isQueued("c"));
}

TEST(QueryPumpTest, KeysThatNeverLeftGoBackToTheFront)
{
    ManualScheduler scheduler;
    QueryPump pump;
    for (const QString key : {"a", "b", "c"})
        pump.enqueue(key);
    EXPECT_EQ(pump.take(scheduler.clock().now()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(pump.countAsk("a"), 1);
    pump.enqueue("d");
    pump.land("c"); // answered before the sender gave up on it
    pump.putBack({"b", "c"});
    EXPECT_EQ(pump.asks("b"), 0); // never counted: it did not go out
    pump.enqueueFirst({"e", "d"}); // d is queued already and keeps its place
    EXPECT_EQ(pump.take(scheduler.clock().now()), (QStringList{"e", "b", "d"}));
}

TEST(QueryPumpTest, OverdueKeysAreSentAgainOldestFirst)
{
    ManualScheduler scheduler;
    QueryPump pump;
    pump.enqueue("late");
    pump.take(scheduler.clock().now());
    scheduler.advance(500ms);
    for (const QString key : {"z", "y", "x"})
        pump.enqueue(key);
    pump.take(scheduler.clock().now());
    scheduler.advance(1500ms);

    EXPECT_EQ(pump.resendDue(scheduler.clock().now(), 2s, 10), QStringList{"late"});
    scheduler.advance(500ms);
    // Sent at the same time: by key; at most two at once.
    EXPECT_EQ(pump.resendDue(scheduler.clock().now(), 2s, 2), (QStringList{"x", "y"}));
    EXPECT_EQ(pump.resendDue(scheduler.clock().now(), 2s, 2), QStringList{"z"});
    EXPECT_TRUE(pump.resendDue(scheduler.clock().now(), 2s, 2).isEmpty()); // each sent again just now
    scheduler.advance(2s);
    EXPECT_EQ(pump.resendDue(scheduler.clock().now(), 2s, 10), (QStringList{"late", "x", "y", "z"}));
}

TEST(QueryPumpTest, ClearingForgetsQueueAndFlightButNotTheAsks)
{
    ManualScheduler scheduler;
    QueryPump pump;
    for (const QString key : {"a", "b", "c"})
        pump.enqueue(key);
    pump.take(scheduler.clock().now());
    pump.countAsk("a");
    pump.enqueue("d");
    pump.enqueue("e");
    pump.drop("d");
    pump.drop("a");
    EXPECT_FALSE(pump.isQueued("d"));
    EXPECT_FALSE(pump.isInFlight("a"));
    pump.landAll();
    EXPECT_FALSE(pump.isInFlight("b"));
    EXPECT_TRUE(pump.enqueue("b")); // out of flight: may be queued again
    pump.clear();
    EXPECT_TRUE(pump.isIdle());
    EXPECT_EQ(pump.asks("a"), 1);
}

} // namespace
