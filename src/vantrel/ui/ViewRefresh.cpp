#include "ViewRefresh.h"

#include "shared/ObservableObject.h"
#include "shared/ThreadCheck.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <vector>

namespace vantrel {
namespace {

// The refreshes asked for in one turn, run together from one posted event: a window's views
// each observe the model, and an event (and the event loop's wakeup) per view per change was
// most of what an idle window cost. Views refresh in the order they asked.
class RefreshBatch : public QObject {
public:
    static void add(ViewRefresh* view, std::function<void()> run)
    {
        RefreshBatch& batch = instance();
        batch.m_waiting.push_back({view, std::move(run)});
        if (batch.m_waiting.size() == 1)
            QMetaObject::invokeMethod(&batch, &RefreshBatch::runWaiting, Qt::QueuedConnection);
    }

private:
    struct Waiting {
        QPointer<ViewRefresh> view; // a view destroyed meanwhile is skipped
        std::function<void()> run;
    };

    static RefreshBatch& instance()
    {
        // Owned by the application, so a new application object gets a new batch.
        static QPointer<RefreshBatch> batch;
        if (!batch)
            batch = new RefreshBatch(QCoreApplication::instance());
        return *batch;
    }

    explicit RefreshBatch(QObject* parent)
        : QObject(parent)
    {
    }

    void runWaiting()
    {
        // Refreshes asked for while these run wait for the next turn.
        const std::vector<Waiting> due = std::exchange(m_waiting, {});
        for (const Waiting& waiting : due)
            if (waiting.view)
                waiting.run();
    }

    std::vector<Waiting> m_waiting;
};

} // namespace

ViewRefresh::ViewRefresh(QObject* view, std::function<void()> refresh)
    : QObject(view)
    , m_refresh(std::move(refresh))
{
}

void ViewRefresh::observe(ObservableObject& object)
{
    connect(&object, &ObservableObject::objectWillChange, this, &ViewRefresh::schedule);
}

void ViewRefresh::observeChanges(ObservableObject& object)
{
    connect(&object, &ObservableObject::valueWillChange, this, &ViewRefresh::schedule);
}

void ViewRefresh::schedule()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_pending)
        return;
    m_pending = true;
    RefreshBatch::add(this, [this] {
        if (m_pending)
            refreshNow();
    });
}

void ViewRefresh::refreshNow()
{
    m_pending = false;
    m_refresh();
}

} // namespace vantrel
