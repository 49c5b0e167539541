#include "WebStatusServer.h"

#include "web/ShowModelAccess.h"
#include "web/WaveformIdTable.h"
#include "web/WaveformStoreAdapter.h"
#include "web/WebListener.h"

#include "show/OSCManager.h"
#include "waveform/WaveformStore.h"

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/Scheduler.h"
#include "shared/SerialQueue.h"
#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

namespace vantrel {
namespace {

UserDefaults& defaultsOf(const WebStatusServer::Options& options)
{
    return options.defaults ? *options.defaults : UserDefaults::standard();
}

quint16 storedPort(const UserDefaults& defaults)
{
    return quint16(defaults.integer(WebStatusServer::portKey, WebStatusServer::lowestPort, 65535)
                       .value_or(WebStatusServer::defaultPort));
}

bool storedEnabled(const UserDefaults& defaults)
{
    return defaults.boolValue(WebStatusServer::enabledKey);
}

WebStatusServer::Options withDefaults(UserDefaults& defaults)
{
    WebStatusServer::Options options;
    options.defaults = &defaults;
    return options;
}

} // namespace

WebStatusServer::WebStatusServer(QObject* parent) : WebStatusServer(Options{}, parent) {}

WebStatusServer::WebStatusServer(UserDefaults& defaults, QObject* parent)
    : WebStatusServer(withDefaults(defaults), parent)
{
}

WebStatusServer::WebStatusServer(Options options, QObject* parent)
    : ObservableObject(parent),
      isEnabled(this, storedEnabled(defaultsOf(options))),
      port(this, storedPort(defaultsOf(options))),
      m_defaults(defaultsOf(options)),
      m_listenPort(port()),
      m_waveformIds(std::make_unique<WaveformIdTable>()),
      m_waveformStore(std::make_unique<WaveformStoreAdapter>(
          options.waveformStore ? *options.waveformStore : WaveformStore::shared())),
      m_queue(std::make_unique<SerialQueue>(QString::fromLatin1(webQueueLabel)))
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_show = std::make_unique<ShowModelAccess>(
        *m_waveformIds, options.clock ? *options.clock : Clock::system(), m_queue->context());

    WebListener::Options listenerOptions{options.listenAddress, options.advertise, options.http};
    Scheduler* scheduler = options.webScheduler;
    // Made on the web queue, where its sockets and timers live; every later step queues behind.
    m_queue->async([this, listenerOptions, scheduler] {
        m_listener = std::make_unique<WebListener>(
            *m_show, *m_waveformStore, *m_waveformIds, m_listenPort,
            scheduler ? *scheduler : Scheduler::system(), listenerOptions,
            [this](const ListenerStatus& status) { publish(status); });
    });

    // Subscribing hands each the current value at once; the bootstrapping flag ignores that.
    m_enabledSubscription = isEnabled.subscribe([this](bool enabled) { enabledChanged(enabled); });
    m_portSubscription = port.subscribe([this](quint16 value) { portChanged(value); });
    m_isBootstrapping = false;
}

WebStatusServer::~WebStatusServer()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_restartToken)
        m_restartToken->cancel();
    // The listener and its connections go on their own thread; queued hops to it are dropped
    // with the queue, and hops from it to this object with this object.
    m_queue->sync([this] { m_listener.reset(); });
    m_show.reset();
    m_queue.reset();
}

void WebStatusServer::attach(OSCManager& manager)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_manager = &manager;
    m_show->setManager(&manager);
    const bool serves = isEnabled();
    m_queue->async([this, serves] {
        m_listener->setServesPage(serves);
        m_listener->start(0);
    });
}

OSCManager* WebStatusServer::manager() const
{
    return m_manager;
}

SerialQueue& WebStatusServer::queue() const
{
    return *m_queue;
}

quint16 WebStatusServer::listeningPort() const
{
    return m_listener && m_listener->isListening() ? m_listener->listeningPort() : 0;
}

bool WebStatusServer::isAdvertising() const
{
    return m_listener && m_listener->isAdvertising();
}

int WebStatusServer::connectionCount() const
{
    return m_listener ? m_listener->connectionCount() : 0;
}

void WebStatusServer::enabledChanged(bool enabled)
{
    if (m_isBootstrapping)
        return;
    m_defaults.setBool(enabledKey, enabled);
    m_queue->async([this, enabled] { m_listener->applyEnabledState(enabled); });
}

void WebStatusServer::portChanged(quint16 value)
{
    if (m_isBootstrapping)
        return;
    if (value < lowestPort) {
        port = lowestPort; // runs this again with 1024; the lower value is never stored
        return;
    }
    m_listenPort.store(value);
    m_defaults.setInteger(portKey, value);
    scheduleRestart();
}

void WebStatusServer::scheduleRestart()
{
    // Only the last of quick port changes runs its restart from the main thread; each restart
    // that runs stops the listener and starts it again 0.35 s later.
    if (m_restartToken)
        m_restartToken->cancel();
    auto token = std::make_shared<CancelToken>();
    m_restartToken = token;
    const bool serves = isEnabled();
    runOnMain(this, [this, token, serves] {
        if (token->isCancelled())
            return;
        m_queue->async([this, serves] { m_listener->restart(serves, toDuration(restartDelay)); });
    });
}

void WebStatusServer::publish(const ListenerStatus& status)
{
    // From the web queue; dropped when this object is gone before it runs.
    runOnMain(this, [this, status] {
        isRunning = status.running;
        if (status.lastError)
            lastError = *status.lastError;
        if (status.addresses)
            addresses = *status.addresses;
    });
}

} // namespace vantrel
