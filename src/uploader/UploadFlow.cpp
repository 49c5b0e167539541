/*
 * Reads a list of audio files in waves on worker threads, then sends each target the waveforms its
 * record lacks and writes the result into the model. Control passes from readNextWave to applyWave
 * and back until no file is left to read, then through prepareAndSend and send, one branch per
 * target, until the last targetFinished calls merge. A shared Run carries the counters and results
 * between these steps, which run on the main thread, so they need no locks. The file list and its
 * index belong to the flow itself, so a new run may start only after the previous one has called
 * done.
 */
#include "uploader/UploadFlow.h"

#include "uploader/WaveformSender.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace uploader {
namespace {

QString number(qsizetype n)
{
    return QString::number(n);
}

// Encodes run here rather than on the global pool: an encode stuck on a hung volume keeps its
// thread, and must not take one of the four a wave needs. Never destroyed, so leaving the
// program never waits for such a thread.
QThreadPool& encodePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // A wave gives up on a stuck encode after its deadline, but the thread stays taken. With
        // 64 threads, 60 can be stuck and a full wave of four still runs.
        made->setMaxThreadCount(64);
        return made;
    }();
    return *pool;
}

} // namespace

// One file's encode with what the main thread keeps of it, all made off the main thread: the
// item to send and the envelope values as the file list shares them.
struct UploadFlow::Encoded {
    EncodeOutcome outcome; // its waveform's values moved into left and right
    std::optional<WaveformPayloadBuilder::Body> item;
    QList<float> left;
    QList<float> right;
    QString key; // the path as records hold it

    static Encoded of(const Encode& encode, const QString& path)
    {
        Encoded encoded{encode(path), std::nullopt, {}, {}, sync::pathKey(path)};
        if (EncodedWaveform* waveform = encoded.outcome.waveform ? &*encoded.outcome.waveform
                                                                 : nullptr) {
            // The body has to be built before the values are dropped below, since it is made from
            // them. A missing fingerprint goes in as an empty string.
            encoded.item = WaveformPayloadBuilder::makeBody(
                path, *waveform, encoded.outcome.fingerprint.value_or(QString()));
            // QList shares its data between copies, so handing these values on later costs no copy
            // of the samples.
            encoded.left = QList<float>(waveform->left.begin(), waveform->left.end());
            encoded.right = QList<float>(waveform->right.begin(), waveform->right.end());
            // Only the bulky values go; applyWave still reads duration, stereo and the peaks from
            // this waveform.
            waveform->left = {};
            waveform->right = {};
        }
        return encoded;
    }
};

// What one Vantrel is sent: the items it lacks. Worked out off the main thread.
struct UploadFlow::Selection {
    QStringList heldPaths; // already held in this version
    QStringList sendPaths;
    WaveformPayloadBuilder::SharedBodies bodies;

    // Compares each prepared item with one target's record, on a worker thread. It touches nothing
    // but its arguments: the prepared items are shared between the targets and const, the rest are
    // copies.
    static Selection lacking(const std::shared_ptr<const std::vector<Prepared>>& prepared,
                             const QHash<QString, QString>& fingerprints,
                             const TargetRecord& entry)
    {
        Selection selection;
        for (const Prepared& item : *prepared) {
            const auto fingerprint = fingerprints.constFind(item.path);
            const auto held = entry.constFind(item.key);
            // An item counts as held only if both fingerprints are known and equal. One encoded
            // without a fingerprint is therefore sent to every target.
            if (fingerprint != fingerprints.constEnd() && held != entry.constEnd() &&
                *held == *fingerprint) {
                selection.heldPaths.append(item.path);
            } else {
                // Paths and bodies are appended together, so they stay in step: the paths tell
                // which files a successful batch delivered.
                selection.sendPaths.append(item.path);
                selection.bodies.push_back(item.item);
            }
        }
        return selection;
    }
};

// State of one pass through the flow, kept alive by the callbacks that capture it. A late encode
// may hold it well after the pass has ended.
struct UploadFlow::Run {
    std::vector<VantrelTarget> targets;
    std::function<void(bool)> done;
    QHash<QString, Prepared> ready;       // by path: the items of the files read
    QHash<QString, QString> fingerprints; // the fingerprint each encode used
    QHash<QString, QString> keys;         // each path as records hold it
    // Reading: files before nextToRead have been handed to an encode; settled have a result.
    qsizetype nextToRead = 0;
    qsizetype settled = 0;
    // The wave in flight.
    int unsettled = 0;
    std::vector<std::pair<QString, Encoded>> results; // in the order they settled
    std::vector<std::unique_ptr<vantrel::ScheduledTask>> deadlines;
    // The sends in flight.
    std::size_t unsent = 0;
    std::vector<TargetOutcome> outcomes; // in the order they finished
};

