/*
 * Runs one sync of the cue files to the Vantrel targets as a chain of asynchronous steps: find the
 * targets, tell them about removed paths, examine the files, read each target's inventory and
 * requests, then decide and upload. A shared Pass carries the data along, and each step starts the
 * next from its completion callback, going through the targets one by one. What must outlast a
 * pass, such as the watched paths and the record of what each target has, lives in the model. The
 * steps run on this object's thread; only the file examination is moved to a pool here.
 */
#include "uploader/SyncPass.h"

#include "uploader/UploadFlow.h"
#include "uploader/UploaderModel.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace uploader {

// Held by the callbacks of the step under way, so it lives as long as the chain does. The index of
// the current target travels as an argument instead.
struct SyncPass::Pass {
    QStringList paths;
    std::function<void()> done;
    sync::PathChanges changes;
    std::vector<VantrelTarget> targets;
    FileFactsByPath facts;
    QStringList needed;
    QSet<QString> neededSet; // needed, to look paths up
    std::unique_ptr<vantrel::ScheduledTask> deadline;
};

SyncPass::SyncPass(UploaderModel& model, UploadFlow& flow, Services services, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_flow(flow)
    , m_services(std::move(services))
{
}

SyncPass::~SyncPass() = default;

FileFacts SyncPass::examineFile(const QString& path)
{
    return {QFileInfo::exists(path), waveformFingerprint(path)};
}

QThreadPool& SyncPass::examinePool()
{
    // Made once and not deleted, because a QThreadPool's destructor waits for its threads and
    // would hang at exit on a stuck volume. A pass takes one thread, so 16 examinations can be
    // stuck before a further one has to queue; its deadline runs meanwhile. Keeping them off the
    // global pool leaves that pool's threads to other work.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(16);
        return made;
    }();
    return *pool;
}

// Calls then on this object's thread once the future has finished. The watcher is a child of this
// object, so destroying the SyncPass drops the callback and ends the chain without calling done. A
// cancelled future finishes too, possibly with no result, which is why the fetching steps look at
// resultCount first.
template <typename T>
void SyncPass::whenFinished(QFuture<T> future, std::function<void(QFuture<T>)> then)
{
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->future());
    });
    watcher->setFuture(future);
}

void SyncPass::run(const QStringList& paths, std::function<void()> done)
{
    auto pass = std::make_shared<Pass>();
    pass->paths = paths;
    pass->done = std::move(done);
    // Must come before examine, which replaces watchedPaths with this pass's paths.
    pass->changes = sync::comparePaths(paths, m_model.watchedPaths);
    currentTargets([this, pass](std::vector<VantrelTarget> targets) {
        pass->targets = std::move(targets);
        if (pass->changes.removed.isEmpty()) {
            examine(pass);
            return;
        }
        // Forgotten here before any target is told, so the records go even if no removal succeeds.
        sync::forget(m_model.sentByTarget, pass->changes.removed);
        if (m_services.forgetEncoded)
            m_services.forgetEncoded(pass->changes.removed);
        // A second discovery: the removal goes to whoever is there now.
        currentTargets([this, pass](std::vector<VantrelTarget> targets) {
            sendRemovals(pass->changes.removed, std::move(targets), 0,
                         [this, pass] { examine(pass); });
        });
    });
}

// Falls back in order: targets found now, those known from before, then the address stored in the
// model. A search that finds nothing leaves lastTargets as it was, so one missed answer does not
// lose a known target. The list handed on can be empty, and the pass still runs to its end.
void SyncPass::currentTargets(std::function<void(std::vector<VantrelTarget>)> then)
{
    whenFinished<QList<VantrelTarget>>(
        m_services.findTargets(), [this, then](QFuture<QList<VantrelTarget>> future) {
            QList<VantrelTarget> found;
            // result() rethrows what the search threw; a failed search counts as one that found
            // nothing.
            try {
                if (future.resultCount() > 0)
                    found = future.result();
            } catch (...) {
            }
            if (!found.isEmpty()) {
                m_model.lastTargets.assign(found.begin(), found.end());
                then(m_model.lastTargets);
                return;
            }
            if (!m_model.lastTargets.empty()) {
                then(m_model.lastTargets);
                return;
            }
            // The stored address; it joins lastTargets only once waveforms reached it.
            std::vector<VantrelTarget> direct;
            bool ok = false;
            const int port = m_model.portText().toInt(&ok);
            // With "8080" the stored host is tried; "80" or text that is no number leaves the list
            // empty.
            if (ok && port >= 1024 && port <= 65535) {
                const QString host = m_model.host();
                if (const auto url =
                        WaveformSender::makeURL(host, port, QStringLiteral("/api/waveform")))
                    direct.push_back({host + QLatin1Char(':') + QString::number(port), host, *url});
            }
            then(direct);
        });
}

void SyncPass::sendRemovals(const QStringList& removed, std::vector<VantrelTarget> targets,
                            std::size_t index, std::function<void()> then)
{
    // Also the way out for an empty target list, so then is called in every case once the targets
    // are through.
    if (index >= targets.size()) {
        then();
        return;
    }
    const QUrl url = targets[index].uploadURL;
    // A failed removal is not retried: the paths have left the watched set already.
    whenFinished<void>(m_services.removePaths(removed, url),
                       [this, removed, targets, index, then](QFuture<void>) {
                           sendRemovals(removed, targets, index + 1, then);
                       });
}

