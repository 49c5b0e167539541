/*
 * Finds reachable targets by asking candidate hosts for /api/ready. findTargets() joins two
 * searches that run at once: ports on the loopback address, and the services of the browse
 * monitor. The monitor's resolution comes back through target(), which has a service record
 * located as a host and port and then probes it, on loopback first when the host is this
 * computer's. A target's id is its host and port in both searches, so one found twice appears
 * once.
 */
#include "VantrelLocator.h"

#include "uploader/HttpExchange.h"
#include "uploader/WaveformSender.h"

#include "shared/Scheduler.h"
#include "shared/UserDefaults.h"

#include <QHostAddress>
#include <QPromise>

#include <memory>

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace uploader {

struct VantrelLocator::LoopbackRun {
    QPromise<QList<VantrelTarget>> promise;
    QList<int> ports;
    int next = 0;
};

VantrelLocator::VantrelLocator(Options options)
    : m_network(*options.network)
    , m_defaults(options.defaults ? *options.defaults : vantrel::UserDefaults::standard())
    , m_scheduler(options.scheduler ? *options.scheduler : vantrel::Scheduler::system())
    , m_defaultPort(options.defaultPort)
    , m_resolver(options.resolver)
    , m_monitor(options.monitor)
{
}

VantrelLocator::~VantrelLocator() = default;

// One target() call, shared by the callbacks of its steps. Each path through them has to end in
// one finish(), which gives the caller's future its result.
struct VantrelLocator::TargetRun {
    QPromise<std::optional<VantrelTarget>> promise;
    ServiceRecord record;

    void finish(std::optional<VantrelTarget> target)
    {
        promise.addResult(std::move(target));
        promise.finish();
    }
};

QFuture<QList<VantrelTarget>> VantrelLocator::findTargets()
{
    auto promise = std::make_shared<QPromise<QList<VantrelTarget>>>();
    promise->start();
    QFuture<QList<VantrelTarget>> future = promise->future();
    QFuture<QList<VantrelTarget>> browsed =
        m_monitor ? m_monitor->targets() : QtFuture::makeReadyFuture(QList<VantrelTarget>());
    QFuture<QList<VantrelTarget>> loopback = loopbackTargets();
    // Both halves run at once; the join waits for the later one.
    auto join = [promise, loopback, browsed]() mutable {
        // Runs once for each half. Both may already be finished when the first call runs, so the
        // last test keeps the second call from finishing the promise again.
        if (!loopback.isFinished() || !browsed.isFinished() || promise->future().isFinished())
            return;
        QList<VantrelTarget> all;
        for (const VantrelTarget& target : loopback.result() + browsed.result())
            if (std::none_of(all.begin(), all.end(),
                             [&](const VantrelTarget& t) { return t.id == target.id; }))
                all << target;
        promise->addResult(all);
        promise->finish();
    };
    loopback.then(this, [join](const QList<VantrelTarget>&) mutable { join(); });
    browsed.then(this, [join](const QList<VantrelTarget>&) mutable { join(); });
    return future;
}

QFuture<std::optional<VantrelTarget>> VantrelLocator::target(const ServiceRecord& record)
{
    auto run = std::make_shared<TargetRun>();
    run->promise.start();
    run->record = record;
    QFuture<std::optional<VantrelTarget>> future = run->promise.future();
    if (!m_resolver) {
        run->finish(std::nullopt);
        return future;
    }
    // If the first lookup gives no service, the record is looked up once more with the flag false;
    // only when that gives none either is there no target.
    m_resolver->locate(record, true).then(this, [this, run](std::optional<LocatedService> service) {
        if (service)
            return located(run, *service);
        m_resolver->locate(run->record, false)
            .then(this, [this, run](std::optional<LocatedService> any) {
                if (any)
                    return located(run, *any);
                run->finish(std::nullopt);
            });
    });
    return future;
}

void VantrelLocator::located(std::shared_ptr<TargetRun> run, const LocatedService& service)
{
    if (!isLocalHost(service.host, localAddresses()))
        return probeNetwork(run, service);
    const std::optional<VantrelTarget> local = loopbackTarget(service.port);
    const std::optional<QUrl> ready = WaveformSender::makeURL(
        QStringLiteral("127.0.0.1"), service.port, QStringLiteral("/api/ready"));
    if (!local || !ready)
        return probeNetwork(run, service);
    probeReady(*ready, loopbackProbeTimeout).then(this, [this, run, service, local](bool answered) {
        if (answered)
            return run->finish(local);
        probeNetwork(run, service);
    });
}

void VantrelLocator::probeNetwork(std::shared_ptr<TargetRun> run, const LocatedService& service)
{
    const std::optional<QUrl> ready =
        WaveformSender::makeURL(service.host, service.port, QStringLiteral("/api/ready"));
    const std::optional<QUrl> upload =
        WaveformSender::makeURL(service.host, service.port, QStringLiteral("/api/waveform"));
    if (!ready || !upload)
        return run->finish(std::nullopt);
    VantrelTarget target{service.host + QLatin1Char(':') + QString::number(service.port),
                         run->record.name.isEmpty() ? service.host : run->record.name, *upload};
    probeReady(*ready, networkProbeTimeout).then(this, [run, target](bool answered) {
        run->finish(answered ? std::optional(target) : std::nullopt);
    });
}

// The default port comes first, and a stored port follows only if it differs: with default 8787
// and stored 9000 the list is 8787, 9000; with stored 8787 it is 8787 alone.
QList<int> VantrelLocator::loopbackPorts() const
{
    QList<int> ports{m_defaultPort};
    if (const auto stored = m_defaults.integer(portKey, 1024, 65535);
        stored && *stored != m_defaultPort)
        ports << int(*stored);
    return ports;
}

std::optional<VantrelTarget> VantrelLocator::loopbackTarget(int port)
{
    const QString host = QStringLiteral("127.0.0.1");
    const std::optional<QUrl> upload =
        WaveformSender::makeURL(host, port, QStringLiteral("/api/waveform"));
    if (!upload)
        return std::nullopt;
    return VantrelTarget{host + QLatin1Char(':') + QString::number(port), thisComputer, *upload};
}

QFuture<QList<VantrelTarget>> VantrelLocator::loopbackTargets()
{
    auto run = std::make_shared<LoopbackRun>();
    run->promise.start();
    run->ports = loopbackPorts();
    QFuture<QList<VantrelTarget>> future = run->promise.future();
    probeNext(run);
    return future;
}

// Tries one port at a time and stops at the first that answers, so the result holds at most one
// target and is empty when none does. A port whose URL cannot be built is skipped. The index grows
// before each probe, so the recursion ends with the list.
void VantrelLocator::probeNext(std::shared_ptr<LoopbackRun> run)
{
    if (run->next == run->ports.size()) {
        run->promise.addResult(QList<VantrelTarget>());
        run->promise.finish();
        return;
    }
    const int port = run->ports[run->next++];
    const std::optional<VantrelTarget> target = loopbackTarget(port);
    const std::optional<QUrl> ready =
        WaveformSender::makeURL(QStringLiteral("127.0.0.1"), port, QStringLiteral("/api/ready"));
    if (!target || !ready)
        return probeNext(run);
    probeReady(*ready, loopbackProbeTimeout).then(this, [this, run, target](bool answered) {
        if (!answered)
            return probeNext(run);
        run->promise.addResult(QList<VantrelTarget>{*target});
        run->promise.finish();
    });
}

// Gives true for status 200 only. Any other outcome is a plain false, so callers go on to their
// next candidate without handling errors. The callback shares the promise and keeps it alive until
// the request ends.
QFuture<bool> VantrelLocator::probeReady(const QUrl& readyURL, std::chrono::milliseconds timeout)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    HttpRequestSpec spec;
    spec.url = readyURL;
    spec.timeout = timeout;
    sendHttp(m_network, m_scheduler, spec, [promise](const HttpOutcome& outcome) {
        promise->addResult(outcome.status == 200);
        promise->finish();
    });
    return promise->future();
}

