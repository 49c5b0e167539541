#include "ShowModelAccess.h"

#include "web/StatusSnapshot.h"

#include "show/OSCManager.h"

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/ThreadCheck.h"

namespace vantrel {
namespace {

const QByteArray& emptySnapshotJSON()
{
    static const QByteArray json = encodeSnapshot(emptySnapshot());
    return json;
}

} // namespace

ShowModelAccess::ShowModelAccess(WaveformIdTable& ids, const Clock& clock, QObject* answerContext)
    : m_ids(ids), m_clock(clock), m_answerContext(answerContext),
      m_mainContext(std::make_unique<QObject>())
{
    VANTREL_ASSERT_MAIN_THREAD();
}

ShowModelAccess::~ShowModelAccess()
{
    VANTREL_ASSERT_MAIN_THREAD();
}

void ShowModelAccess::setManager(OSCManager* manager)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_manager = manager;
}

void ShowModelAccess::snapshotJSON(std::function<void(QByteArray)> done)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(done));
        if (m_buildQueued)
            return; // the queued build answers this request too
        m_buildQueued = true;
    }
    runOnMain(m_mainContext.get(), [this] { buildSnapshot(); });
}

void ShowModelAccess::buildSnapshot()
{
    std::vector<Done> waiting;
    {
        std::lock_guard lock(m_mutex);
        waiting.swap(m_waiting);
        m_buildQueued = false;
    }
    if (!m_manager) {
        QMetaObject::invokeMethod(
            m_answerContext,
            [waiting = std::move(waiting)] {
                for (const Done& done : waiting)
                    done(emptySnapshotJSON());
            },
            Qt::QueuedConnection);
        return;
    }
    // Built here, from one moment of the model; encoded on the web service's thread.
    WebSnapshot snapshot = makeSnapshot(*m_manager, m_ids, m_clock.wallNow());
    QMetaObject::invokeMethod(
        m_answerContext,
        [waiting = std::move(waiting), snapshot = std::move(snapshot)] {
            const QByteArray json = encodeSnapshot(snapshot);
            for (const Done& done : waiting)
                done(json);
        },
        Qt::QueuedConnection);
}

void ShowModelAccess::connectIfNeeded()
{
    runOnMain(m_mainContext.get(), [this] {
        // An established link is never reopened from the web.
        if (m_manager && !m_manager->isConnected())
            m_manager->reconnect();
    });
}

void ShowModelAccess::applyTimerAction(TimerAction action)
{
    runOnMain(m_mainContext.get(), [this, action] {
        if (!m_manager)
            return;
        switch (action) {
        case TimerAction::start: m_manager->startTimer(); break;
        case TimerAction::pause: m_manager->pauseTimer(); break;
        case TimerAction::reset: m_manager->resetTimer(); break;
        }
    });
}

} // namespace vantrel
