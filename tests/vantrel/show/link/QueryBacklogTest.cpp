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
        backlog.noteAnswerDelay(row.delay);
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
