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
        made->setMaxThreadCount(64);
        return made;
    }();
    return *pool;
}

} // namespace

struct UploadFlow::Run {
    std::vector<VantrelTarget> targets;
    std::function<void(bool)> done;
    QHash<QString, EncodedWaveform> waveforms;
    QHash<QString, QString> fingerprints; // the fingerprint each encode used
    // The wave in flight.
    int unsettled = 0;
    std::vector<std::pair<QString, EncodeOutcome>> results; // in the order they settled
    std::vector<std::unique_ptr<vantrel::ScheduledTask>> deadlines;
    // The sends in flight.
    std::vector<Prepared> prepared;
    std::size_t unsent = 0;
    std::vector<TargetOutcome> outcomes; // in the order they finished
};

UploadFlow::UploadFlow(UploaderModel& model, Services services, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_services(std::move(services))
{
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
    for (const QString& path : paths) {
        if (!facts.value(path).exists)
            continue;
        UploadFile file;
        file.id = path;
        file.url = QUrl::fromLocalFile(path);
        files.push_back(std::move(file));
    }
    if (files.empty()) {
        m_model.status = QStringLiteral("这些音频不在这台电脑上。请在放音频的电脑上打开本程序。");
        m_model.phase = SyncPhase::failed;
        done(false);
        return;
    }
    const qsizetype total = qsizetype(files.size());
    m_model.files = std::move(files);
    m_model.status = QStringLiteral("正在读取 0/") + number(total);

    auto run = std::make_shared<Run>();
    run->targets = targets;
    run->done = std::move(done);
    m_model.isReading = true;
    readNextWave(run);
}

void UploadFlow::readNextWave(const std::shared_ptr<Run>& run)
{
    QStringList wavePaths;
    for (const UploadFile& file : m_model.files())
        if (file.phase == UploadPhase::reading && wavePaths.size() < wave)
            wavePaths.append(file.id);
    if (wavePaths.isEmpty()) {
        m_model.isReading = false;
        prepareAndSend(run);
        return;
    }
    run->unsettled = int(wavePaths.size());
    run->results.clear();
    run->deadlines.clear();
    const std::weak_ptr<Run> weakRun = run;
    for (const QString& path : wavePaths) {
        // Whichever comes first, the result or the deadline, settles the file.
        auto settled = std::make_shared<bool>(false);
        auto settle = [this, weakRun, settled, path](EncodeOutcome outcome) {
            const auto run = weakRun.lock();
            if (*settled || !run)
                return;
            *settled = true;
            run->results.emplace_back(path, std::move(outcome));
            if (--run->unsettled == 0)
                applyWave(run);
        };
        auto* watcher = new QFutureWatcher<EncodeOutcome>(this);
        // The watcher holds the run while the encode lasts.
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, settle, run] {
            watcher->deleteLater();
            settle(watcher->result());
        });
        run->deadlines.push_back(
            m_services.scheduler->schedule(vantrel::toDuration(encodeDeadline), [settle] {
                EncodeOutcome late;
                late.message = QStringLiteral("无法读取这个音频文件");
                settle(std::move(late));
            }));
        watcher->setFuture(QtConcurrent::run(&encodePool(), m_services.encode, path));
    }
}

void UploadFlow::applyWave(const std::shared_ptr<Run>& run)
{
    for (auto& [path, outcome] : run->results) {
        std::vector<UploadFile> files = m_model.files();
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const UploadFile& f) { return f.id == path; });
        if (file == files.end())
            continue;
        if (outcome.waveform) {
            const EncodedWaveform& waveform = *outcome.waveform;
            file->phase = UploadPhase::ready;
            file->message.clear();
            file->duration = waveform.duration;
            file->stereo = waveform.stereo;
            file->left = waveform.left;
            file->right = waveform.right;
            file->leftPeak = waveform.leftPeak;
            file->rightPeak = waveform.rightPeak;
            run->waveforms.insert(path, waveform);
            if (outcome.fingerprint)
                run->fingerprints.insert(path, *outcome.fingerprint);
        } else {
            file->phase = UploadPhase::failed;
            file->message = outcome.message.value_or(QStringLiteral("无法读取"));
        }
        m_model.files = std::move(files);
    }
    run->results.clear();
    run->deadlines.clear();
    const auto& files = m_model.files();
    const auto settled = std::count_if(files.begin(), files.end(), [](const UploadFile& f) {
        return f.phase != UploadPhase::reading;
    });
    m_model.status = QStringLiteral("正在读取 ") + number(settled) + QLatin1Char('/') +
                     number(qsizetype(files.size()));
    readNextWave(run);
}

