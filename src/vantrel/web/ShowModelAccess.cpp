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

// The last snapshot encoded, and its JSON; on answerContext's thread only. During a show the model
// changes ten times a second while polls come much more often, so most builds equal the one before.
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
    : m_ids(ids)
    , m_clock(clock)
    , m_answerContext(answerContext)
    , m_mainContext(std::make_unique<QObject>())
    , m_lastEncoded(std::make_unique<LastEncoded>())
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
    if (!m_asked) {
        m_asked = std::make_shared<Build>();
        m_asked->waiting.push_back(std::move(done));
        ask(m_asked);
        return;
    }
    // A build that the main thread has begun may have read the model before this request came.
    if (!m_asked->begun.load()) {
        m_asked->waiting.push_back(std::move(done));
        return;
    }
    if (!m_next)
        m_next = std::make_shared<Build>();
    m_next->waiting.push_back(std::move(done));
}

void ShowModelAccess::ask(const std::shared_ptr<Build>& build)
{
    runOnMain(m_mainContext.get(), [this, build] { buildSnapshot(build); });
}

void ShowModelAccess::buildSnapshot(const std::shared_ptr<Build>& build)
{
    build->begun.store(true); // before the model is read
    if (!m_manager) {
        QMetaObject::invokeMethod(
            m_answerContext, [this, build] { answer(build, emptySnapshotJSON()); },
            Qt::QueuedConnection);
        return;
    }
    // Built here, from one moment of the model; encoded on the web service's thread.
    WebSnapshot snapshot = makeSnapshot(*m_manager, m_ids, m_clock.wallNow());
    QMetaObject::invokeMethod(
        m_answerContext,
        [this, build, snapshot = std::move(snapshot)]() mutable {
            answer(build, m_lastEncoded->encode(std::move(snapshot)));
        },
        Qt::QueuedConnection);
}

// On answerContext's thread. The next build is asked for before this one's requests are
// answered, so the main thread builds while they are.
void ShowModelAccess::answer(const std::shared_ptr<Build>& build, const QByteArray& json)
{
    m_asked = std::exchange(m_next, nullptr);
    if (m_asked)
        ask(m_asked);
    for (const Done& done : build->waiting)
        done(json);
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
