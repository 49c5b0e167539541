/*
 * Connects the menu commands to the windows they open and keeps track of those windows. The
 * services are built on first use by services() and then shared by every view. Each window built
 * here passes through adopt(), which records it so that the show-mode items reach its menu bar and
 * the destructor can delete it before the services go. A main window that appears attaches the web
 * service and binds the show-mode menu; when the last one goes, the microphone reminder goes with
 * it.
 */
#include "OrvinexApp.h"

#include "AboutView.h"
#include "AppCommands.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "PreloadMeter.h"
#include "ShowModeMenuController.h"

#include "display/ContentView.h"
#include "display/MicReminderController.h"
#include "operator/MarkerRecordView.h"
#include "operator/MicPlotView.h"
#include "operator/TransportView.h"
#include "settings/SettingsView.h"
#include "timeline/CueTimelineView.h"
#include "ui/WindowLevel.h"
#include "waveform/WaveformStore.h"

#include "shared/ThreadCheck.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

namespace vantrel {
namespace {

// QLab answers on port 53001. VANTREL_QLAB_REPLY_PORT moves the listener elsewhere, so that
// programs run side by side on one machine (benchmarks, a stand-in with --reply-port) do not
// take each other's replies: with address reuse the port's last listener gets them all.
OSCManager::LinkOptions linkOptionsFromEnvironment()
{
    OSCManager::LinkOptions options;
    const QString text = qEnvironmentVariable("VANTREL_QLAB_REPLY_PORT");
    if (text.isEmpty())
        return options;
    // "53002" is accepted. "0" and "70000" parse but fail the range check, and "abc" leaves ok
    // false; these keep the default port and print the warning.
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        options.replyPort = quint16(port);
    else
        qWarning("VANTREL_QLAB_REPLY_PORT=%s is not a port from 1 to 65535; replies come to %u",
                 qPrintable(text), unsigned(options.replyPort));
    return options;
}

} // namespace

// Builds no services yet; the web options are stored until services() needs them.
OrvinexApp::OrvinexApp(QObject* parent, WebStatusServer::Options webOptions)
    : QObject(parent)
    , m_webOptions(std::move(webOptions))
    , m_commands(new AppCommands(this))
{
    connectCommands();
}

OrvinexApp::~OrvinexApp()
{
    // The windows' views refer to the services, which go after them.
    for (const QPointer<QWidget>& window : m_windows)
        delete window.data();
    // The controller was given the show model, so it must be gone before the services are.
    // mainWindowGone() may have dropped it already, in which case this does nothing.
    m_micReminder.reset();
}

AppServices& OrvinexApp::services()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // The test and the creation are not guarded by a lock, which is why the main thread is
    // required above.
    if (!m_services) {
        m_services = std::make_unique<AppServices>(m_webOptions, linkOptionsFromEnvironment());
        PreloadMeter::fromEnvironment(m_services->oscManager.preloadCrawl(),
                                      WaveformStore::shared(), this);
    }
    return *m_services;
}

