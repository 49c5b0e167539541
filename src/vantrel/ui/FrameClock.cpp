#include "ui/FrameClock.h"

#include "shared/ThreadCheck.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

// Whether Qt may take `widget` to cover its rectangle: a widget that paints every pixel of its
// rectangle, fills its background, or is a window. Qt's own test is narrower; one too many here
// only costs a wider repaint.
bool mayBeOpaque(const QWidget* widget)
{
    return widget->isWindow() || widget->autoFillBackground() ||
           widget->testAttribute(Qt::WA_OpaquePaintEvent) ||
           widget->testAttribute(Qt::WA_PaintOnScreen);
}

// The regions a frame's callbacks asked to repaint, painted after the last callback. Each is
// repainted from the nearest widget at or above the one that asked that may be opaque: Qt
// leaves out of a widget's repaint what its opaque children cover, so a repaint from higher
// up would not reach a view inside an opaque one.
class FrameRepaints {
public:
    static inline FrameRepaints* current = nullptr; // while a frame's callbacks run

    void add(QWidget* widget, const QRegion& region)
    {
        if (!widget->isVisible())
            return; // as update() does
        QWidget* from = widget;
        while (!mayBeOpaque(from))
            from = from->parentWidget();
        const QRegion inFrom =
            region.intersected(widget->rect()).translated(widget->mapTo(from, QPoint(0, 0)));
        if (inFrom.isEmpty())
            return;
        const auto entry = std::find_if(m_repaints.begin(), m_repaints.end(),
                                        [from](const auto& r) { return r.widget == from; });
        if (entry != m_repaints.end())
            entry->region += inFrom;
        else
            m_repaints.push_back({from, inFrom});
    }

    void paint()
    {
        for (const Repaint& repaint : m_repaints)
            if (repaint.widget)
                repaint.widget->repaint(repaint.region);
    }

private:
    struct Repaint {
        QPointer<QWidget> widget;
        QRegion region;
    };
    std::vector<Repaint> m_repaints;
};

} // namespace

struct FrameClock::Ticket::Subscriber {
    Callback onFrame;
    bool active = true;
};

// The clock of one scheduler: alive while a ticket holds it (or a tick runs).
class FrameClock::Hub : public std::enable_shared_from_this<Hub> {
public:
    explicit Hub(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }
    ~Hub()
    {
        const auto entry = hubs().find(&m_scheduler);
        if (entry != hubs().end() && entry->second.expired())
            hubs().erase(entry);
    }

    static std::unordered_map<const Scheduler*, std::weak_ptr<Hub>>& hubs()
    {
        static std::unordered_map<const Scheduler*, std::weak_ptr<Hub>> registry;
        return registry;
    }

    void add(std::shared_ptr<Ticket::Subscriber> subscriber)
    {
        m_subscribers.push_back(std::move(subscriber));
        if (!m_ticking)
            m_retired.clear();
        if (m_task && !m_task->isActive()) // stopped earlier in this turn: start afresh
            m_retired.push_back(std::move(m_task));
        if (!m_task) {
            std::weak_ptr<Hub> weak = weak_from_this();
            m_task = m_scheduler.schedule(
                interval,
                [weak] {
                    // Holds the hub through the tick, even when the tick drops the last ticket.
                    if (const std::shared_ptr<Hub> hub = weak.lock())
                        hub->tick();
                },
                interval);
        }
    }

    void remove(const Ticket::Subscriber* subscriber)
    {
        std::erase_if(m_subscribers, [subscriber](const auto& s) { return s.get() == subscriber; });
        if (m_subscribers.empty() && m_task)
            m_task->cancel(); // destroyed with the hub, never inside its own run
    }

private:
    void tick()
    {
        const Frame frame = frameNow(m_scheduler);
        const auto subscribers = m_subscribers; // callbacks may add or drop tickets
        FrameRepaints repaints;
        FrameRepaints* const outer = std::exchange(FrameRepaints::current, &repaints);
        m_ticking = true;
        for (const auto& subscriber : subscribers)
            if (subscriber->active)
                subscriber->onFrame(frame);
        m_ticking = false;
        FrameRepaints::current = outer;
        repaints.paint();
    }

    Scheduler& m_scheduler;
    std::vector<std::shared_ptr<Ticket::Subscriber>> m_subscribers;
    std::unique_ptr<ScheduledTask> m_task;
    // Stopped tasks that may still be running their last tick; a task is never destroyed
    // inside its own run.
    std::vector<std::unique_ptr<ScheduledTask>> m_retired;
    bool m_ticking = false;
};

std::unique_ptr<FrameClock::Ticket> FrameClock::subscribe(Scheduler& scheduler, Callback onFrame)
{
    VANTREL_ASSERT_MAIN_THREAD();
    auto& hubs = Hub::hubs();
    std::shared_ptr<Hub> hub = hubs[&scheduler].lock();
    if (!hub) {
        hub = std::make_shared<Hub>(scheduler);
        hubs[&scheduler] = hub;
    }
    auto subscriber = std::make_shared<Ticket::Subscriber>();
    subscriber->onFrame = std::move(onFrame);
    hub->add(subscriber);
    return std::unique_ptr<Ticket>(new Ticket(std::move(hub), std::move(subscriber)));
}

FrameClock::Frame FrameClock::frameNow(const Scheduler& scheduler)
{
    return {scheduler.clock().now(), scheduler.clock().wallNow()};
}

void FrameClock::repaint(QWidget* widget, const QRegion& region)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (FrameRepaints::current)
        FrameRepaints::current->add(widget, region);
    else
        widget->update(region);
}

FrameClock::Ticket::Ticket(std::shared_ptr<Hub> hub, std::shared_ptr<Subscriber> subscriber)
    : m_hub(std::move(hub))
    , m_subscriber(std::move(subscriber))
{
}

FrameClock::Ticket::~Ticket()
{
    m_subscriber->active = false; // a tick in progress skips it
    m_hub->remove(m_subscriber.get());
}

} // namespace vantrel
