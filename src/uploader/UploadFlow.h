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

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace uploader {

// Encodes the files of a send list, at most four at a time off the main thread, and sends
// every Vantrel at once, in one batch, only the items it lacks; records what each now holds.
// Writes the model's files, status, phase, reading and sending flags and records. Main thread.
class UploadFlow : public QObject {
    Q_OBJECT
public:
    // One file as a pass computes it; runs on a worker thread.
    using Encode = std::function<EncodeOutcome(const QString& path)>;
    // Delivers bodies to a Vantrel; the future finishes on the main thread, failing with what
    // WaveformSender::failureText reads.
    using SendBatch = std::function<QFuture<void>(std::vector<WaveformPayloadBuilder::Body>,
                                                  const QUrl& uploadURL)>;

    static constexpr int wave = 4;
    static constexpr std::chrono::seconds encodeDeadline{60};

    struct Services {
        Encode encode;
        SendBatch send;
        vantrel::Scheduler* scheduler = nullptr; // the encode deadline
    };

    // One item ready to send.
    struct Prepared {
        QString path;
        WaveformPayloadBuilder::Body item;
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
    struct Run;
    void readNextWave(const std::shared_ptr<Run>& run);
    void applyWave(const std::shared_ptr<Run>& run);
    void prepareAndSend(const std::shared_ptr<Run>& run);
    void targetFinished(const std::shared_ptr<Run>& run, TargetOutcome outcome);
    void merge(const std::shared_ptr<Run>& run);
    void recordSent(const QStringList& paths, const VantrelTarget& target,
                    const QHash<QString, QString>& fingerprints);
    void setFileState(const QString& id, UploadPhase phase, const QString& message);

    UploaderModel& m_model;
    Services m_services;
};

} // namespace uploader
