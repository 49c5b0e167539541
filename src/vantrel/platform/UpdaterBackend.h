#pragma once

#include <QString>

#include <memory>

namespace vantrel {

// The software-update framework behind UpdateManager: the five operations the program relies
// on. Main thread only.
class UpdaterBackend {
public:
    virtual ~UpdaterBackend() = default;

    // Creates the standard updater controller and starts its updater at once, with no
    // delegates; from then on the framework checks on its own schedule and shows its own
    // dialogs. Creating it again replaces the earlier one. False when it gives no controller.
    virtual bool startUpdaterController() = 0;
    // Whether the controller has an updater (it may have none).
    virtual bool hasUpdater() const = 0;
    // The updater checks on its own only while this flag is true.
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // The time between automatic checks, in seconds.
    virtual void setUpdateCheckInterval(double seconds) = 0;
    // A user-initiated check now, with the framework's own dialogs.
    virtual void checkForUpdates() = 0;
};

// The program's framework: the appcast feed checker when a feed was configured at build time
// (VANTREL_UPDATE_FEED_URL), else none. currentVersion is the running program's version.
std::unique_ptr<UpdaterBackend> makeUpdaterBackend(const QString& currentVersion);

} // namespace vantrel
