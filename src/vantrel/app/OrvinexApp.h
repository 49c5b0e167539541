#pragma once

#include "app/AuxiliaryWindow.h"

#include "web/WebStatusServer.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace vantrel {

class AppCommands;
class AppServices;
class MainWindow;
class MicReminderController;
class ShowModeMenuController;

// The application: owns the long-lived object graph and the program's windows.
//
// - services(): the one AppServices, built on first read (in practice for the first main
//   window) and kept until the application ends; showModeMenu(): the one show-mode menu.
// - The main window group: any number of main windows showing ContentView, each with the
//   program's menu bar. Each time a main window's content comes on screen, mainWindowAppeared()
//   attaches the web service to the show model and binds the show-mode menu to it.
// - The mic reminder: one MicReminderController while at least one main window is open, so a
//   reminder fires once and opens one window, however many main windows show it.
// - The settings window: one at a time, showing SettingsView over the same services.
// - The menu commands: About (a new About window each time), the manual update check and the
//   four operator windows, each shown again while on screen, built anew otherwise. Every
//   window it builds carries the program's menu bar, so the commands and their shortcuts stay
//   at hand after the last main window has closed.
//
// Windows it built that are still open when it ends are closed with it. Main thread only.
class OrvinexApp : public QObject {
    Q_OBJECT
public:
    // Sets up the slots; builds no service.
    // webOptions are handed to the web service when the services are built.
    explicit OrvinexApp(QObject* parent = nullptr, WebStatusServer::Options webOptions = {});
    ~OrvinexApp() override;

    AppServices& services();
    ShowModeMenuController& showModeMenu();
    const AppCommands& commands() const { return *m_commands; }

    // Main window group: opens one more main window.
    MainWindow* openMainWindow();
    QList<MainWindow*> mainWindows() const;
    void mainWindowAppeared();
    // How often a main window's appearance attached the web service.
    int webAttachCount() const { return m_webAttachCount; }
    // The reminder's controller; none while no main window is open.
    MicReminderController* micReminder() const { return m_micReminder.get(); }
    // The main window that was active last (the newest one when none has been).
    MainWindow* lastActiveMainWindow() const;

    // Settings scene: shows the settings window, building it when there is none.
    QWidget* openSettingsWindow();
    QWidget* settingsWindow() const { return m_settingsWindow; }

    // Menu commands.
    QWidget* showAboutWindow();
    void checkForUpdates();
    QWidget* openMarkerWindow();
    QWidget* openMicPlotWindow();
    QWidget* openTransportWindow();
    QWidget* openTimelineWindow();

    const WindowSlot& markerWindow() const { return m_markerWindow; }
    const WindowSlot& micPlotWindow() const { return m_micPlotWindow; }
    const WindowSlot& transportWindow() const { return m_transportWindow; }
    const WindowSlot& timelineWindow() const { return m_timelineWindow; }

    static constexpr QSize markerWindowSize{360, 600};
    static constexpr QSize micPlotWindowSize{760, 640};
    static constexpr QSize transportWindowSize{520, 380};
    static constexpr QSize timelineWindowSize{980, 320};
    static constexpr QSize aboutWindowSize{400, 350};
    static constexpr double transportGap = 8;

private:
    void connectCommands();
    QWidget* adopt(QWidget* window);
    void minimizeActiveWindow();
    void mainWindowGone(QObject* gone);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Declared first: destroyed after everything that refers to it.
    WebStatusServer::Options m_webOptions;
    int m_webAttachCount = 0;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ShowModeMenuController> m_showModeMenu;
    AppCommands* m_commands;
    WindowSlot m_markerWindow;
    WindowSlot m_micPlotWindow;
    WindowSlot m_transportWindow;
    WindowSlot m_timelineWindow;
    QPointer<QWidget> m_settingsWindow;
    std::vector<QPointer<MainWindow>> m_mainWindows;
    QPointer<MainWindow> m_lastActiveMainWindow;
    std::unique_ptr<MicReminderController> m_micReminder;
    std::vector<QPointer<QWidget>> m_windows; // every window built, to close with the application
};

} // namespace vantrel
