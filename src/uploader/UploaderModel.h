#pragma once

#include "uploader/QLabPathReader.h"
#include "uploader/SyncPlanner.h"
#include "uploader/VantrelTarget.h"

#include "shared/ObservableObject.h"
#include "shared/Published.h"
#include "shared/Scheduler.h"
#include "shared/Subscription.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {
class NotificationCenter;
class UserDefaults;
} // namespace vantrel

namespace uploader {

enum class UploadPhase { reading, ready, sending, sent, failed };

// One file of the latest send and how far it got. The envelope values are shared, not copied,
// when the list is copied.
struct UploadFile {
    QString id; // the path
    QUrl url;
    UploadPhase phase = UploadPhase::reading;
    QString message;
    double duration = 0;
    bool stereo = false;
    QList<float> left;
    QList<float> right;
    float leftPeak = 1;
    float rightPeak = 1;

    bool operator==(const UploadFile&) const = default;
};

// The uploader's state and its watch: read QLab's cue paths, hand them to the sync pass, sleep
// by phase, again. Views only read it; the pass and the send flow write it. Main thread only.
class UploaderModel : public vantrel::ObservableObject {
    Q_OBJECT
public:
    // One pass over the cleaned paths; calls done when it is over.
    using SyncPass = std::function<void(const QStringList& paths, std::function<void()> done)>;

    struct Services {
        QLabPathSource* source = nullptr;
        vantrel::Scheduler* scheduler = nullptr;
        vantrel::UserDefaults* defaults = nullptr;
        vantrel::NotificationCenter* notifications = nullptr;
        std::function<void()> ensureBrowsing; // starts discovery; may be empty
    };

    static inline const QString startText =
        QStringLiteral("打开后会自动把 QLab 里的音频波形发出去，并持续值守更新。");

    explicit UploaderModel(Services services, QObject* parent = nullptr);
    ~UploaderModel() override;

    vantrel::Published<QString> host;
    vantrel::Published<QString> portText;
    vantrel::Published<std::vector<UploadFile>> files;
    vantrel::Published<QString> banner;
    vantrel::Published<QString> status;
    vantrel::Published<SyncPhase> phase;
    vantrel::Published<bool> isSending;
    vantrel::Published<bool> isReading;

    QStringList pendingPaths;
    bool automatic = false;
    SentRecords sentByTarget;
    QSet<QString> watchedPaths;
    std::vector<VantrelTarget> lastTargets;

    // Set before the watch starts.
    void setSyncPass(SyncPass pass) { m_syncPass = std::move(pass); }

    // Starts the watch; a second call, also after stopWatching, does nothing.
    void startWatching();
    // Ends the watch after the current step, or at once while it sleeps.
    void stopWatching();
    bool isWatching() const { return m_watching; }

    // One step: read QLab and run the pass, unless a read, a send or a pass is under way.
    void watchStep(std::function<void()> done);

    static vantrel::Scheduler::Duration idleSleep(SyncPhase phase);

private:
    void loop();
    void sleep();
    void wake();
    void cutSleep();

    Services m_services;
    SyncPass m_syncPass;
    bool m_watching = false;
    std::unique_ptr<vantrel::ScheduledTask> m_idleSleep;
    vantrel::Subscription m_targetsChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace uploader
