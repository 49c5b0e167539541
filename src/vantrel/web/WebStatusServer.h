#pragma once

#include "web/HttpServer.h"

#include "shared/ObservableObject.h"
#include "shared/Published.h"
#include "shared/Subscription.h"

#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace vantrel {

class CancelToken;
class Clock;
class OSCManager;
class Scheduler;
class SerialQueue;
class ShowModelAccess;
class UserDefaults;
class WaveformIdTable;
class WaveformStore;
class WaveformStoreAdapter;
class WebListener;
struct ListenerStatus;

// Vantrel's LAN web service: the status page and its API for browsers, and the end point where
// Vantrel Uploader delivers waveforms. It listens on a TCP port ("httpServicePort", 8787 by
// default) from the first attach() for the life of the process and advertises it by Bonjour as
// "_vantrel._tcp". The operator's switch ("httpServiceEnabled") only decides whether the page
// and its API are served; readiness and the uploader's waveform routes are served either way.
//
// Setting isEnabled saves it and applies it at once, without touching the listener. Setting
// port (raised to 1024 when lower) saves it and reopens the listener on the new port 0.35 s
// later. A port still in use is tried again six times over 5.25 s before its error is shown.
//
// Threads: the published values are written and the settings read on the main thread. The
// listener, every connection, request parsing and routing run on the service's own queue,
// "vantrel.web". Requests reach the show model only by hops to the main thread, which never
// waits for the web queue.
//
// One per process, owned by AppServices; holds the show model weakly. Construct, attach and
// destroy on the main thread. Destruction closes the listener and every connection.
class WebStatusServer : public ObservableObject {
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("httpServiceEnabled");
    static inline const QString portKey = QStringLiteral("httpServicePort");
    static constexpr quint16 defaultPort = 8787;
    static constexpr quint16 lowestPort = 1024;
    static constexpr std::chrono::milliseconds restartDelay{350};

    // What the program normally takes from the process; each may be replaced (tests).
    struct Options {
        UserDefaults* defaults = nullptr;        // UserDefaults::standard()
        WaveformStore* waveformStore = nullptr;  // WaveformStore::shared()
        const Clock* clock = nullptr;            // the snapshot's time of day: Clock::system()
        // Runs the retries, the delayed restart and the connections' time-outs on the web
        // queue (system timers when null; a test's scheduler is driven through queue()).
        Scheduler* webScheduler = nullptr;
        QHostAddress listenAddress = QHostAddress::Any; // every interface
        bool advertise = true;                          // Bonjour
        HttpServer::Settings http;
    };

    // Reads "httpServicePort" (an integer from 1024 to 65535, else 8787) and
    // "httpServiceEnabled" (absent: off). Listens on nothing yet.
    explicit WebStatusServer(QObject* parent = nullptr);
    explicit WebStatusServer(UserDefaults& defaults, QObject* parent = nullptr);
    explicit WebStatusServer(Options options, QObject* parent = nullptr);
    ~WebStatusServer() override;

    Published<bool> isEnabled;                   // the operator's switch for the page
    Published<quint16> port;                     // 1024 to 65535
    Published<bool> isRunning{this, false};      // the listener listens
    Published<std::optional<QString>> lastError{this}; // the last listener failure
    Published<QStringList> addresses{this};      // this machine's IPv4 addresses, while running

    // Remembers the show model (weakly) and starts listening, unless it listens already;
    // either way the page is served or not as the switch says. Called each time a main window
    // appears and each time the settings window opens.
    void attach(OSCManager& manager);
    OSCManager* manager() const;

    // The service's queue, for tests and diagnostics.
    SerialQueue& queue() const;
    // The port the listener listens on, 0 while it does not. Web queue only.
    quint16 listeningPort() const;
    // Whether the Bonjour advertisement is up. Web queue only.
    bool isAdvertising() const;
    // The connections being served. Web queue only.
    int connectionCount() const;

private:
    void enabledChanged(bool enabled);
    void portChanged(quint16 value);
    void scheduleRestart();
    void publish(const ListenerStatus& status);

    UserDefaults& m_defaults;
    bool m_isBootstrapping = true;
    std::atomic<quint16> m_listenPort; // the port that the next start listens on
    QPointer<OSCManager> m_manager;
    std::unique_ptr<WaveformIdTable> m_waveformIds;
    std::unique_ptr<WaveformStoreAdapter> m_waveformStore;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<ShowModelAccess> m_show;
    std::unique_ptr<WebListener> m_listener; // on the web queue
    std::shared_ptr<CancelToken> m_restartToken;
    Subscription m_enabledSubscription;
    Subscription m_portSubscription;
};

} // namespace vantrel