UploadFlow::UploadFlow(UploaderModel& model, Services services, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_services(std::move(services))
{
    // Single shot, so the timer rests until publishSoon starts it for the next change.
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(publishInterval);
    connect(&m_publishTimer, &QTimer::timeout, this, &UploadFlow::publishFiles);
}

UploadFlow::~UploadFlow() = default;

void UploadFlow::run(const QStringList& paths, const std::vector<VantrelTarget>& targets,
                     const FileFactsByPath& facts, std::function<void(bool)> done)
{
    if (targets.empty()) {
        done(false);
        return;
    }
    std::vector<UploadFile> files;
    QHash<QString, qsizetype> index;
    for (const QString& path : paths) {
        // A path listed twice is taken once, by its exact text. The index relies on this, as it
        // maps a path to a single place in the list.
        if (!facts.value(path).exists || index.contains(path))
            continue;
        UploadFile file;
        file.id = path;
        file.url = QUrl::fromLocalFile(path);
        // The size before the push is the place this file is about to take.
        index.insert(path, qsizetype(files.size()));
        files.push_back(std::move(file));
    }
    // This return comes before the lists are replaced, so the model goes on showing the files of
    // the previous pass.
    if (files.empty()) {
        m_model.status = QStringLiteral("这些音频不在这台电脑上。请在放音频的电脑上打开本程序。");
        m_model.phase = SyncPhase::failed;
        done(false);
        return;
    }
    const qsizetype total = qsizetype(files.size());
    // From here to the end of the pass the list keeps its length and order, which keeps the places
    // in m_index valid.
    m_files = std::move(files);
    m_index = std::move(index);
    publishFiles();
    m_model.status = QStringLiteral("正在读取 0/") + number(total);

    auto run = std::make_shared<Run>();
    run->targets = targets;
    run->done = [this, done = std::move(done)](bool ok) {
        publishFiles(); // whoever reads the list after the flow sees its last state
        done(ok);
    };
    m_model.isReading = true;
    readNextWave(run);
}

void UploadFlow::readNextWave(const std::shared_ptr<Run>& run)
{
    QStringList wavePaths;
    const qsizetype total = qsizetype(m_files.size());
    // Takes up to four files and moves nextToRead past those it looked at, so no file is handed
    // out twice. Ten files make waves of 4, 4 and 2; the call after that finds none and goes on to
    // sending.
    for (; run->nextToRead < total && wavePaths.size() < wave; ++run->nextToRead)
        if (m_files[std::size_t(run->nextToRead)].phase == UploadPhase::reading)
            wavePaths.append(m_files[std::size_t(run->nextToRead)].id);
    if (wavePaths.isEmpty()) {
        m_model.isReading = false;
        prepareAndSend(run);
        return;
    }
    // Set to the full wave before any encode starts, so the count reaches zero only when the last
    // file of the wave has settled.
    run->unsettled = int(wavePaths.size());
    run->results.clear();
    run->deadlines.clear();
    // The deadlines are stored in the run and their callbacks hold settle. A strong pointer in it
    // would make the run own itself and never be freed.
    const std::weak_ptr<Run> weakRun = run;
    for (const QString& path : wavePaths) {
        // Whichever comes first, the result or the deadline, settles the file.
        auto settled = std::make_shared<bool>(false);
        // Called by the encode's watcher and by the deadline, both for the same file. The shared
        // flag lets the first one through, so the file is counted once and a result arriving after
        // its deadline is dropped.
        auto settle = [this, weakRun, settled, path](Encoded encoded) {
            const auto run = weakRun.lock();
            if (*settled || !run)
                return;
            *settled = true;
            run->results.emplace_back(path, std::move(encoded));
            if (--run->unsettled == 0)
                applyWave(run);
        };
        // A child of the flow, with the flow as the context of its connection: if the flow is
        // destroyed while an encode runs, the callback is not called. The worker has its own
        // copies of the encode function and the path.
        auto* watcher = new QFutureWatcher<Encoded>(this);
        // The watcher holds the run while the encode lasts.
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, settle, run] {
            watcher->deleteLater();
            settle(watcher->future().takeResult());
        });
        run->deadlines.push_back(
            m_services.scheduler->schedule(vantrel::toDuration(encodeDeadline), [settle] {
                // Without a waveform applyWave marks the file as failed with this message, and the
                // wave goes on without the stuck encode.
                Encoded late;
                late.outcome.message = QStringLiteral("无法读取这个音频文件");
                settle(std::move(late));
            }));
        watcher->setFuture(QtConcurrent::run(&encodePool(), &Encoded::of, m_services.encode, path));
    }
}

