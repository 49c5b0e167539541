#pragma once

#include "uploader/EncodedWaveform.h"
#include "uploader/SyncPlanner.h"
#include "uploader/UploaderModel.h"
#include "uploader/VantrelTarget.h"
#include "uploader/WaveformPayloadBuilder.h"

#include "shared/Scheduler.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace uploader {

// Encodes the files of a send list, at most four at a time off the main thread, and sends
// every Vantrel at once, in one batch, only the items it lacks; records what each now holds.
// Writes the model's files, status, phase, reading and sending flags and records. Main thread.
//
// The flow keeps the files of its pass itself, each found by its path, so a file's change costs
// the same at any length of list; the model's list is brought up to date at most once a UI tick,
// and at once when the flow ends.
class UploadFlow : public QObject {
    Q_OBJECT
public:
    // One file as a pass computes it; runs on a worker thread.
    using Encode = std::function<EncodeOutcome(const QString& path)>;
    // Delivers bodies to a Vantrel; the future finishes on the main thread, failing with what
    // WaveformSender::failureText reads.
    using SendBatch =
        std::function<QFuture<void>(WaveformPayloadBuilder::SharedBodies, const QUrl& uploadURL)>;

    static constexpr int wave = 4;
    static constexpr std::chrono::seconds encodeDeadline{60};
    static constexpr std::chrono::milliseconds publishInterval{33}; // a UI tick at 30 Hz

    struct Services {
        Encode encode;
        SendBatch send;
        vantrel::Scheduler* scheduler = nullptr; // the encode deadline
    };

    // One item ready to send.
    struct Prepared {
        QString path;
        QString key; // the path as records hold it
        std::shared_ptr<const WaveformPayloadBuilder::Body> item;
    };
    // What one Vantrel holds after the flow, and why it failed.
    struct TargetOutcome {
        QString targetID;
        QString name;
        QStringList sentPaths;
        std::optional<QString> failure;
    };

    UploadFlow(UploaderModel& model, Services services, QObject* parent = nullptr);
    ~UploadFlow() override;

    // Sends paths (those facts says exist) to targets; done(true) only when waveforms reached
    // every target without a failure.
    void run(const QStringList& paths, const std::vector<VantrelTarget>& targets,
             const FileFactsByPath& facts, std::function<void(bool)> done);

private:
    struct Encoded;
    struct Selection;
    struct Run;
    void readNextWave(const std::shared_ptr<Run>& run);
    void applyWave(const std::shared_ptr<Run>& run);
    void prepareAndSend(const std::shared_ptr<Run>& run);
    void send(const std::shared_ptr<Run>& run, const VantrelTarget& target, Selection selection);
    void targetFinished(const std::shared_ptr<Run>& run, TargetOutcome outcome);
    void merge(const std::shared_ptr<Run>& run);
    void recordSent(const QStringList& paths, const VantrelTarget& target, const Run& run);
    void setFileState(const QString& id, UploadPhase phase, const QString& message);
    UploadFile* file(const QString& id);
    void publishSoon();
    void publishFiles();

    UploaderModel& m_model;
    Services m_services;
    std::vector<UploadFile> m_files;   // the pass's files, as the model will show them
    QHash<QString, qsizetype> m_index; // path to its place in m_files
    QTimer m_publishTimer;
};

} // namespace uploader
