#pragma once

#include "uploader/VantrelBrowseMonitor.h"
#include "uploader/VantrelTarget.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QHostAddress;
#include "uploader/HttpExchange.h"

namespace vantrel {
class Scheduler;
class UserDefaults;
} // namespace vantrel

namespace uploader {

// Where a browsed service lives: its host key (never empty) and port.
struct LocatedService {
    QString host;
    int port = 0;
};

// Turns a browsed service into an address by connecting to it (dns_sd, or a script in tests).
class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    // Nothing when it cannot be reached within its give-up time.
    virtual QFuture<std::optional<LocatedService>> locate(const ServiceRecord& record,
                                                          bool ipv4Only) = 0;
};

// Finds the Vantrels to send to: the one on this computer, reached directly on 127.0.0.1, and
// those that browsing finds, each located and asked whether it is ready. Holds the rules that
// recognise this computer's own addresses.
//
// Main thread only (the network access manager's thread); results come back as futures that
// finish on that thread. Never fails: a Vantrel that cannot be reached is left out.
class VantrelLocator : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPort = 8787;
    static inline const QString portKey = QStringLiteral("uploaderPort");
    static inline const QString thisComputer = QStringLiteral("这台电脑");
    static constexpr std::chrono::milliseconds loopbackProbeTimeout{600};
    static constexpr std::chrono::milliseconds networkProbeTimeout{2000};

    struct Options {
        HttpClient* network = nullptr;      // required
        vantrel::UserDefaults* defaults = nullptr;     // the standard store when absent
        vantrel::Scheduler* scheduler = nullptr;       // probe timers; the system's when absent
        int defaultPort = VantrelLocator::defaultPort; // the web service's own default
        ServiceResolver* resolver = nullptr;           // without one, browsed services give nothing
        VantrelBrowseMonitor* monitor = nullptr;       // without one, only this computer is found
    };
    explicit VantrelLocator(Options options);
    ~VantrelLocator() override;

    // This computer's Vantrel first, then the browsed ones; one target per id.
    QFuture<QList<VantrelTarget>> findTargets();
    // The target of one browsed service: located over IPv4, else over any protocol; a service
    // on this computer that answers on 127.0.0.1 is "这台电脑"; else its own address, named
    // after the service (the host when the name is empty). Nothing when it does not answer.
    QFuture<std::optional<VantrelTarget>> target(const ServiceRecord& record);

    // The Vantrel on this computer: the default port (8787) first, then the port stored under
    // "uploaderPort" (1024 to 65535, read afresh), each probed in turn; the first that answers,
    // named "这台电脑". At most one target.
    QFuture<QList<VantrelTarget>> loopbackTargets();
    // The ports loopbackTargets probes, in order.
    QList<int> loopbackPorts() const;
    // Whether GET readyURL answers 200 within timeout. Nothing is cached; a body is not kept.
    QFuture<bool> probeReady(const QUrl& readyURL, std::chrono::milliseconds timeout);

    // The target "127.0.0.1:port", "这台电脑"; nothing when no URL can be made for the port.
    static std::optional<VantrelTarget> loopbackTarget(int port);
    // An address as text: dotted IPv4, IPv6 with its "%" scope when it has one.
    static QString hostText(const QHostAddress& address);
    // The key of a host text: trimmed, the inside of "[...]" (what follows "]" dropped), no "%"
    // scope, lower case. Applying it twice changes nothing.
    static QString normalizedHost(const QString& host);
    // "127.0.0.1", "::1", "localhost" and the address of every interface of this computer, up or
    // down, as keys.
    static QSet<QString> localAddresses();
    static bool isLocalHost(const QString& host, const QSet<QString>& localAddresses);

private:
    struct LoopbackRun;
    struct TargetRun;
    void probeNext(std::shared_ptr<LoopbackRun> run);
    void located(std::shared_ptr<TargetRun> run, const LocatedService& service);
    void probeNetwork(std::shared_ptr<TargetRun> run, const LocatedService& service);

    HttpClient& m_network;
    vantrel::UserDefaults& m_defaults;
    vantrel::Scheduler& m_scheduler;
    int m_defaultPort;
    ServiceResolver* m_resolver;
    VantrelBrowseMonitor* m_monitor;
};

} // namespace uploader