ShowModeMenuController& OrvinexApp::showModeMenu()
{
    if (!m_showModeMenu) {
        // Every window carries the program's menu bar, the main windows and the others alike.
        m_showModeMenu = std::make_unique<ShowModeMenuController>([this] {
            QList<QMenuBar*> menuBars;
            for (const QPointer<QWidget>& window : m_windows) {
                // The pointer turns null when a window is deleted, and its entry stays until the
                // next adopt().
                if (!window)
                    continue;
                // Looks at direct children only, so it finds the window's own menu bar and not one
                // nested in its content.
                if (auto* menuBar =
                        window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
                    menuBars.append(menuBar);
            }
            return menuBars;
        });
    }
    return *m_showModeMenu;
}

void OrvinexApp::connectCommands()
{
    using C = AppCommands::Command;
    // Passing this as the context ends the connections with this object, so no handler runs on a
    // destroyed one.
    const auto on = [this](C command, auto handler) {
        connect(m_commands->action(command), &QAction::triggered, this, handler);
    };
    on(C::About, [this] { showAboutWindow(); });
    on(C::CheckForUpdates, [this] { checkForUpdates(); });
    on(C::Settings, [this] { openSettingsWindow(); });
    on(C::Quit, [] { QCoreApplication::quit(); });
    on(C::NewWindow, [this] { openMainWindow(); });
    on(C::Minimize, [this] { minimizeActiveWindow(); });
    on(C::MemoryLocation, [this] { openMarkerWindow(); });
    on(C::MicPlot, [this] { openMicPlotWindow(); });
    on(C::Transport, [this] { openTransportWindow(); });
    on(C::Timeline, [this] { openTimelineWindow(); });
}

// Records a window and returns it unchanged, so that calls can be nested. The window is stored
// before adoptNewMenus() runs, because the show-mode controller gets its menu bars from m_windows.
// While that controller does not exist nothing is lost: its list is gathered from m_windows when
// asked for.
QWidget* OrvinexApp::adopt(QWidget* window)
{
    std::erase_if(m_windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    m_windows.emplace_back(window);
    if (m_showModeMenu)
        m_showModeMenu->adoptNewMenus(); // its menu bar gets the show-mode items too
    return window;
}

MainWindow* OrvinexApp::openMainWindow()
{
    auto* content = new ContentView(services().oscManager);
    auto* window = new MainWindow(*m_commands, content);
    // Opens at the size its panels ask for, within the screen it opens on.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The cursor may lie on no screen. If there is no primary screen either, the window keeps its
    // default size.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The width is 0 because the menu bar takes only height from the content. With 1920 × 1080
        // available and a bar 30 high, the content is offered 1920 × 1050, and the 30 are added
        // back to the size it chooses.
        const QSize menu(0, window->menuBar()->sizeHint().height());
        window->resize(content->openingSize(screen->availableGeometry().size() - menu) + menu);
    }
    adopt(window);
    std::erase_if(m_mainWindows, [](const QPointer<MainWindow>& w) { return w.isNull(); });
    m_mainWindows.emplace_back(window);
    // Connected, and the event filter installed, before bringToFront(): showing the window emits
    // contentAppeared, and its first activation should be noted too.
    connect(window, &MainWindow::contentAppeared, this, &OrvinexApp::mainWindowAppeared);
    connect(window, &QObject::destroyed, this, &OrvinexApp::mainWindowGone);
    window->installEventFilter(this);
    // Built with the first main window, and again when one opens after mainWindowGone() has
    // dropped it. Windows the controller builds are adopted like the others.
    if (!m_micReminder) {
        MicReminderController::Options options;
        options.fillMenuBar = menuBarFiller(*m_commands);
        options.windowBuilt = [this](QWidget* built) { adopt(built); };
        options.mainWindow = [this]() -> QWidget* { return lastActiveMainWindow(); };
        m_micReminder =
            std::make_unique<MicReminderController>(services().oscManager, std::move(options));
    }
    bringToFront(window);
    return window;
}

void OrvinexApp::mainWindowGone(QObject* gone)
{
    // A widget announces its end before the pointers to it are cleared.
    const QList<MainWindow*> windows = mainWindows();
    // The list may still hold the window that is going. With two open, the other one differs and
    // the reminder stays; with only the closing one, or an empty list, the test is true and the
    // reminder is dropped.
    if (std::all_of(windows.cbegin(), windows.cend(),
                    [gone](const MainWindow* window) { return window == gone; }))
        m_micReminder.reset(); // closes its window
}

MainWindow* OrvinexApp::lastActiveMainWindow() const
{
    if (m_lastActiveMainWindow)
        return m_lastActiveMainWindow;
    // With no active window recorded, the most recently opened one still alive is taken, since the
    // list keeps the order of opening. The result is null when there is none.
    const QList<MainWindow*> windows = mainWindows();
    return windows.isEmpty() ? nullptr : windows.last();
}

bool OrvinexApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        if (auto* window = qobject_cast<MainWindow*>(watched))
            m_lastActiveMainWindow = window;
    // Events are only observed here; passing them on lets the window handle its activation as
    // usual.
    return QObject::eventFilter(watched, event);
}

