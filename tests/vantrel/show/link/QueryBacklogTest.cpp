// Whether QLab keeps up: what it left unanswered over the last second, from the link's counts at
// each tick, and how late its answers come.
#include "show/link/QueryBacklog.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;

TEST(QueryBacklogTest, CountsTheLastSecondsUnansweredQueries)
{
    QueryBacklog backlog;
    EXPECT_EQ(backlog.unanswered(), 0);
    EXPECT_EQ(backlog.room(40), 40);

    // Ten ticks of 50 queries, 40 answered each (the answers of earlier ones may come later).
    QLabLink::Traffic traffic;
    for (int tick = 0; tick <= 10; ++tick) {
        traffic.sent += 50;
        traffic.answered += 40;
        backlog.note(traffic);
    }
    EXPECT_EQ(backlog.unanswered(), 100);
    EXPECT_EQ(backlog.room(40), 40);
    EXPECT_EQ(backlog.room(100), QueryBacklog::limit - 100);

    // QLab stops reading: nothing answered for half a second leaves no room, whatever the
    // count (what it leaves unanswered longer than a second would fill its buffer all the same).
    for (int tick = 0; tick < 5; ++tick) {
        traffic.sent += 2;
        backlog.note(traffic);
        EXPECT_EQ(backlog.stalled(), tick == 4) << tick;
    }
    // (Nothing sent in the half second before says nothing: a link just made, say.)
    QueryBacklog quiet;
    QLabLink::Traffic idle{7, 7};
    for (int tick = 0; tick < 11; ++tick)
        quiet.note(idle);
    for (int tick = 0; tick < 5; ++tick) {
        idle.sent += 2;
        quiet.note(idle);
        EXPECT_FALSE(quiet.stalled()) << tick;
    }
    EXPECT_LT(backlog.unanswered(), QueryBacklog::limit);
    EXPECT_EQ(backlog.room(40), 0);

    // Silent for longer: the backlog is held at the limit.
    for (int tick = 0; tick < 10; ++tick) {
        traffic.sent += 50;
        backlog.note(traffic);
    }
    EXPECT_EQ(backlog.unanswered(), QueryBacklog::limit);
    EXPECT_EQ(backlog.room(40), 0);

    // It answers all again: a second later nothing is owed.
    traffic.answered = traffic.sent;
    for (int tick = 0; tick < 11; ++tick) {
        backlog.note(traffic);
        traffic.sent += 2;
        traffic.answered += 2;
    }
    EXPECT_EQ(backlog.unanswered(), 0);
    EXPECT_FALSE(backlog.stalled());
}

// Answers that come late have waited in QLab's buffer: ticks without room let it drain, about as
// long as they waited, however little is unanswered.
TEST(QueryBacklogTest, ALateAnswerLeavesNoRoomWhileItsQueueDrains)
{
    using namespace std::chrono_literals;
    struct Row {
        std::chrono::nanoseconds delay;
        int ticksWithoutRoom;
    };
    for (const Row& row : {Row{QueryBacklog::lateAnswer, 0}, Row{QueryBacklog::lateAnswer + 1ms, 5},
                           Row{1050ms, 11}, Row{30s, 20}}) {
        SCOPED_TRACE(row.delay.count());
        QueryBacklog backlog;
        QLabLink::Traffic traffic;
        const auto tick = [&] {
            traffic.sent += 40;
            traffic.answered += 40;
            backlog.note(traffic);
        };
        tick();
        backlog.noteAnswerTimes(0ms, row.delay); // the link itself answers at once
        int without = 0;
        for (int i = 0; i < 30; ++i) {
            tick();
            if (backlog.room(40) == 0) {
                EXPECT_EQ(without, i) << "room came back, then went";
                ++without;
            }
        }
        EXPECT_EQ(without, row.ticksWithoutRoom);
    }
}

// A link that takes its time with every answer (a show machine on Wi-Fi, a busy QLab that keeps
// up) has no queue: its own delay, the fastest answer of the last seconds, never leaves the poll
// without room; answers later than that still do. A link that becomes slower is taken for a
// queue only until its fastest answers of before have aged.
TEST(QueryBacklogTest, ALinksOwnDelayIsNoQueue)
{
    using namespace std::chrono_literals;
    for (const auto own : {250ms, 500ms, 800ms}) {
        SCOPED_TRACE(own.count());
        QueryBacklog backlog;
        QLabLink::Traffic traffic;
        int withoutRoom = 0;
        for (int tick = 0; tick < 100; ++tick) {
            traffic.sent += 40;
            traffic.answered += 40;
            backlog.note(traffic);
            backlog.noteAnswerTimes(own, own + 150ms); // some wait a little behind others
            withoutRoom += backlog.room(40) == 0;
        }
        EXPECT_EQ(withoutRoom, 0);
        EXPECT_EQ(backlog.ownDelay(), own);

        // A queue builds up: answers 0.3 s later than the link's own.
        traffic.sent += 40;
        traffic.answered += 40;
        backlog.note(traffic);
        backlog.noteAnswerTimes(own + 300ms, own + 300ms);
        EXPECT_EQ(backlog.room(40), 0);
    }

    // From answers at once to answers 0.5 s late, for good: no room while the fast ones are
    // remembered, then room on every tick.
    QueryBacklog backlog;
    QLabLink::Traffic traffic;
    const auto tick = [&](std::chrono::milliseconds took) {
        traffic.sent += 40;
        traffic.answered += 40;
        backlog.note(traffic);
        if (backlog.room(40) > 0) // nothing is asked, so nothing answered, while it drains
            backlog.noteAnswerTimes(took, took);
        return backlog.room(40) > 0;
    };
    for (int i = 0; i < 20; ++i)
        tick(0ms);
    int lastWithoutRoom = -1;
    for (int i = 0; i < 100; ++i) {
        if (!tick(500ms))
            lastWithoutRoom = i;
    }
    EXPECT_GE(lastWithoutRoom, 0);
    // (A drain begun just before they aged runs its course.)
    EXPECT_LT(lastWithoutRoom, int(QueryBacklog::ownDelaySpan) + 10);
}
