#pragma once

#include "uploader/VantrelTarget.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {
class NotificationCenter;
class Scheduler;
class ScheduledTask;
} // namespace vantrel

namespace uploader {

// One advertised "_vantrel._tcp" service as browsing reports it.
struct ServiceRecord {
    QString name; // the service name; "Vantrel" when the browser gives none
    QString type;
    QString domain;
    QString interfaceName;

    // "name.type.domain%interface": one service on two interfaces is two records.
    QString description() const;
    bool operator==(const ServiceRecord&) const = default;
};

// Where the browse events come from (dns_sd, or a script in tests). Events arrive one add or
// remove at a time; moreComing says another follows at once.
class BrowseBackend {
public:
    struct Event {
        bool added = true;
        ServiceRecord record;
        bool moreComing = false;
        bool fresh = false; // the first event of a new browse: the set starts again
    };
    virtual ~BrowseBackend() = default;
    // Starts browsing; events may be delivered on any thread, one at a time.
    virtual void start(std::function<void(const Event&)> onEvent) = 0;
};

// Keeps the services that browsing reports and turns them into targets, reusing the last
// resolution for 45 s while nothing changed. Resolution itself is injected (target(for:)).
//
// Events may arrive on any thread; targets() is called on the main thread, where its future
// finishes. The fields are guarded by one mutex, held only to copy or replace them.
class VantrelBrowseMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString targetsDidChange =
        QStringLiteral("vantrel.uploader.targetsDidChange");
    static constexpr std::chrono::milliseconds firstResultWait{2000};
    static constexpr std::chrono::milliseconds firstResultPoll{50};
    static constexpr std::chrono::seconds resolveTTL{45};
    static constexpr int maxResolving = 16;       // resolutions at once
    static constexpr int maxRecordsPerQuery = 64; // in records order

    using TargetFor = std::function<QFuture<std::optional<VantrelTarget>>(const ServiceRecord&)>;

    struct Options {
        BrowseBackend* backend = nullptr;        // required
        TargetFor targetFor;                     // required
        vantrel::Scheduler* scheduler = nullptr; // main thread; the system's when absent
        vantrel::NotificationCenter* notifications = nullptr; // the default centre when absent
    };
    explicit VantrelBrowseMonitor(Options options);
    ~VantrelBrowseMonitor() override;

    // Starts browsing once; returns at once.
    void ensureBrowsing();
    // The Bonjour targets: waits up to 2 s for a first browse result, then reuses or resolves.
    QFuture<QList<VantrelTarget>> targets();

    // One browse event; the full set is handed on once no more are coming.
    void handleEvent(const BrowseBackend::Event& event);
    // The full current set of services.
    void handleResults(const QList<ServiceRecord>& records);

    QList<ServiceRecord> records() const;
    int recordsVersion() const;
    int resolvedVersion() const;

private:
    struct Query;
    void waitForFirstResult(std::shared_ptr<Query> query);
    void resolve(std::shared_ptr<Query> query);
    void startNext(std::shared_ptr<Query> query);

    BrowseBackend& m_backend;
    TargetFor m_targetFor;
    vantrel::Scheduler& m_scheduler;
    vantrel::NotificationCenter* m_notifications;

    mutable std::mutex m_mutex;
    bool m_browsing = false;
    QList<ServiceRecord> m_pending; // the set as events build it, in insertion order
    QList<ServiceRecord> m_records;
    int m_recordsVersion = 0;
    QList<VantrelTarget> m_resolved;
    int m_resolvedVersion = -1;
    std::optional<std::chrono::steady_clock::time_point> m_resolvedAt;
    bool m_firstResult = false;
};

} // namespace uploader
