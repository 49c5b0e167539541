#include "ShowModelAccess.h"

#include "web/StatusSnapshot.h"

#include "show/OSCManager.h"

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/ThreadCheck.h"

#include <atomic>
#include <vector>

namespace vantrel {
namespace {

const QByteArray& emptySnapshotJSON()
{
    static const QByteArray json = encodeSnapshot(emptySnapshot());
    return json;
}

} // namespace

// A build of the snapshot. The requests that wait for it are added and answered on
// answerContext's thread only; the main thread only says when it has begun.
struct ShowModelAccess::Build {
    std::atomic<bool> begun{false};
    std::vector<Done> waiting;
};

// The last snapshot encoded, and its JSON. During a show the model changes ten times a second
// while polls come much more often, so most builds equal the one before.
struct ShowModelAccess::LastEncoded {
    WebSnapshot snapshot;
    QByteArray json;

    QByteArray encode(WebSnapshot next)
    {
        if (json.isNull() || next != snapshot) {
            json = encodeSnapshot(next);
            snapshot = std::move(next);
        }
        return json;
    }
};

ShowModelAccess::ShowModelAccess(WaveformIdTable& ids, const Clock& clock, QObject* answerContext)
    : m_ids(ids), m_clock(clock), m_answerContext(answerContext),
      m_mainContext(std::make_unique<QObject>()), m_lastEncoded(std::make_shared<LastEncoded>())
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
    // A build that the main thread has begun may have read the model before this request came.
    if (!m_lastBuild || m_lastBuild->begun.load()) {
        m_lastBuild = std::make_shared<Build>();
        runOnMain(m_mainContext.get(), [this, build = m_lastBuild] { buildSnapshot(build); });
    }
    m_lastBuild->waiting.push_back(std::move(done));
}

void ShowModelAccess::buildSnapshot(const std::shared_ptr<Build>& build)
{
    build->begun.store(true); // before the model is read
    if (!m_manager) {
        QMetaObject::invokeMethod(
            m_answerContext,
            [build] {
                for (const Done& done : build->waiting)
                    done(emptySnapshotJSON());
            },
            Qt::QueuedConnection);
        return;
    }
    // Built here, from one moment of the model; encoded on the web service's thread.
    WebSnapshot snapshot = makeSnapshot(*m_manager, m_ids, m_clock.wallNow());
    QMetaObject::invokeMethod(
        m_answerContext,
        [build, snapshot = std::move(snapshot), last = m_lastEncoded]() mutable {
            const QByteArray json = last->encode(std::move(snapshot));
            for (const Done& done : build->waiting)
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
