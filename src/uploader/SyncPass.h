#pragma once

#include "uploader/Inventory.h"
#include "uploader/SyncPlanner.h"
#include "uploader/VantrelTarget.h"

#include "shared/Scheduler.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QThreadPool;

namespace uploader {

class UploadFlow;
class UploaderModel;

// One cycle of the watch after QLab was read: find the Vantrels, tell them what left the
// workspace, correct the records from what each holds and asks for, and hand what is missing
// to the upload flow. The decisions are the planner's; this drives the requests. Main thread.
class SyncPass : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds examineDeadline{60};

    struct Services {
        std::function<QFuture<QList<VantrelTarget>>()> findTargets;
        std::function<QFuture<Inventory>(const QUrl&)> fetchInventory;
        std::function<QFuture<QStringList>(const QUrl&)> fetchNeeded;
        std::function<QFuture<void>(const QStringList&, const QUrl&)> removePaths;
        std::function<void(const QStringList&)> forgetEncoded; // the encode cache's entries
        std::function<FileFacts(const QString&)> examine;      // runs on a worker thread
        vantrel::Scheduler* scheduler = nullptr;               // the examine deadline
    };

    SyncPass(UploaderModel& model, UploadFlow& flow, Services services, QObject* parent = nullptr);
    ~SyncPass() override;

    // Existence and fingerprint of a file, as the real pass takes them.
    static FileFacts examineFile(const QString& path);
    // Where files are examined: a pool of its own, as a hung volume keeps its threads for good.
    // Never destroyed, so leaving the program never waits for such a thread.
    static QThreadPool& examinePool();

    void run(const QStringList& paths, std::function<void()> done);

private:
    struct Pass;
    void currentTargets(std::function<void(std::vector<VantrelTarget>)> then);
    void sendRemovals(const QStringList& removed, std::vector<VantrelTarget> targets,
                      std::size_t index, std::function<void()> then);
    void examine(const std::shared_ptr<Pass>& pass);
    void refreshInventory(const std::shared_ptr<Pass>& pass, std::size_t index);
    void collectNeeded(const std::shared_ptr<Pass>& pass, std::size_t index);
    void decide(const std::shared_ptr<Pass>& pass);
    template <typename T>
    void whenFinished(QFuture<T> future, std::function<void(QFuture<T>)> then);

    UploaderModel& m_model;
    UploadFlow& m_flow;
    Services m_services;
};

} // namespace uploader
