#include "ui/FrameClock.h"

#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace vantrel;
using namespace std::chrono_literals;
using test::ManualScheduler;

TEST(FrameClock, TicketsShareOneFrameThirtyTimesASecond)
{
    ManualScheduler scheduler;
    std::vector<Clock::TimePoint> first, second;
    auto a = FrameClock::subscribe(scheduler, [&](const auto& f) { first.push_back(f.time); });
    auto b = FrameClock::subscribe(scheduler, [&](const auto& f) { second.push_back(f.time); });
    EXPECT_EQ(scheduler.pendingCount(), 1u); // one task for both

    scheduler.advance(1s);
    EXPECT_EQ(first.size(), 30u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.front() - scheduler.clock().now() + 1s, FrameClock::interval);

    // A second scheduler has its own clock.
    ManualScheduler other;
    int otherFrames = 0;
    auto c = FrameClock::subscribe(other, [&](const auto&) { ++otherFrames; });
    scheduler.advance(100ms);
    EXPECT_EQ(otherFrames, 0);
    other.advance(100ms);
    EXPECT_EQ(otherFrames, 3);
}

TEST(FrameClock, NothingTicksWithoutATicket)
{
    ManualScheduler scheduler;
    int frames = 0;
    auto ticket = FrameClock::subscribe(scheduler, [&](const auto&) { ++frames; });
    scheduler.advance(100ms);
    ticket.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(1s);
    EXPECT_EQ(frames, 3);

    // A new ticket starts the clock again.
    ticket = FrameClock::subscribe(scheduler, [&](const auto&) { ++frames; });
    scheduler.advance(100ms);
    EXPECT_EQ(frames, 6);
}

// Dropping tickets from inside a frame, the last one included, and taking a new one there.
TEST(FrameClock, TicketsMayComeAndGoInsideAFrame)
{
    ManualScheduler scheduler;
    std::unique_ptr<FrameClock::Ticket> self, other, later;
    int selfFrames = 0, otherFrames = 0, laterFrames = 0;
    self = FrameClock::subscribe(scheduler, [&](const auto&) {
        ++selfFrames;
        self.reset();
        other.reset(); // not yet called this frame: it is skipped
    });
    other = FrameClock::subscribe(scheduler, [&](const auto&) { ++otherFrames; });
    scheduler.advance(100ms);
    EXPECT_EQ(selfFrames, 1);
    EXPECT_EQ(otherFrames, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    std::unique_ptr<FrameClock::Ticket> restart;
    restart = FrameClock::subscribe(scheduler, [&](const auto&) {
        restart.reset();
        later = FrameClock::subscribe(scheduler, [&](const auto&) { ++laterFrames; });
    });
    scheduler.advance(FrameClock::interval);
    EXPECT_EQ(laterFrames, 0); // from the next frame on
    scheduler.advance(FrameClock::interval * 2);
    EXPECT_EQ(laterFrames, 2);
    later.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(FrameClock, FramesCarryTheWallTime)
{
    ManualScheduler scheduler;
    scheduler.manualClock().setWallTime(QDateTime(QDate(2024, 5, 6), QTime(19, 30), Qt::UTC));
    QDateTime seen;
    auto ticket = FrameClock::subscribe(scheduler, [&](const auto& f) { seen = f.wallTime; });
    scheduler.advance(FrameClock::interval);
    EXPECT_EQ(seen, scheduler.clock().wallNow());
    EXPECT_EQ(FrameClock::frameNow(scheduler).time, scheduler.clock().now());
}
