#pragma once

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
class QNetworkAccessManager;

namespace vantrel {
class Scheduler;
class UserDefaults;
} // namespace vantrel

namespace uploader {

// Finds the Vantrels to send to. This part reaches the one on this computer directly, on
// 127.0.0.1, and holds the rules that recognise this computer's own addresses.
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
        QNetworkAccessManager* network = nullptr;      // required
        vantrel::UserDefaults* defaults = nullptr;     // the standard store when absent
        vantrel::Scheduler* scheduler = nullptr;       // probe timers; the system's when absent
        int defaultPort = VantrelLocator::defaultPort; // the web service's own default
    };
    explicit VantrelLocator(Options options);
    ~VantrelLocator() override;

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
    void probeNext(std::shared_ptr<LoopbackRun> run);

    QNetworkAccessManager& m_network;
    vantrel::UserDefaults& m_defaults;
    vantrel::Scheduler& m_scheduler;
    int m_defaultPort;
};

} // namespace uploader
