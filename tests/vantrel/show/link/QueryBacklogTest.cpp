// What QLab left unanswered over the last second, from the link's counts at each tick.
#include "show/link/QueryBacklog.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(QueryBacklogTest, CountsTheLastSecondsUnansweredQueries)
{
    QueryBacklog backlog;
    EXPECT_EQ(backlog.unanswered(), 0);
    EXPECT_EQ(backlog.room(40), 40);

    // Ten ticks of 50 queries, 40 answered each (the answers of earlier ones may come later).
    QLabLink::Traffic traffic;
    for (int tick = 0; tick <= 10; ++tick) {
        backlog.note(traffic);
        traffic.sent += 50;
        traffic.answered += 40;
    }
    EXPECT_EQ(backlog.unanswered(), 100);
    EXPECT_EQ(backlog.room(40), 40);
    EXPECT_EQ(backlog.room(100), QueryBacklog::limit - 100);

    // QLab falls silent: the backlog fills within a few ticks, and is held at the limit.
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
}
