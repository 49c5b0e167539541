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
    EXPECT_EQ(capped.inFlightCount(), 2);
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
    EXPECT_FALSE(pump.isWaitingFor("stale"));
    EXPECT_TRUE(pump.isWaitingFor("c"));
    EXPECT_FALSE(pump.isInFlight("c"));
}

// A key the link could not send goes back first in line, and the try it did not make is not
// counted.
TEST(QueryPumpTest, KeysThatNeverLeftGoBackToTheFrontUncounted)
{
    ManualScheduler scheduler;
    QueryPump pump({.inFlight = 3});
    for (const QString key : {"a", "b", "c", "d"})
        pump.enqueue(key);
    const QStringList taken = pump.take(scheduler.clock().now());
    pump.land("b"); // answered meanwhile: not put back
    pump.putBack(taken);
    EXPECT_EQ(pump.asks("a"), 0);
    EXPECT_EQ(pump.take(scheduler.clock().now()), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(pump.asks("a"), 1);
}

// One rule for every crawl: unanswered for its wait, a key is asked again before any other,
// until its last try; then it is given up and returned to its crawl.
TEST(QueryPumpTest, UnansweredKeysAreAskedAgainThenGivenUp)
{
    ManualScheduler scheduler;
    const auto now = [&] { return scheduler.clock().now(); };
    QueryPump pump({.inFlight = 2, .rule = {1s, 3}});
    pump.enqueue("a");
    pump.enqueue("b");
    pump.enqueue("slow", QueryPump::Rule{2s, 1});
    pump.enqueue("c");
    EXPECT_EQ(pump.take(now()), (QStringList{"a", "b"}));
    scheduler.advance(500ms);
    pump.land("b");
    EXPECT_EQ(pump.take(now()), QStringList{"slow"});

    scheduler.advance(600ms); // a waited 1.1 s, slow 0.6 s
    EXPECT_TRUE(pump.expire(now()).isEmpty());
    EXPECT_FALSE(pump.isInFlight("a"));
    EXPECT_TRUE(pump.isWaitingFor("a"));
    EXPECT_EQ(pump.take(now()), QStringList{"a"}); // before c, which was never asked
    EXPECT_EQ(pump.asks("a"), 2);

    scheduler.advance(1s);
    EXPECT_TRUE(pump.expire(now()).isEmpty());
    EXPECT_EQ(pump.take(now()), QStringList{"a"});
    scheduler.advance(1s); // a's third wait is over, and so is slow's only one
    EXPECT_EQ(pump.expire(now()), (QStringList{"slow", "a"})); // oldest ask first
    EXPECT_FALSE(pump.isWaitingFor("a"));
    EXPECT_EQ(pump.take(now()), QStringList{"c"});

    // An answer that comes after the wait, while the key waits to be asked again, counts.
    scheduler.advance(1s);
    pump.expire(now());
    EXPECT_TRUE(pump.land("c"));
    EXPECT_TRUE(pump.isIdle());
    // Queued again after an answer, a key starts its tries afresh.
    pump.enqueue("a");
    pump.take(now());
    EXPECT_EQ(pump.asks("a"), 1);
}

// A key asked on a stream connection that ended cannot be answered: it goes back first in line
// at once, that ask not counted; keys asked over UDP or on the connection still up stay out.
TEST(QueryPumpTest, KeysOnARoadThatEndedAreAskedAgainAtOnceUncounted)
{
    ManualScheduler scheduler;
    const auto now = [&] { return scheduler.clock().now(); };
    QueryPump pump({.inFlight = 8, .rule = {1s, 2}});
    for (const QString key : {"udp", "old1", "live", "old2", "waiting"})
        pump.enqueue(key);
    EXPECT_EQ(pump.take(now(), [](const QString& key) { return key != "waiting"; }).size(), 4);
    pump.enqueue("waiting");
    pump.setRoad("old1", 7);
    pump.setRoad("live", 8);
    scheduler.advance(100ms);
    pump.take(now()); // "waiting", asked later
    pump.setRoad("old2", 7);
    pump.setRoad("waiting", 7);
    pump.setRoad("never", 7); // not in flight: nothing

    EXPECT_EQ(pump.recallLost(8), 3);
    EXPECT_EQ(pump.take(now()), (QStringList{"old1", "old2", "waiting"})); // oldest ask first
    EXPECT_TRUE(pump.isInFlight("udp"));
    EXPECT_TRUE(pump.isInFlight("live"));
    EXPECT_EQ(pump.asks("old1"), 1);
    // Asked again over UDP: the road is told afresh, and nothing is recalled any more.
    EXPECT_EQ(pump.recallLost(0), 1); // "live": its connection ended too
    EXPECT_EQ(pump.recallLost(0), 0);
    // The tries left still run out as usual.
    pump.take(now());
    scheduler.advance(1s);
    EXPECT_TRUE(pump.expire(now()).isEmpty());
    pump.take(now());
    scheduler.advance(1s);
    EXPECT_EQ(pump.expire(now()).size(), 5);
}

// On a stream connection that lives, answers come in the order asked: a key there is not late
// while the connection keeps bringing news (the answers before it, or its own arriving), and
// waits its usual time once it stops. Keys on other roads wait from their ask. Whether a key was
// given up over UDP, where a big answer never comes, is told.
TEST(QueryPumpTest, AKeyOnALiveStreamWaitsFromItsLastNews)
{
    ManualScheduler scheduler;
    const auto now = [&] { return scheduler.clock().now(); };
    QueryPump pump({.inFlight = 8, .rule = {1s, 2}});
    pump.enqueue("streamed");
    pump.enqueue("elsewhere");
    pump.take(now());
    pump.setRoad("streamed", 5);
    pump.setRoad("elsewhere", 4); // a connection that ended, and went unnoticed
    QStringList givenUp;
    for (int i = 0; i < 30; ++i) { // 3 s of an answer arriving
        scheduler.advance(100ms);
        givenUp += pump.expire(now(), 5, now());
        for (const QString& key : pump.take(now()))
            pump.setRoad(key, 4);
    }
    EXPECT_EQ(givenUp, QStringList{"elsewhere"});
    EXPECT_EQ(pump.asks("streamed"), 1);
    EXPECT_FALSE(pump.gaveUpADatagram());

    // The news stops: the usual wait, and tries.
    const Clock::TimePoint lastNews = now();
    scheduler.advance(900ms);
    EXPECT_TRUE(pump.expire(now(), 5, lastNews).isEmpty());
    EXPECT_FALSE(pump.hasQueued());
    scheduler.advance(100ms);
    EXPECT_TRUE(pump.expire(now(), 5, lastNews).isEmpty());
    EXPECT_EQ(pump.take(now()), QStringList{"streamed"});
    pump.setRoad("streamed", 5);
    scheduler.advance(1s);
    EXPECT_EQ(pump.expire(now(), 5, lastNews), QStringList{"streamed"});
    EXPECT_FALSE(pump.gaveUpADatagram());

    // Over UDP.
    pump.enqueue("big");
    for (int ask = 0; ask < 2; ++ask) {
        pump.take(now());
        scheduler.advance(1s);
        givenUp = pump.expire(now(), 5, now());
    }
    EXPECT_EQ(givenUp, QStringList{"big"});
    EXPECT_TRUE(pump.gaveUpADatagram());
    pump.clear();
    EXPECT_TRUE(pump.gaveUpADatagram());
}

TEST(QueryPumpTest, ClearingForgetsQueueAndFlight)
{
    ManualScheduler scheduler;
    QueryPump pump({.inFlight = 1});
    pump.enqueue("a");
    pump.enqueue("b");
    pump.take(scheduler.clock().now());
    pump.drop("b");
    EXPECT_FALSE(pump.isWaitingFor("b"));
    pump.clear();
    EXPECT_TRUE(pump.isIdle());
    EXPECT_FALSE(pump.hasQueued());
    EXPECT_EQ(pump.asks("a"), 0);
}

} // namespace