// Gives an empty string for an address that is neither IPv4 nor IPv6.
QString VantrelLocator::hostText(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        // A v4-mapped IPv6 address names the IPv4 host.
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        return isV4 ? QHostAddress(v4).toString() : address.toString();
    }
    return {};
}

// Brings a host to the form used for comparison: [FE80::1%en0] loses its brackets, then its scope,
// and ends as fe80::1. An opening bracket without a closing one stays in the text.
QString VantrelLocator::normalizedHost(const QString& host)
{
    QString text = host.trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close >= 0)
            text = text.mid(1, close - 1);
    }
    const qsizetype scope = text.indexOf(QLatin1Char('%'));
    if (scope >= 0)
        text.truncate(scope);
    return text.toLower();
}

QSet<QString> VantrelLocator::localAddresses()
{
    // These names are in the set from the start, so it still covers loopback when the interfaces
    // cannot be read.
    QSet<QString> addresses{QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                            QStringLiteral("localhost")};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || !list)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        // An interface entry can have no address, or one of another family such as a link-layer
        // address; only IPv4 and IPv6 go on.
        if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
            continue;
        const socklen_t length =
            address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST makes this a plain text conversion without a name lookup. A link-local
        // IPv6 address can come out with a %scope, which normalizedHost() removes.
        if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QString key = normalizedHost(QString::fromUtf8(host));
        if (!key.isEmpty())
            addresses.insert(key);
    }
    freeifaddrs(list);
    return addresses;
}

// Compares text and looks nothing up: a host name other than localhost matches only if the set
// holds it. Both sides are normalized, so the set may hold addresses with brackets, scopes or
// capitals.
bool VantrelLocator::isLocalHost(const QString& host, const QSet<QString>& localAddresses)
{
    const QString key = normalizedHost(host);
    if (key == QLatin1String("localhost") || key == QLatin1String("127.0.0.1") ||
        key == QLatin1String("::1"))
        return true;
    for (const QString& address : localAddresses)
        if (normalizedHost(address) == key)
            return true;
    return false;
}

} // namespace uploader
