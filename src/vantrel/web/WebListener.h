#pragma once

#include "web/BonjourAdvertiser.h"
#include "web/HttpServer.h"
#include "web/WaveformRoutes.h"
#include "web/WebRouter.h"

#include "shared/Scheduler.h"
#include "shared/SerialQueue.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class ShowAccess;
class WaveformIdTable;
class WaveformStoreAccess;

// What the settings window shows of the listener. A part left absent keeps its shown value.
struct ListenerStatus {
    bool running = false;
    std::optional<std::optional<QString>> lastError; // set to a text, or cleared
    std::optional<QStringList> addresses;
};

// The web service's side on its own queue ("vantrel.web"): the TCP listener on the configured
// port, its Bonjour advertisement ("_vantrel._tcp") while it listens, the retries of a port that
// is still in use, and the router that every accepted request goes to.
//
// Qt's listener is ready or has failed as soon as listen() returns, so the status published is
// always the listener's real state: running only while it listens. Stopping closes the listener
// and ends the advertisement; requests already accepted run to their end.
//
// Create, use and destroy on the web service's queue. Status changes go to publish on that
// queue (the owner hands them to the main thread). The port is read when a start runs.
class WebListener {
public:
    static constexpr int retryLimit = 6; // attempts 0 to 5 retry; the failure of attempt 6 is final
    static constexpr std::chrono::milliseconds retryStep{250};
    static constexpr char serviceType[] = "_vantrel._tcp";

    struct Options {
        QHostAddress address = QHostAddress::Any;
        bool advertise = true;
        HttpServer::Settings http;
    };
    using Publish = std::function<void(const ListenerStatus&)>;

    WebListener(ShowAccess& show, WaveformStoreAccess& store, const WaveformIdTable& ids,
                const std::atomic<quint16>& port, Scheduler& scheduler, Options options,
                Publish publish);
    ~WebListener();
    WebListener(const WebListener&) = delete;
    WebListener& operator=(const WebListener&) = delete;

    // Whether the status page and its API are served (the operator's switch).
    void setServesPage(bool serves);
    // Listens unless it does already. A port in use is tried again after (attempt + 1) × 0.25 s
    // while attempt is below 6; any other failure is published.
    void start(int attempt = 0);
    void stop();
    // Stops now and starts again after delay (a port change).
    void restart(bool servesPage, Scheduler::Duration delay);
    // The switch changed: serves the page or not; starts a listener if there is none.
    void applyEnabledState(bool servesPage);

    bool isListening() const { return m_server.isListening(); }
    quint16 listeningPort() const { return m_server.port(); }
    bool isAdvertising() const { return m_advertiser.isActive(); }
    int connectionCount() const { return m_server.connectionCount(); }

    // The Bonjour name of this machine: its host name, "/" as a space, under 64 UTF-8 bytes.
    static QString bonjourName();
    // This machine's IPv4 addresses in numeric form, in interface order, without repeats and
    // without the loopback interface's ("lo", "lo0"). Interfaces that are down count too.
    static QStringList lanAddresses();
    // Qt's "address in use" (EADDRINUSE), or an error text that says so.
    static bool isAddressInUse(QAbstractSocket::SocketError error, const QString& text);

private:
    void later(Scheduler::Duration delay, std::function<void()> work);
    void advertise(quint16 port);
    void publishRunning();

    const std::atomic<quint16>& m_port;
    Scheduler& m_scheduler;
    Options m_options;
    Publish m_publish;
    WaveformRoutes m_waveforms;
    WebRouter m_router;
    HttpServer m_server;
    BonjourAdvertiser m_advertiser;
    std::vector<std::unique_ptr<ScheduledTask>> m_pending; // retries and delayed starts
    QObject m_context; // receives the delayed steps; they are dropped with it
    // Uploads and removals, one at a time in arrival order. Declared last, so it stops (after
    // the write in progress) before anything a write uses goes.
    std::unique_ptr<SerialQueue> m_uploads;
};

} // namespace vantrel