void UploadFlow::applyWave(const std::shared_ptr<Run>& run)
{
    for (auto& [path, encoded] : run->results) {
        const EncodeOutcome& outcome = encoded.outcome;
        UploadFile* const file = this->file(path);
        if (!file)
            continue;
        // Has to be tested before the phase changes below. Failed files count as well, so the
        // progress reaches the total even when some cannot be read.
        if (file->phase == UploadPhase::reading)
            ++run->settled;
        if (outcome.waveform) {
            const EncodedWaveform& waveform = *outcome.waveform;
            file->phase = UploadPhase::ready;
            file->message.clear();
            file->duration = waveform.duration;
            file->stereo = waveform.stereo;
            file->left = std::move(encoded.left);
            file->right = std::move(encoded.right);
            file->leftPeak = waveform.leftPeak;
            file->rightPeak = waveform.rightPeak;
            // Kept from the encode itself, not taken from the facts given to run, so it describes
            // the content that was really encoded.
            if (outcome.fingerprint)
                run->fingerprints.insert(path, *outcome.fingerprint);
            run->keys.insert(path, encoded.key);
            // The body moves into shared const storage, so that all targets can be sent the same
            // one without a copy.
            if (encoded.item)
                run->ready.insert(
                    path, {path, encoded.key,
                           std::make_shared<const WaveformPayloadBuilder::Body>(
                               std::move(*encoded.item))});
        } else {
            file->phase = UploadPhase::failed;
            file->message = outcome.message.value_or(QStringLiteral("无法读取"));
        }
    }
    run->results.clear();
    // Other deadlines of this wave have lost their purpose: each file's flag is already set, so
    // settle would return at once.
    run->deadlines.clear();
    publishSoon();
    m_model.status = QStringLiteral("正在读取 ") + number(run->settled) + QLatin1Char('/') +
                     number(qsizetype(m_files.size()));
    // The results were cleared above because the next wave fills the same list.
    readNextWave(run);
}

void UploadFlow::prepareAndSend(const std::shared_ptr<Run>& run)
{
    auto prepared = std::make_shared<std::vector<Prepared>>();
    // Walks the file list, not the hash, so items are sent in listed order. Files that failed have
    // no entry in ready, and those with no left values are passed over too.
    for (const UploadFile& file : m_files) {
        const auto ready = run->ready.find(file.id);
        if (file.left.empty() || ready == run->ready.end())
            continue;
        prepared->push_back(std::move(*ready));
    }
    run->ready.clear();
    if (prepared->empty()) {
        m_model.status = QStringLiteral("这些文件都没能读出波形");
        m_model.phase = SyncPhase::failed;
        run->done(false);
        return;
    }
    for (const Prepared& item : *prepared)
        setFileState(item.path, UploadPhase::sending, QString());
    m_model.isSending = true;
    m_model.status = QStringLiteral("正在整包发送 ") + number(qsizetype(prepared->size())) +
                     QStringLiteral(" 个波形到 ") + number(qsizetype(run->targets.size())) +
                     QStringLiteral(" 台…");

    // What each target lacks is worked out off the main thread, from copies made now.
    const SentRecords& records = m_model.sentByTarget;
    // Counts all targets before any comparison starts, so merge waits for the last of them,
    // including those that turn out to lack nothing.
    run->unsent = run->targets.size();
    for (const VantrelTarget& target : run->targets) {
        const auto found = records.find(target.id);
        // A target without a record gets an empty one here and so lacks everything. The lookup
        // uses find so that the model gains no record before something has arrived.
        const TargetRecord entry = found == records.end() ? TargetRecord() : found->second;
        auto* watcher = new QFutureWatcher<Selection>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run, target] {
            watcher->deleteLater();
            send(run, target, watcher->future().takeResult());
        });
        watcher->setFuture(QtConcurrent::run(&Selection::lacking, prepared, run->fingerprints,
                                             entry));
    }
}

void UploadFlow::send(const std::shared_ptr<Run>& run, const VantrelTarget& target,
                      Selection selection)
{
    // The outcome starts with the paths already held. With five items of which two are held, a
    // successful batch of three makes sentPaths five, and a failed one leaves it at two.
    TargetOutcome outcome{target.id, target.name, std::move(selection.heldPaths), std::nullopt};
    // The target already holds everything, so there is no request and it counts as complete.
    if (selection.bodies.empty()) {
        targetFinished(run, std::move(outcome));
        return;
    }
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, run, outcome, sendPaths = std::move(selection.sendPaths)]() mutable {
                watcher->deleteLater();
                try {
                    QFuture<void> future = watcher->future();
                    // The future has finished, so this does not block; it is here to rethrow an
                    // exception stored in it.
                    future.waitForFinished();
                    // A future cancelled without an exception throws nothing above, and would
                    // otherwise pass for a delivery.
                    if (future.isCanceled())
                        throw WaveformSender::TransportError{};
                    // Reached only when the whole batch went through; after a failure none of its
                    // paths is recorded.
                    outcome.sentPaths += sendPaths;
                } catch (...) {
                    outcome.failure = WaveformSender::failureText(std::current_exception());
                }
                targetFinished(run, std::move(outcome));
            });
    watcher->setFuture(m_services.send(std::move(selection.bodies), target.uploadURL));
}

