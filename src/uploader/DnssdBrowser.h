#pragma once

#include "uploader/VantrelBrowseMonitor.h"
#include "uploader/VantrelLocator.h"

#include "shared/SerialQueue.h"

#include <QString>

#include <chrono>
#include <memory>

namespace vantrel {
class Scheduler;
namespace dnssd {
class Operation;
}
} // namespace vantrel

namespace uploader {

// Browses Bonjour (dns_sd) for a service type on its own queue, "vantrel.browse.monitor", for
// the life of the object. When the daemon goes away, or is not there yet, browsing starts again
// every 5 s until it is; one log line says so, not one per attempt.
class DnssdBrowser final : public BrowseBackend {
public:
    explicit DnssdBrowser(QString type = QStringLiteral("_vantrel._tcp"),
                          std::chrono::milliseconds retry = std::chrono::seconds(5));
    ~DnssdBrowser() override;

    // Events arrive on the browser's queue.
    void start(std::function<void(const Event&)> onEvent) override;

private:
    void begin();
    void again();

    const QString m_type;
    const std::chrono::milliseconds m_retry;
    vantrel::SerialQueue m_queue{QStringLiteral("vantrel.browse.monitor")};
    // Queue only:
    std::function<void(const Event&)> m_onEvent;
    std::unique_ptr<vantrel::dnssd::Operation> m_browse;
    std::shared_ptr<vantrel::CancelToken> m_retryToken;
    bool m_fresh = true;     // the next event starts a new set
    bool m_reported = false; // the failure was logged
};

// Locates a browsed service through dns_sd: its host and port, the host's A (IPv4 pass) or AAAA
// record on the interface it was seen on, then a TCP connection to that address, which names the
// peer; nothing is sent. All within 1.5 s, the first outcome winning. Main thread only.
class DnssdResolver final : public QObject, public ServiceResolver {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds giveUp{1500};

    explicit DnssdResolver(vantrel::Scheduler* scheduler = nullptr);
    ~DnssdResolver() override;

    QFuture<std::optional<LocatedService>> locate(const ServiceRecord& record,
                                                  bool ipv4Only) override;

private:
    vantrel::Scheduler& m_scheduler;
};

} // namespace uploader
