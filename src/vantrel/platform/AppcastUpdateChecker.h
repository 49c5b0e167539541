#pragma once

#include "UpdaterBackend.h"

#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {

class UpdateDialogs;

// The update framework on Linux: reads an appcast feed over HTTPS, compares the newest listed
// version with the running one and, when it is newer, shows a dialog with the release notes
// link. It never downloads or runs anything.
//
// Automatic checks, while enabled: one shortly after start, then one a check interval after the
// last check of any kind. A check asked for by the operator also reports "up to date" and
// failures; automatic checks stay silent unless there is an update. One check runs at a time.
//
// Main thread only (network replies and timers run on its event loop).
class AppcastUpdateChecker final : public QObject, public UpdaterBackend {
    Q_OBJECT
public:
    struct Settings {
        QUrl feedUrl;
        QString currentVersion;
        // Plain HTTP to 127.0.0.1 / ::1 / localhost, for tests that serve the feed themselves.
        bool allowsLoopbackHttp = false;
        std::chrono::seconds firstCheckDelay{10};
        // Shorter intervals are raised to this, as update frameworks do; longer ones are cut.
        double minimumCheckInterval = 3600;
        double maximumCheckInterval = 365 * 86400.0;
        qint64 maximumFeedBytes = 1024 * 1024;
        std::chrono::milliseconds transferTimeout{30000};
    };

    AppcastUpdateChecker(Settings settings, std::unique_ptr<UpdateDialogs> dialogs,
                         Scheduler& scheduler = Scheduler::system(), QObject* parent = nullptr);
    ~AppcastUpdateChecker() override;

    // A feed the checker will read: https with a host (or loopback http when allowed).
    static bool isAcceptableFeedUrl(const QUrl& url, bool allowsLoopbackHttp);

    bool startUpdaterController() override; // false for a feed URL it will not read
    bool hasUpdater() const override { return m_started; }
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void setUpdateCheckInterval(double seconds) override;
    void checkForUpdates() override;

    bool automaticallyChecksForUpdates() const { return m_automatic; }
    double updateCheckInterval() const { return m_interval; }
    bool isChecking() const { return m_reply != nullptr; }

private:
    enum class Trigger { Automatic, UserInitiated };
    void check(Trigger trigger);
    void finished();
    void scheduleNextCheck();

    Settings m_settings;
    std::unique_ptr<UpdateDialogs> m_dialogs;
    Scheduler& m_scheduler;
    QNetworkAccessManager m_network;
    DelayedWork m_nextCheck;
    std::optional<Clock::TimePoint> m_lastCheck;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    bool m_automatic = true;
    double m_interval = 86400;
    bool m_userWaiting = false;
    bool m_tooLarge = false;
};

} // namespace vantrel