void UploadFlow::prepareAndSend(const std::shared_ptr<Run>& run)
{
    for (const UploadFile& file : m_model.files()) {
        if (file.left.empty())
            continue;
        run->prepared.push_back(
            {file.id, WaveformPayloadBuilder::makeBody(file.id, run->waveforms.value(file.id),
                                                       run->fingerprints.value(file.id))});
    }
    if (run->prepared.empty()) {
        m_model.status = QStringLiteral("这些文件都没能读出波形");
        m_model.phase = SyncPhase::failed;
        run->done(false);
        return;
    }
    for (const Prepared& prepared : run->prepared)
        setFileState(prepared.path, UploadPhase::sending, QString());
    m_model.isSending = true;
    m_model.status = QStringLiteral("正在整包发送 ") + number(qsizetype(run->prepared.size())) +
                     QStringLiteral(" 个波形到 ") + number(qsizetype(run->targets.size())) +
                     QStringLiteral(" 台…");

    const SentRecords records = m_model.sentByTarget; // what each send compares against
    run->unsent = run->targets.size();
    for (const VantrelTarget& target : run->targets) {
        const auto found = records.find(target.id);
        const TargetRecord entry = found == records.end() ? TargetRecord() : found->second;
        TargetOutcome outcome{target.id, target.name, {}, std::nullopt};
        QStringList sendPaths;
        std::vector<WaveformPayloadBuilder::Body> bodies;
        for (const Prepared& prepared : run->prepared) {
            const auto fingerprint = run->fingerprints.constFind(prepared.path);
            const QString key = sync::pathKey(prepared.path);
            if (fingerprint != run->fingerprints.constEnd() && entry.contains(key) &&
                entry.value(key) == *fingerprint) {
                outcome.sentPaths.append(prepared.path);
            } else {
                sendPaths.append(prepared.path);
                bodies.push_back(prepared.item);
            }
        }
        if (bodies.empty()) {
            targetFinished(run, std::move(outcome));
            continue;
        }
        auto* watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcherBase::finished, this,
                [this, watcher, run, outcome, sendPaths]() mutable {
                    watcher->deleteLater();
                    try {
                        QFuture<void> future = watcher->future();
                        future.waitForFinished();
                        if (future.isCanceled())
                            throw WaveformSender::TransportError{};
                        outcome.sentPaths += sendPaths;
                    } catch (...) {
                        outcome.failure = WaveformSender::failureText(std::current_exception());
                    }
                    targetFinished(run, std::move(outcome));
                });
        watcher->setFuture(m_services.send(std::move(bodies), target.uploadURL));
    }
}

void UploadFlow::targetFinished(const std::shared_ptr<Run>& run, TargetOutcome outcome)
{
    run->outcomes.push_back(std::move(outcome));
    if (--run->unsent == 0)
        merge(run);
}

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
            recordSent(outcome.sentPaths, *target, run->fingerprints);
            held = true;
            for (const QString& path : outcome.sentPaths)
                setFileState(path, UploadPhase::sent, QString());
        }
        if (outcome.failure) {
            failed = true;
            if (!failureText)
                failureText = target->name + QStringLiteral("：") + *outcome.failure;
        } else if (!outcome.sentPaths.isEmpty()) {
            ++complete;
        }
    }
    m_model.isSending = false;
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
                            const QHash<QString, QString>& fingerprints)
{
    TargetRecord& entry = m_model.sentByTarget[target.id];
    for (const QString& path : paths) {
        const QString key = sync::pathKey(path);
        m_model.watchedPaths.insert(key);
        // The fingerprint the encode used: a file changed since is not recorded as current.
        const auto fingerprint = fingerprints.constFind(path);
        if (fingerprint != fingerprints.constEnd())
            entry.insert(key, *fingerprint);
    }
    const bool known = std::any_of(m_model.lastTargets.begin(), m_model.lastTargets.end(),
                                   [&](const VantrelTarget& t) { return t.id == target.id; });
    if (!known)
        m_model.lastTargets.push_back(target);
}

void UploadFlow::setFileState(const QString& id, UploadPhase phase, const QString& message)
{
    std::vector<UploadFile> files = m_model.files();
    const auto file =
        std::find_if(files.begin(), files.end(), [&](const UploadFile& f) { return f.id == id; });
    if (file == files.end())
        return;
    file->phase = phase;
    file->message = message;
    m_model.files = std::move(files);
}

} // namespace uploader
