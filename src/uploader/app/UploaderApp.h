#pragma once

#include "uploader/UploaderEngine.h"
#include "uploader/app/AppWindows.h"

#include <QIcon>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vantrel {
class UserDefaults;
}

namespace uploader {

class ActivationPolicy;
class AlertPresenter;
class LoginItemService;
class MenuBarController;
class ProcessActivity;
class UploaderModel;

// The uploader program: owns the model (through the engine), the process activity and the tray
// controller, starts the watch, and decides what reopening and quitting do. Closing the window
// never ends the program; quitting writes the settings and ends the process at once, without
// waiting for encodes that may hang on an unreachable volume. Main thread only.
class UploaderApp : public QObject {
    Q_OBJECT
public:
    static inline const QString windowTitle = QStringLiteral("Vantrel Uploader");
    static constexpr QSize windowSize{320, 160};

    struct Options {
        UploaderEngine::Options engine;
        vantrel::UserDefaults* defaults = nullptr; // the standard store when absent
        LoginItemService* loginItem = nullptr;     // the XDG autostart entry when absent
        ActivationPolicy* policy = nullptr;        // the task-list policy when absent
        ProcessActivity* activity = nullptr;       // a recorded activity when absent
        AlertPresenter* alerts = nullptr;          // message boxes when absent
        std::optional<bool> trayAvailable;         // asked of the desktop when absent
        // Ends the process; std::_Exit when empty.
        std::function<void(int code)> endProcess;
    };

    explicit UploaderApp(Options options, QObject* parent = nullptr);

    // The program's icon.
    static QIcon appIcon();
    ~UploaderApp() override;

    // Launching finished: the policy, the tray item bound to the model, the activity, then the
    // watch, started on the next turn of the event loop; the window is shown.
    void launch();
    // The program is opened again (a second start, a click on the tray item). Always true.
    bool reopen(bool hasVisibleWindows);
    // Ends the activity and writes the settings.
    void terminate();
    // terminate(), then the process ends.
    void quit();

    bool trayAvailable() const { return m_trayAvailable; }
    UploaderModel& model();
    QWidget& window() { return *m_window; }
    AppWindows& windows() { return m_windows; }
    MenuBarController* menuBar() const { return m_menuBar.get(); }
    ProcessActivity& activity() { return *m_activity; }
    ActivationPolicy& policy() { return *m_policy; }

private:
    std::unique_ptr<QWidget> makeWindow();

    Options m_options;
    vantrel::UserDefaults& m_defaults;
    bool m_trayAvailable;
    std::unique_ptr<UploaderEngine> m_engine; // the model, first
    std::unique_ptr<ProcessActivity> m_ownActivity;
    ProcessActivity* m_activity;
    AppWindows m_windows;
    std::unique_ptr<ActivationPolicy> m_ownPolicy;
    ActivationPolicy* m_policy;
    std::unique_ptr<LoginItemService> m_ownLoginItem;
    LoginItemService* m_loginItem;
    std::unique_ptr<AlertPresenter> m_ownAlerts;
    AlertPresenter* m_alerts;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<MenuBarController> m_menuBar;
};

} // namespace uploader