void SyncPass::examine(const std::shared_ptr<Pass>& pass)
{
    // Replaced before anything is uploaded, so the next pass compares with this list even if this
    // one's upload fails.
    m_model.watchedPaths.clear();
    for (const QString& path : pass->paths)
        m_model.watchedPaths.insert(sync::pathKey(path));
    m_model.pendingPaths = pass->paths;

    // Off the main thread, so a hung volume holds up neither the menu nor the watch; what is
    // not examined by the deadline counts as missing.
    auto settled = std::make_shared<bool>(false);
    // Called by both the deadline and the worker; the first one moves the pass on and the shared
    // flag makes the other do nothing.
    auto settle = [this, pass, settled](FileFactsByPath facts) {
        if (*settled)
            return;
        *settled = true;
        // The deadline's callback holds the pass and the pass holds the deadline; this reset
        // breaks that circle.
        pass->deadline.reset();
        pass->facts = std::move(facts);
        refreshInventory(pass, 0);
    };
    pass->deadline = m_services.scheduler->schedule(vantrel::toDuration(examineDeadline),
                                                    [settle] { settle({}); });
    const auto examineOne = m_services.examine;
    // The worker cannot be stopped at the deadline and may outlive this object, so it captures
    // copies and not this. It hands over its facts in one piece: if 9 of 10 files are done when
    // the deadline strikes, the pass goes on with an empty map.
    whenFinished<FileFactsByPath>(
        QtConcurrent::run(&examinePool(),
                          [paths = pass->paths, examineOne] {
                              FileFactsByPath facts;
                              for (const QString& path : paths)
                                  facts.insert(path, examineOne(path));
                              return facts;
                          }),
        [settle](QFuture<FileFactsByPath> future) { settle(future.result()); });
}

void SyncPass::refreshInventory(const std::shared_ptr<Pass>& pass, std::size_t index)
{
    if (pass->paths.isEmpty() || index >= pass->targets.size()) {
        collectNeeded(pass, 0);
        return;
    }
    const VantrelTarget target = pass->targets[index];
    whenFinished<Inventory>(
        m_services.fetchInventory(target.uploadURL),
        [this, pass, index, target](QFuture<Inventory> future) {
            // Without a usable inventory the target keeps its earlier record.
            const Inventory inventory = future.resultCount() > 0 ? future.result() : nullptr;
            if (inventory) {
                const auto previous = m_model.sentByTarget.find(target.id);
                // The right side is evaluated before operator[] inserts, so previous still tells
                // whether the target had a record.
                m_model.sentByTarget[target.id] = sync::recordFromInventory(
                    pass->paths, *inventory, pass->facts,
                    previous == m_model.sentByTarget.end() ? TargetRecord() : previous->second);
            }
            refreshInventory(pass, index + 1);
        });
}

// Starts only after the last inventory is in, so takeNeeded works on the refreshed records.
void SyncPass::collectNeeded(const std::shared_ptr<Pass>& pass, std::size_t index)
{
    if (index >= pass->targets.size()) {
        decide(pass);
        return;
    }
    const VantrelTarget target = pass->targets[index];
    whenFinished<QStringList>(
        m_services.fetchNeeded(target.uploadURL),
        [this, pass, index, target](QFuture<QStringList> future) {
            const QStringList asked = future.resultCount() > 0 ? future.result() : QStringList();
            for (const QString& path :
                 sync::takeNeeded(m_model.sentByTarget, target.id, asked, pass->paths, pass->facts))
                if (!pass->neededSet.contains(path)) {
                    pass->neededSet.insert(path);
                    pass->needed.append(path);
                }
            collectNeeded(pass, index + 1);
        });
}

void SyncPass::decide(const std::shared_ptr<Pass>& pass)
{
    sync::PassState state;
    state.paths = pass->paths;
    state.addedCount = int(pass->changes.added.size());
    state.removedCount = int(pass->changes.removed.size());
    state.targets = pass->targets;
    // A pointer to the model's own records, not a copy.
    state.records = &m_model.sentByTarget;
    state.needed = pass->needed;
    state.send = sync::sendList(
        sync::changedPaths(pass->paths, pass->facts, pass->targets, m_model.sentByTarget),
        pass->needed);
    state.phase = m_model.phase();
    const sync::PassOutcome outcome = sync::passOutcome(state);
    // An outcome without a status or a phase leaves the model's value standing.
    if (outcome.status)
        m_model.status = *outcome.status;
    if (outcome.phase)
        m_model.phase = *outcome.phase;
    if (!outcome.send) {
        pass->done();
        return;
    }
    m_flow.run(state.send, pass->targets, pass->facts, [this, pass](bool delivered) {
        if (delivered) {
            const QString summary =
                sync::summaryText(int(pass->paths.size()), int(pass->targets.size()), 0);
            m_model.status = summary;
            m_model.phase = SyncPhase::done;
            m_model.banner = summary;
        } else if (m_model.phase() == SyncPhase::working) {
            m_model.phase = SyncPhase::failed;
        }
        pass->done();
    });
}

} // namespace uploader
