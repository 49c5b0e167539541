#pragma once

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QString>

#include <memory>

namespace vantrel {

class UpdaterBackend;
class UserDefaults;

// The program's update settings and its handle on the update framework. Starts the framework's
// updater when it is created, keeps the framework and the settings store in step with the two
// settings, and offers the manual check of the menu and the settings window.
//
// The settings are read at construction and written only when assigned (through the setters),
// never back at start. Without a framework, or when it gives no controller, both settings
// still work and persist; nothing is forwarded and the manual check does nothing.
//
// One per process, owned by AppServices. Main thread only.
class UpdateManager : public ObservableObject {
    Q_OBJECT
public:
    static inline const QString automaticallyChecksKey = QStringLiteral("automaticallyChecksForUpdates");
    static inline const QString checkIntervalKey = QStringLiteral("updateCheckInterval");
    static constexpr double defaultCheckInterval = 86400; // one day

    // The standard store and the program's framework (none unless a feed was configured).
    explicit UpdateManager(QObject* parent = nullptr);
    UpdateManager(UserDefaults& defaults, std::unique_ptr<UpdaterBackend> framework,
                  QObject* parent = nullptr);
    ~UpdateManager() override;

    // The started controller; null when there is none.
    UpdaterBackend* updaterController() const { return m_hasController ? m_framework.get() : nullptr; }

    // Read and subscribe here; assign through the setters. At construction: the stored values
    // when they qualify, else true and one day.
    Published<bool> automaticallyChecksForUpdates;
    Published<double> updateCheckInterval;

    // Publish, forward to the updater (when there is one) and store, also an unchanged value.
    void setAutomaticallyChecksForUpdates(bool enabled);
    // A non-finite interval is refused.
    void setUpdateCheckInterval(double seconds);

    // (Re)creates the controller and hands it the two settings.
    void setUpUpdater();
    // The manual check: asks the controller to check now; nothing without one.
    void checkForUpdates();

private:
    UserDefaults& m_defaults;
    std::unique_ptr<UpdaterBackend> m_framework;
    bool m_hasController = false;
};

} // namespace vantrel
