#pragma once

#include "shared/Clock.h"
#include "shared/Scheduler.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

class QRegion;
class QWidget;

namespace vantrel {

// The one 30 Hz clock that every animated view of a scheduler follows, so views that animate
// together stay in step and nothing ticks while nothing animates. A view holds a ticket while it
// animates; the scheduler runs one repeating task while at least one ticket exists, and every
// ticket is handed the same frame on each tick. A ticket may be dropped, and new ones taken,
// from inside a frame callback. Main thread only (the scheduler's thread).
class FrameClock {
public:
    static constexpr Scheduler::Duration interval =
        std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(1.0 / 30));

    // One tick, read once from the scheduler's clock for every ticket.
    struct Frame {
        Clock::TimePoint time; // steady: for durations
        QDateTime wallTime;    // for what a person reads
    };
    using Callback = std::function<void(const Frame&)>;

    class Ticket;

    // Calls `onFrame` on every tick until the ticket is destroyed. The first tick comes one
    // interval from now; read frameNow() to draw at once.
    [[nodiscard]] static std::unique_ptr<Ticket> subscribe(Scheduler& scheduler, Callback onFrame);
    // The frame as the scheduler's clock reads now.
    static Frame frameNow(const Scheduler& scheduler);

    // Repaints `region` of `widget` (in its coordinates). Inside a frame callback the repaint
    // waits until every callback of the frame has run, and is then done at once together with
    // the frame's other repaints under the same opaque widget: one paint a frame and no event
    // posted, so an animation frame wakes the event loop once, for its tick. Elsewhere:
    // widget->update(region).
    static void repaint(QWidget* widget, const QRegion& region);

private:
    class Hub;
};

class FrameClock::Ticket {
public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

private:
    friend class FrameClock;
    struct Subscriber;
    Ticket(std::shared_ptr<Hub> hub, std::shared_ptr<Subscriber> subscriber);

    std::shared_ptr<Hub> m_hub;
    std::shared_ptr<Subscriber> m_subscriber;
};

} // namespace vantrel
