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
// The settings are read at construction and written only when assigned, never back at start.
// Every write of a setting's field (by a setter, or by a view bound to the field) forwards the
// value to the updater and stores it. Without a framework, or when it gives no controller, both
// settings still work and persist; nothing is forwarded and the manual check does nothing.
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

    // At construction: the stored values when they qualify, else true and one day. A write
    // publishes, then forwards to the updater (when there is one) and stores, also an unchanged
    // value. A non-finite interval written to the field is taken back: the last finite one is
    // written again.
    Published<bool> automaticallyChecksForUpdates;
    Published<double> updateCheckInterval;

    // The same as writing the fields, except that a non-finite interval is refused at once.
    void setAutomaticallyChecksForUpdates(bool enabled);
    void setUpdateCheckInterval(double seconds);

    // (Re)creates the controller and hands it the two settings.
    void setUpUpdater();
    // The manual check: asks the controller to check now; nothing without one.
    void checkForUpdates();

private:
    void automaticChecksDidChange(bool enabled);
    void checkIntervalDidChange(double seconds);

    UserDefaults& m_defaults;
    std::unique_ptr<UpdaterBackend> m_framework;
    bool m_hasController = false;
    double m_lastCheckInterval; // the last finite interval, written back over a non-finite one
};

} // namespace vantrel