QList<MainWindow*> OrvinexApp::mainWindows() const
{
    QList<MainWindow*> windows;
    for (const QPointer<MainWindow>& window : m_mainWindows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

// Runs each time the program shows a main window, not just for the first, so attach() and bind()
// are called again with the same show model. m_webAttachCount counts these calls.
void OrvinexApp::mainWindowAppeared()
{
    AppServices& shared = services();
    shared.webServer.attach(shared.oscManager);
    ++m_webAttachCount;
    showModeMenu().bind(shared.oscManager);
}

QWidget* OrvinexApp::openSettingsWindow()
{
    // One window is kept and used again while the pointer is set. A minimised one is restored
    // first, because show() alone does not clear the minimised state; a WindowSlot would build a
    // new window instead.
    if (!m_settingsWindow) {
        AppServices& shared = services();
        auto* view = new SettingsView(shared.oscManager, shared.updateManager, shared.webServer);
        m_settingsWindow = adopt(makeAuxiliaryWindow(
            QStringLiteral("Settings"), QSize(SettingsView::frameWidth, SettingsView::frameHeight),
            view, *m_commands));
    }
    if (m_settingsWindow->isMinimized())
        m_settingsWindow->showNormal();
    // Above the main window and every pinned window, on every open.
    setWindowLevel(m_settingsWindow, WindowLevel::aboveFloating);
    bringToFront(m_settingsWindow);
    return m_settingsWindow;
}

QWidget* OrvinexApp::showAboutWindow()
{
    // No pointer is kept, unlike for Settings, so every call builds a new window.
    QWidget* window = adopt(makeFixedWindow(QStringLiteral("About Vantrel"), aboutWindowSize,
                                            new AboutView, *m_commands));
    // Above ordinary and pinned windows.
    setWindowLevel(window, WindowLevel::aboveFloating);
    bringToFront(window);
    return window;
}

void OrvinexApp::checkForUpdates()
{
    services().updateManager.checkForUpdates();
}

QWidget* OrvinexApp::openMarkerWindow()
{
    // The builder runs inside open(), and only when the slot has no window on screen. adopt()
    // hands back the window it was given, so the slot stores that same one.
    return m_markerWindow.open([this] {
        return adopt(makeAuxiliaryWindow(QStringLiteral("Memory Location"), markerWindowSize,
                                         new MarkerRecordView(services().oscManager), *m_commands));
    });
}

QWidget* OrvinexApp::openMicPlotWindow()
{
    return m_micPlotWindow.open([this] {
        return adopt(makeAuxiliaryWindow(QStringLiteral("MicPlot"), micPlotWindowSize,
                                         new MicPlotView(services().oscManager), *m_commands));
    });
}

QWidget* OrvinexApp::openTransportWindow()
{
    return m_transportWindow.open([this] {
        return adopt(makeAuxiliaryWindow(QStringLiteral("Transport"), transportWindowSize,
                                         new TransportView(services().oscManager, transportGap),
                                         *m_commands));
    });
}

QWidget* OrvinexApp::openTimelineWindow()
{
    // The view is created within the builder, so bringing an open timeline to the front makes no
    // second view.
    return m_timelineWindow.open([this] {
        return adopt(makeAuxiliaryWindow(QStringLiteral("Timeline"), timelineWindowSize,
                                         new CueTimelineView(services().oscManager), *m_commands));
    });
}

void OrvinexApp::minimizeActiveWindow()
{
    // Acts on whichever of the program's windows is active, Settings and the operator windows
    // included. The result is null while none is active, and the command then does nothing.
    if (QWidget* window = QApplication::activeWindow())
        window->showMinimized();
}

} // namespace vantrel
