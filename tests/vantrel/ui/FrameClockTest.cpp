#include "ui/FrameClock.h"

#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>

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

namespace {

// A widget that records the regions it was asked to paint.
class FrameClockPaintProbe : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QRegion> painted;

protected:
    void paintEvent(QPaintEvent* event) override { painted.push_back(event->region()); }
};

// Counts the update requests a window handles.
class FrameClockUpdateCounter : public QObject {
public:
    int requests = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        requests += event->type() == QEvent::UpdateRequest;
        return false;
    }
};

} // namespace

// Views repainting on a frame paint together once the frame's callbacks have run, at once, with
// nothing left for the event loop; outside a frame a repaint waits for the loop, as update() does.
TEST(FrameClock, AFramePaintsItsWindowOnceWhenItsCallbacksHaveRun)
{
    ManualScheduler scheduler;
    QWidget window;
    window.resize(220, 120);
    // Inside an opaque widget, whose repaint Qt takes to cover its children's.
    auto* opaque = new QWidget(&window);
    opaque->setAutoFillBackground(true);
    opaque->setGeometry(10, 10, 200, 100);
    auto* left = new FrameClockPaintProbe(opaque);
    auto* right = new FrameClockPaintProbe(opaque);
    left->setGeometry(0, 0, 100, 100);
    right->setGeometry(100, 0, 100, 100);
    window.show();
    QCoreApplication::processEvents();
    left->painted.clear();
    right->painted.clear();
    FrameClockUpdateCounter counter;
    window.installEventFilter(&counter);

    std::vector<std::size_t> paintsSeenByCallbacks;
    auto a = FrameClock::subscribe(scheduler, [&](const auto&) {
        FrameClock::repaint(left, QRect(10, 10, 5, 5));
        paintsSeenByCallbacks.push_back(left->painted.size() + right->painted.size());
    });
    auto b = FrameClock::subscribe(scheduler, [&](const auto&) {
        FrameClock::repaint(right, QRect(0, 0, 500, 5)); // held to the widget
        FrameClock::repaint(left, QRect(20, 20, 5, 5));
        paintsSeenByCallbacks.push_back(left->painted.size() + right->painted.size());
    });
    scheduler.advance(FrameClock::interval);

    EXPECT_EQ(paintsSeenByCallbacks, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(counter.requests, 1);
    ASSERT_EQ(left->painted.size(), 1u);
    EXPECT_EQ(left->painted[0], QRegion(QRect(10, 10, 5, 5)) + QRect(20, 20, 5, 5));
    ASSERT_EQ(right->painted.size(), 1u);
    EXPECT_EQ(right->painted[0], QRegion(QRect(0, 0, 100, 5)));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.requests, 1);

    a.reset();
    b.reset();
    FrameClock::repaint(left, QRect(0, 0, 5, 5));
    EXPECT_EQ(left->painted.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(left->painted.size(), 2u);

    // A hidden widget is not painted, as with update().
    right->hide();
    auto c = FrameClock::subscribe(
        scheduler, [&](const auto&) { FrameClock::repaint(right, QRect(0, 0, 5, 5)); });
    scheduler.advance(FrameClock::interval);
    QCoreApplication::processEvents();
    EXPECT_EQ(right->painted.size(), 1u);
}
