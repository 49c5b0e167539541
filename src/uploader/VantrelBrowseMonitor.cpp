/*
 * Collects browse events into a set of services and turns that set into targets on request. Events
 * build a pending set, which replaces the records when a batch ends and raises their version. A
 * call to targets() waits for a first result, takes a snapshot of the records, and either reuses
 * the last resolution or resolves them side by side. The version ties the two halves together: it
 * tells whether a stored resolution still belongs to the current records.
 */
#include "VantrelBrowseMonitor.h"

#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"

#include <QPromise>

namespace uploader {

QString ServiceRecord::description() const
{
    return name + QLatin1Char('.') + type + QLatin1Char('.') + domain + QLatin1Char('%') +
           interfaceName;
}

// State of one targets() call. The poll task and the resolution callbacks share ownership of it,
// so it lives until the last of them is gone.
struct VantrelBrowseMonitor::Query {
    QPromise<QList<VantrelTarget>> promise;
    vantrel::Clock::TimePoint deadline;
    std::unique_ptr<vantrel::ScheduledTask> poll;
    QList<ServiceRecord> records;
    int version = 0;
    int next = 0;
    int running = 0;
    int done = 0;
    QList<VantrelTarget> collected;
};

VantrelBrowseMonitor::VantrelBrowseMonitor(Options options)
    : m_backend(*options.backend)
    , m_targetFor(std::move(options.targetFor))
    , m_scheduler(options.scheduler ? *options.scheduler : vantrel::Scheduler::system())
    , m_notifications(options.notifications)
{
}

VantrelBrowseMonitor::~VantrelBrowseMonitor() = default;

void VantrelBrowseMonitor::ensureBrowsing()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_browsing)
            return;
        m_browsing = true;
    }
    // Called outside the lock, since an event delivered during the call would take the same mutex
    // in handleEvent().
    m_backend.start([this](const BrowseBackend::Event& event) { handleEvent(event); });
}

void VantrelBrowseMonitor::handleEvent(const BrowseBackend::Event& event)
{
    QList<ServiceRecord> full;
    {
        std::lock_guard lock(m_mutex);
        if (event.fresh)
            m_pending.clear();
        // Adding a known record or removing an unknown one changes nothing. For example, a fresh
        // add of A with moreComing, then an add of B without it, hand on one set, A and B; until
        // then m_records keeps the old set.
        const qsizetype at = m_pending.indexOf(event.record);
        if (event.added && at < 0)
            m_pending << event.record;
        else if (!event.added && at >= 0)
            m_pending.removeAt(at);
        if (event.moreComing)
            return;
        full = m_pending;
    }
    handleResults(full);
}

void VantrelBrowseMonitor::handleResults(const QList<ServiceRecord>& records)
{
    bool same = false;
    {
        std::lock_guard lock(m_mutex);
        const QList<ServiceRecord> old = std::exchange(m_records, records);
        // Goes up for an equal set too, so a stored resolution no longer matches; only the
        // notification is left out. An empty first result also counts as a result and ends the
        // wait in targets().
        ++m_recordsVersion;
        m_firstResult = true;
        auto names = [](const QList<ServiceRecord>& list) {
            QStringList out;
            for (const ServiceRecord& r : list)
                out << r.name;
            return out;
        };
        auto descriptions = [](const QList<ServiceRecord>& list) {
            QStringList out;
            for (const ServiceRecord& r : list)
                out << r.description();
            return out;
        };
        same = names(old) == names(records) && descriptions(old) == descriptions(records);
    }
    if (same)
        return;
    // Posted after the lock is released, because an observer that calls records() takes the same
    // mutex, which is not recursive.
    vantrel::runOnMain(this, [this] {
        (m_notifications ? *m_notifications : vantrel::NotificationCenter::defaultCenter())
            .post(targetsDidChange);
    });
}

QList<ServiceRecord> VantrelBrowseMonitor::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

int VantrelBrowseMonitor::recordsVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_recordsVersion;
}

int VantrelBrowseMonitor::resolvedVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_resolvedVersion;
}

QFuture<QList<VantrelTarget>> VantrelBrowseMonitor::targets()
{
    ensureBrowsing();
    auto query = std::make_shared<Query>();
    query->promise.start();
    query->deadline = m_scheduler.clock().now() + firstResultWait;
    QFuture<QList<VantrelTarget>> future = query->promise.future();
    waitForFirstResult(query);
    return future;
}

void VantrelBrowseMonitor::waitForFirstResult(std::shared_ptr<Query> query)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstResult && m_scheduler.clock().now() < query->deadline) {
            // Polled, as a sleep would be: the query holds itself until the first result or
            // the deadline.
            // The task is replaced or dropped from inside its own run: work only with copies.
            query->poll = m_scheduler.schedule(firstResultPoll, [this, query] {
                VantrelBrowseMonitor* const self = this;
                std::shared_ptr<Query> held = query;
                self->waitForFirstResult(std::move(held));
            });
            return;
        }
    }
    resolve(query);
}

void VantrelBrowseMonitor::resolve(std::shared_ptr<Query> query)
{
    // Breaks the ring in which the query owns the task and the task's callback owns the query.
    // This may run inside that task; the parameter keeps the query alive.
    query->poll.reset();
    const auto now = m_scheduler.clock().now();
    {
        std::lock_guard lock(m_mutex);
        query->records = m_records.mid(0, maxRecordsPerQuery);
        query->version = m_recordsVersion;
        const bool fresh = m_resolvedAt && now - *m_resolvedAt < resolveTTL;
        // Reuse needs an unchanged version, an age under 45 s and a non-empty list: a query 44 s
        // after the last resolution gets the stored targets, one at 45 s resolves again. An empty
        // outcome is not reused, so services that gave no target get another try at the next call.
        if (m_recordsVersion == m_resolvedVersion && fresh && !m_resolved.isEmpty()) {
            query->promise.addResult(m_resolved);
            query->promise.finish();
            return;
        }
        if (m_records.isEmpty()) {
            m_resolved.clear();
            m_resolvedVersion = m_recordsVersion;
            m_resolvedAt = now;
            query->promise.addResult(QList<VantrelTarget>());
            query->promise.finish();
            return;
        }
    }
    startNext(query);
}

// Keeps up to 16 resolutions running: with 20 records, 16 start at once, the first four
// completions start one more each, and the twentieth finishes the promise. It needs at least one
// record, which resolve() ensures; with none the promise would never finish.
void VantrelBrowseMonitor::startNext(std::shared_ptr<Query> query)
{
    while (query->running < maxResolving && query->next < query->records.size()) {
        const ServiceRecord record = query->records[query->next++];
        ++query->running;
        m_targetFor(record).then(this, [this, query](std::optional<VantrelTarget> target) {
            --query->running;
            ++query->done;
            // Two records can lead to one target id, as with a service seen on two interfaces. The
            // first to resolve is kept, so the list follows the order of completion.
            if (target && std::none_of(query->collected.begin(), query->collected.end(),
                                       [&](const VantrelTarget& t) { return t.id == target->id; }))
                query->collected << *target;
            if (query->done < query->records.size())
                return startNext(query);
            {
                std::lock_guard lock(m_mutex);
                // If the records changed meanwhile, the caller still gets this result, but it is
                // not stored for reuse.
                if (m_recordsVersion == query->version) {
                    m_resolved = query->collected;
                    m_resolvedVersion = query->version;
                    m_resolvedAt = m_scheduler.clock().now();
                }
            }
            query->promise.addResult(query->collected);
            query->promise.finish();
        });
    }
}

} // namespace uploader