void UploadFlow::targetFinished(const std::shared_ptr<Run>& run, TargetOutcome outcome)
{
    // Outcomes are only gathered here. The model's records stay unchanged until all targets have
    // finished, then merge updates them in one go.
    run->outcomes.push_back(std::move(outcome));
    if (--run->unsent == 0)
        merge(run);
}

// Turns the outcomes into records, file phases and the final status. A target can be both held and
// failed: if two of three targets succeed and the third fails but already held one file, its file
// is recorded and the status reads 2/3.
void UploadFlow::merge(const std::shared_ptr<Run>& run)
{
    bool held = false;
    bool failed = false;
    int complete = 0;
    std::optional<QString> failureText;
    for (const TargetOutcome& outcome : run->outcomes) {
        const auto target =
            std::find_if(run->targets.begin(), run->targets.end(),
                         [&](const VantrelTarget& t) { return t.id == outcome.targetID; });
        if (target == run->targets.end())
            continue;
        if (!outcome.sentPaths.isEmpty()) {
            recordSent(outcome.sentPaths, *target, *run);
            held = true;
            // One target holding the file is enough for this phase, even if another target failed.
            for (const QString& path : outcome.sentPaths)
                setFileState(path, UploadPhase::sent, QString());
        }
        if (outcome.failure) {
            failed = true;
            // The first failure in order of finishing gives the text, which is shown only when no
            // target holds anything.
            if (!failureText)
                failureText = target->name + QStringLiteral("：") + *outcome.failure;
        } else if (!outcome.sentPaths.isEmpty()) {
            ++complete;
        }
    }
    m_model.isSending = false;
    // Success sets neither status nor phase here. Files that could not be read do not count as a
    // failure; they keep their own phase and message.
    if (held && !failed) {
        run->done(true);
        return;
    }
    if (held)
        m_model.status = QStringLiteral("已同步 ") + number(complete) + QLatin1Char('/') +
                         number(qsizetype(run->targets.size())) +
                         QStringLiteral(" 台，部分失败（值守中）");
    else
        m_model.status =
            failureText.value_or(QStringLiteral("没有发出去")) + QStringLiteral("（值守中）");
    m_model.phase = SyncPhase::failed;
    run->done(false);
}

void UploadFlow::recordSent(const QStringList& paths, const VantrelTarget& target,
                            const Run& run)
{
    // Creates the target's record if it had none, so from now on the target counts as known.
    TargetRecord& entry = m_model.sentByTarget[target.id];
    for (const QString& path : paths) {
        const auto known = run.keys.constFind(path);
        // The key worked out with the encode is reused; computing it here is the fallback for a
        // path without one.
        const QString key = known != run.keys.constEnd() ? *known : sync::pathKey(path);
        m_model.watchedPaths.insert(key);
        // The fingerprint the encode used: a file changed since is not recorded as current.
        const auto fingerprint = run.fingerprints.constFind(path);
        // Without a fingerprint no entry is written, and a later comparison treats the item as
        // lacking.
        if (fingerprint != run.fingerprints.constEnd())
            entry.insert(key, *fingerprint);
    }
    // Compared by id, so a target found again is not listed twice.
    const bool known = std::any_of(m_model.lastTargets.begin(), m_model.lastTargets.end(),
                                   [&](const VantrelTarget& t) { return t.id == target.id; });
    if (!known)
        m_model.lastTargets.push_back(target);
}

void UploadFlow::setFileState(const QString& id, UploadPhase phase, const QString& message)
{
    UploadFile* const file = this->file(id);
    if (!file)
        return;
    file->phase = phase;
    file->message = message;
    publishSoon();
}

UploadFile* UploadFlow::file(const QString& id)
{
    const auto found = m_index.constFind(id);
    // The pointer leads into m_files and holds until the next run replaces that list. A path
    // outside the pass gives null, which callers skip.
    return found == m_index.constEnd() ? nullptr : &m_files[std::size_t(*found)];
}

void UploadFlow::publishSoon()
{
    // A running timer is not restarted; a steady stream of changes would otherwise keep putting
    // off the update.
    if (!m_publishTimer.isActive())
        m_publishTimer.start();
}

void UploadFlow::publishFiles()
{
    // Stops a pending tick, as the copy below already includes its changes.
    m_publishTimer.stop();
    m_model.files = m_files;
}

} // namespace uploader
