/*
 * Runs the watch as a chain of callbacks: a step reads the cue paths and passes the cleaned list
 * to the sync pass, and its done callback starts a sleep whose end begins the next step. The phase
 * sets the sleep's length, and a change of targets cuts it short. m_idleSleep is set only between
 * steps, so it also tells whether the watch is asleep. Without a sync pass set, a step ends after
 * the read.
 */
#include "uploader/UploaderModel.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "uploader/VantrelBrowseMonitor.h"

using namespace std::chrono_literals;

namespace uploader {
namespace {

QString storedHost(vantrel::UserDefaults& defaults)
{
    return defaults.text(QStringLiteral("uploaderHost")).value_or(QStringLiteral("127.0.0.1"));
}

QString storedPort(vantrel::UserDefaults& defaults)
{
    const auto port = defaults.integer(QStringLiteral("uploaderPort"), 1024, 65535);
    return port ? QString::number(*port) : QStringLiteral("8787");
}

} // namespace

UploaderModel::UploaderModel(Services services, QObject* parent)
    : vantrel::ObservableObject(parent)
    , host(this, storedHost(*services.defaults))
    , portText(this, storedPort(*services.defaults))
    , files(this)
    , banner(this, startText)
    , status(this, startText)
    , phase(this, SyncPhase::ready)
    , isSending(this, false)
    , isReading(this, false)
    , m_services(std::move(services))
{
}

UploaderModel::~UploaderModel()
{
    *m_alive = false;
}

// A step that finds the phase still working ends at once, so 500 ms is how often the watch looks
// again. A failed read is retried after 1 s, unless the phase was done, which stays and keeps its
// 2 s.
vantrel::Scheduler::Duration UploaderModel::idleSleep(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::working:
    case SyncPhase::choose:
        return 500ms;
    case SyncPhase::failed:
        return 1s;
    case SyncPhase::ready:
    case SyncPhase::done:
        break;
    }
    return 2s;
}

void UploaderModel::startWatching()
{
    if (automatic)
        return;
    automatic = true;
    m_watching = true;
    if (m_services.ensureBrowsing)
        m_services.ensureBrowsing();
    // Posted from any thread; the sleep itself is only touched here, on the model's thread.
    m_targetsChanged = m_services.notifications->addObserver(
        VantrelBrowseMonitor::targetsDidChange,
        [this, alive = std::weak_ptr<bool>(m_alive)](const vantrel::Notification&) {
            if (alive.expired())
                return;
            QMetaObject::invokeMethod(this, [this] { cutSleep(); });
        });
    status = QStringLiteral("正在自动同步波形…");
    loop();
}

void UploaderModel::stopWatching()
{
    m_watching = false;
    // During a step there is no sleep to drop; the step runs out, and sleep() or loop() then sees
    // m_watching false and ends the subscription.
    if (m_idleSleep) {
        m_idleSleep.reset();
        m_targetsChanged.reset();
    }
}

void UploaderModel::loop()
{
    if (!m_watching) {
        m_targetsChanged.reset();
        return;
    }
    watchStep([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            sleep();
    });
}

void UploaderModel::sleep()
{
    if (!m_watching) {
        m_targetsChanged.reset();
        return;
    }
    m_idleSleep = m_services.scheduler->schedule(idleSleep(phase), [this] { wake(); });
}

void UploaderModel::wake()
{
    // Emptying m_idleSleep marks the watch as awake, so cutSleep() does nothing from here on. The
    // local keeps the running task alive while loop() may already store the next one.
    const auto finished = std::move(m_idleSleep); // the running task goes when this returns
    loop();
}

// Swaps the sleep for one of zero length, so the step starts from the scheduler and not inside the
// notification.
void UploaderModel::cutSleep()
{
    // Only a sleep is cut; a notification during a step is not remembered.
    if (m_idleSleep)
        m_idleSleep = m_services.scheduler->schedule(0ns, [this] { wake(); });
}

// While the model lives, each path has to lead to done, because the next sleep hangs on it;
// without that call the watch stands still.
void UploaderModel::watchStep(std::function<void()> done)
{
    if (isSending() || isReading() || phase() == SyncPhase::working) {
        done();
        return;
    }
    m_services.source->read(
        [this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](QLabPathRead read) {
            if (alive.expired())
                return;
            if (!read.paths) {
                status = read.failureText() + QStringLiteral("（值守中）");
                if (phase() != SyncPhase::done)
                    phase = SyncPhase::failed;
                done();
                return;
            }
            const QStringList paths = cleanQLabPaths(*read.paths);
            if (!m_syncPass) {
                done();
                return;
            }
            m_syncPass(paths, done);
        });
}

} // namespace uploader
