/*
 * Browses for services of one DNS-SD type and turns a found service record into a host and port.
 * The browser reports events through one callback and starts a new browse after a delay whenever
 * one fails; its state is used in tasks run on m_queue. Locating a record is a chain: resolve
 * gives the host name and port, an address query gives an address, and a TCP connection shows that
 * it answers. The caller holds a future that gets the first outcome: the connected peer, or no
 * value after a failure or the time limit.
 */
#include "DnssdBrowser.h"

#include "dnssd/DnssdOperation.h"

#include "shared/Scheduler.h"

#include <QHostAddress>
#include <QPromise>
#include <QTcpSocket>
#include <QtDebug>

#include <net/if.h>

namespace uploader {

DnssdBrowser::DnssdBrowser(QString type, std::chrono::milliseconds retry)
    : m_type(std::move(type))
    , m_retry(retry)
{
}

DnssdBrowser::~DnssdBrowser()
{
    // The browse callbacks and the retry capture this, so both are ended on the queue, and sync
    // waits for that before the members go.
    m_queue.sync([this] {
        if (m_retryToken)
            m_retryToken->cancel();
        m_browse.reset();
    });
}

void DnssdBrowser::start(std::function<void(const Event&)> onEvent)
{
    m_queue.async([this, onEvent = std::move(onEvent)] {
        // Set in the same task ahead of begin(), so the first event already finds its receiver.
        m_onEvent = onEvent;
        begin();
    });
}

void DnssdBrowser::begin()
{
    int error = 0;
    // Only the first event of each browse is fresh: three events after a retry carry true, false,
    // false.
    m_fresh = true;
    m_browse = vantrel::dnssd::browse(
        m_type,
        [this](const vantrel::dnssd::BrowseEvent& found) {
            // A result ends the outage, so the next failure is logged again; failures in a row log
            // one line.
            m_reported = false;
            Event event;
            event.added = found.added;
            event.record =
                ServiceRecord{found.name.isEmpty() ? QStringLiteral("Vantrel") : found.name,
                              found.type, found.domain, found.interfaceName};
            event.moreComing = found.moreComing;
            event.fresh = std::exchange(m_fresh, false);
            if (m_onEvent)
                m_onEvent(event);
        },
        [this](int) { again(); }, &error);
    // A browse that cannot start gives null, while one that fails later calls the error callback;
    // both lead to the same retry.
    if (!m_browse)
        again();
}

void DnssdBrowser::again()
{
    m_browse.reset();
    if (!m_reported) {
        m_reported = true;
        qInfo("Bonjour browsing is not available; trying again every %lld s",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(m_retry).count()));
    }
    m_retryToken = m_queue.asyncAfter(m_retry, [this] { begin(); });
}

namespace {

// The state of one locate() call, shared by its callbacks.
struct Locating {
    QPromise<std::optional<LocatedService>> promise;
    std::unique_ptr<vantrel::dnssd::Operation> resolve;
    std::unique_ptr<vantrel::dnssd::Operation> query;
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<vantrel::ScheduledTask> giveUp;
    bool done = false;

    // The first outcome wins; everything still running ends.
    void finish(std::optional<LocatedService> located)
    {
        if (done)
            return;
        done = true;
        promise.addResult(std::move(located));
        promise.finish();
        if (socket) {
            // Disconnecting first keeps abort() from signalling back into the handlers. Deletion
            // is deferred because finish() may be running inside one of this socket's own signals.
            socket->disconnect();
            socket->abort();
            socket.release()->deleteLater();
        }
        resolve.reset();
        query.reset();
        // The timer's closure owns a reference to this run, so dropping it can free the run;
        // callers therefore hold their own reference during the call.
        giveUp.reset();
    }
};

} // namespace

DnssdResolver::DnssdResolver(vantrel::Scheduler* scheduler)
    : m_scheduler(scheduler ? *scheduler : vantrel::Scheduler::system())
{
}

DnssdResolver::~DnssdResolver() = default;

QFuture<std::optional<LocatedService>> DnssdResolver::locate(const ServiceRecord& record,
                                                             bool ipv4Only)
{
    auto run = std::make_shared<Locating>();
    run->promise.start();
    QFuture<std::optional<LocatedService>> future = run->promise.future();
    // Index 0 names no particular interface; if_nametoindex also returns 0 for a name it does not
    // know.
    const std::uint32_t interfaceIndex =
        record.interfaceName.isEmpty() ? 0
                                       : if_nametoindex(record.interfaceName.toUtf8().constData());
    const QString scope = record.interfaceName;
    // The run owns the operations and the socket, so callbacks holding it strongly would form a
    // cycle and keep it alive.
    std::weak_ptr<Locating> weak = run;
    // The give-up timer holds the run until its first outcome, which drops the timer.
    run->giveUp = m_scheduler.schedule(giveUp, [run] {
        // finish() destroys the timer and may destroy this closure with its captured run, so a
        // local copy keeps the run alive until it returns.
        const std::shared_ptr<Locating> held = run;
        held->finish(std::nullopt);
    });

    auto failed = [weak](int) {
        if (const auto held = weak.lock())
            held->finish(std::nullopt);
    };
    int error = 0;
    run->resolve = vantrel::dnssd::resolve(
        record.name, record.type, record.domain, interfaceIndex,
        [weak, interfaceIndex, ipv4Only, scope, failed](const vantrel::dnssd::Resolved& resolved) {
            const auto held = weak.lock();
            // The first resolve answer starts the address query; later ones are ignored.
            if (!held || held->query || held->done)
                return;
            int queryError = 0;
            held->query = vantrel::dnssd::queryAddress(
                resolved.hostTarget, interfaceIndex, !ipv4Only,
                [weak, port = resolved.port, scope](const QString& text) {
                    const auto run = weak.lock();
                    // Only the first address is tried, since an existing socket makes later
                    // answers return here.
                    if (!run || run->socket || run->done)
                        return;
                    QHostAddress address(text);
                    // An IPv6 link-local address is ambiguous without its interface: fe80::1 found
                    // on eth0 has to become fe80::1%eth0 to be reachable.
                    if (address.isLinkLocal() &&
                        address.protocol() == QAbstractSocket::IPv6Protocol)
                        address.setScopeId(scope);
                    run->socket = std::make_unique<QTcpSocket>();
                    QTcpSocket* socket = run->socket.get();
                    QObject::connect(socket, &QTcpSocket::connected, socket, [weak] {
                        const auto connected = weak.lock();
                        if (!connected || !connected->socket)
                            return;
                        const QString host = VantrelLocator::normalizedHost(
                            VantrelLocator::hostText(connected->socket->peerAddress()));
                        // Host and port are read before finish(), which releases the socket.
                        const int peerPort = connected->socket->peerPort();
                        connected->finish(host.isEmpty()
                                              ? std::nullopt
                                              : std::optional(LocatedService{host, peerPort}));
                    });
                    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [weak] {
                        if (const auto refused = weak.lock())
                            refused->finish(std::nullopt);
                    });
                    socket->connectToHost(address, port);
                },
                failed, &queryError);
            if (!held->query)
                held->finish(std::nullopt);
        },
        failed, &error);
    if (!run->resolve)
        run->finish(std::nullopt);
    return future;
}

} // namespace uploader
