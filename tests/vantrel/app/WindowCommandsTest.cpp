/*
 * Opens the program's windows by shortcut or menu action and checks which window ends up active,
 * with its size, place, level and contents. The fixture starts an app with one active main window;
 * tests then send keys to the active window and wait until the expected window appears, because
 * activation is asynchronous. Control runs from the shared actions of AppCommands to the app's
 * window slots, which the tests read back to see whether a window was reused, replaced or dropped.
 * A window must therefore be active before a key is pressed, and any step that opens or closes one
 * must be followed by a wait or a new activation.
 */
#include "app/AboutView.h"
#include "app/AppCommands.h"
#include "app/AppServices.h"
#include "app/AuxiliaryWindow.h"
#include "app/MainWindow.h"
#include "app/OrvinexApp.h"
#include "app/ShowModeMenuController.h"

#include "display/ContentView.h"
#include "operator/MarkerRecordView.h"
#include "operator/MicPlotView.h"
#include "operator/TransportView.h"
#include "timeline/CueTimelineView.h"
#include "ui/MarkerWindowDelegate.h"
#include "ui/PinButton.h"
#include "ui/WindowLevel.h"

#include "LoopbackWebOptions.h"
#include "support/Screenshots.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace vantrel;

namespace {

using Command = AppCommands::Command;

// GoogleTest builds a new fixture for each test, so the app and its window slots start afresh and
// no test relies on windows left by another.
struct WindowCommandsTest : ::testing::Test {
    OrvinexApp app{nullptr, test::loopbackWebOptions()};
    MainWindow* mainWindow = nullptr;

    void SetUp() override
    {
        mainWindow = app.openMainWindow();
        // A fatal failure in SetUp keeps the test body from running, so no test presses keys
        // without an active main window.
        ASSERT_TRUE(activate(mainWindow));
    }
    // Activation is a request to the window system, so this waits until Qt reports the window as
    // active. Callers assert the result, because a key pressed too early would go to another
    // window.
    static bool activate(QWidget* window)
    {
        window->activateWindow();
        return test::waitUntil([window] { return QApplication::activeWindow() == window; });
    }
    // The key goes to whichever window is active, as the operator's would.
    void press(const QKeySequence& keys)
    {
        QWidget* active = QApplication::activeWindow();
        // The assertion leaves press alone, not the calling test: the failure is recorded and the
        // caller carries on.
        ASSERT_NE(active, nullptr);
        QTest::keySequence(active, keys);
    }
    QAction* action(Command command) const { return app.commands().action(command); }
};

// Compares the centres of the window and of the screen area left free by docks and menu bars,
// allowing 4 points on each axis. With a screen centre of (960, 540), a window centred at (957,
// 543) passes and one at (965, 540) fails.
bool centredOnScreen(const QWidget* window)
{
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint centre = window->geometry().center();
    // Within the window frame's margins, which are known only once the window is shown.
    return std::abs(centre.x() - screen.x()) <= 4 && std::abs(centre.y() - screen.y()) <= 4;
}

} // namespace

TEST_F(WindowCommandsTest, EachCommandShowsItsWindowAgainWhileOnScreenAndBuildsANewOneOtherwise)
{
    // What happens to the command's previous window before the command runs. CloseIt and
    // MinimizeIt dereference that window, so an earlier row must have opened it.
    enum class Before { Nothing, CloseIt, MinimizeIt };
    enum class Then { NewWindow, SameWindow };
    // The location-memory toolbar is wider than 360 points: its window opens at that width.
    const QSize markerSize(
        std::max(360, MarkerRecordView(app.services().oscManager).minimumSizeHint().width()), 600);
    // The rows run in order and build on the windows that earlier rows left open, so moving one
    // changes what the later ones see. A NewWindow row needs a hosts function, since calling an
    // empty std::function throws; SameWindow rows pass nullptr because the loop moves on before
    // the call.
    const struct {
        const char* step;
        Command command;
        Before before;
        Then then;
        const char* title;
        QSize size;
        std::function<bool(QWidget*)> hosts;
    } rows[] = {
        {"Memory Location", Command::MemoryLocation, Before::Nothing, Then::NewWindow, "Memory Location",
         markerSize, [](QWidget* w) { return w->findChild<MarkerRecordView*>() != nullptr; }},
        {"Memory Location again", Command::MemoryLocation, Before::Nothing, Then::SameWindow,
         "Memory Location", markerSize, nullptr},
        {"Memory Location after closing it", Command::MemoryLocation, Before::CloseIt, Then::NewWindow,
         "Memory Location", markerSize, [](QWidget* w) { return w->findChild<MarkerRecordView*>() != nullptr; }},
        {"MicPlot", Command::MicPlot, Before::Nothing, Then::NewWindow, "MicPlot", {760, 640},
         [](QWidget* w) { return w->findChild<MicPlotView*>() != nullptr; }},
        {"MicPlot after closing it", Command::MicPlot, Before::CloseIt, Then::NewWindow, "MicPlot", {760, 640},
         [](QWidget* w) { return w->findChild<MicPlotView*>() != nullptr; }},
        {"Transport", Command::Transport, Before::Nothing, Then::NewWindow, "Transport", {520, 380},
         [](QWidget* w) {
             auto* view = w->findChild<TransportView*>();
             return view && view->gap() == 8;
         }},
        {"Transport after minimising it", Command::Transport, Before::MinimizeIt, Then::NewWindow, "Transport",
         {520, 380}, [](QWidget* w) { return w->findChild<TransportView*>() != nullptr; }},
        {"Transport again", Command::Transport, Before::Nothing, Then::SameWindow, "Transport", {520, 380}, nullptr},
        // Made at 980 × 320, the timeline window opens at its content's least height, 460.
        {"Timeline", Command::Timeline, Before::Nothing, Then::NewWindow, "Timeline", {980, 460},
         [](QWidget* w) { return w->findChild<CueTimelineView*>() != nullptr; }},
        {"Timeline again", Command::Timeline, Before::Nothing, Then::SameWindow, "Timeline", {980, 460}, nullptr},
        {"About Vantrel", Command::About, Before::Nothing, Then::NewWindow, "About Vantrel", {400, 350},
         [](QWidget* w) { return w->findChild<AboutView*>() != nullptr; }},
        {"About Vantrel again", Command::About, Before::Nothing, Then::NewWindow, "About Vantrel", {400, 350},
         [](QWidget* w) { return w->findChild<AboutView*>() != nullptr; }},
    };
    // The newest window made by each command. QPointer turns null when its window is destroyed, so
    // a closed window leaves no dangling pointer here.
    std::map<Command, QPointer<QWidget>> last;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        // Null on a command's first row, where the map has just created an empty entry; any window
        // then counts as different from it.
        QPointer<QWidget> previous = last[row.command];
        if (row.before == Before::CloseIt) {
            ASSERT_TRUE(previous->close());
        } else if (row.before == Before::MinimizeIt) {
            previous->showMinimized();
        }
        if (row.before != Before::Nothing) { // the window manager activates another window
            ASSERT_TRUE(activate(mainWindow));
        }
        // Taken after the closing or minimising and before the command, so that any difference
        // comes from the command itself. Hidden top-level widgets are in the list too.
        const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();

        if (row.command == Command::About)
            action(row.command)->trigger(); // a menu item without shortcut
        else
            press(action(row.command)->shortcut());
        QWidget* shown = QApplication::activeWindow();
        // The active window is read anew on each poll, and may be null while focus moves. The
        // title alone does not prove a new window, as the previous one can carry the same title;
        // hence the comparison with it for NewWindow rows.
        ASSERT_TRUE(test::waitUntil([&] {
            shown = QApplication::activeWindow();
            return shown && shown != mainWindow && shown->windowTitle() == row.title &&
                   (row.then == Then::SameWindow || shown != previous);
        }));

        EXPECT_EQ(shown->windowTitle(), row.title);
        EXPECT_EQ(contentSize(shown), row.size); // below the window's menu bar
        EXPECT_TRUE(shown->isVisible());
        if (row.then == Then::SameWindow) {
            EXPECT_EQ(shown, previous.data());
            // An unchanged count shows that the command raised the existing window without also
            // making a second, perhaps hidden, one.
            EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore.size());
            continue;
        }
        EXPECT_NE(shown, previous.data());
        // The earlier pointers may belong to deleted windows by now; they are compared by address
        // and not dereferenced.
        EXPECT_FALSE(windowsBefore.contains(shown));
        EXPECT_TRUE(centredOnScreen(shown));
        EXPECT_TRUE(row.hosts(shown));
        // About differs from the operator windows: it stays on top, cannot be minimised, and the
        // table expects a new window even when the command is repeated straight away.
        if (row.command == Command::About) {
            EXPECT_EQ(windowLevel(shown), WindowLevel::aboveFloating);
            EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_FALSE(shown->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        } else {
            // Every operator window starts unpinned with one pin of its own.
            EXPECT_EQ(shown->findChildren<PinButton*>().size(), 1);
            EXPECT_EQ(windowLevel(shown), WindowLevel::normal);
        }
        // Reached by NewWindow rows only, so a SameWindow row is compared with the window most
        // recently created for its command.
        last[row.command] = shown;
    }

    // The closed windows are gone; the minimised Transport window stays until the operator
    // closes it, which leaves the slot with the newer window.
    EXPECT_EQ(app.markerWindow().window(), last[Command::MemoryLocation]);
    // The map entry for Transport was overwritten by the newer window, so the minimised one has to
    // be found by its title.
    QList<QWidget*> transports;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == "Transport")
            transports << window;
    ASSERT_EQ(transports.size(), 2);
    // The order of topLevelWidgets() is not specified, so the minimised window is picked as the
    // one that is not the newest.
    QWidget* minimised = transports[0] == last[Command::Transport] ? transports[1] : transports[0];
    EXPECT_TRUE(minimised->isMinimized());
    minimised->close();
    EXPECT_EQ(app.transportWindow().window(), last[Command::Transport]);
    // The delegate has its own way to the window, which must also still lead to the newer one
    // after the older has closed.
    EXPECT_EQ(app.transportWindow().delegate()->window(), last[Command::Transport]);

    // Closing a window empties its slot.
    last[Command::Timeline]->close();
    EXPECT_EQ(app.timelineWindow().window(), nullptr);
    // Emptying the Timeline slot must leave the other slots alone: the MicPlot window is still
    // open.
    EXPECT_NE(app.micPlotWindow().window(), nullptr);
}

TEST_F(WindowCommandsTest, CheckForUpdatesDoesNothingWithoutAnUpdaterController)
{
    // A precondition: with a controller present, the command could act, and the unchanged window
    // count below would prove nothing.
    ASSERT_EQ(app.services().updateManager.updaterController(), nullptr); // no feed in this build
    const int windows = QApplication::topLevelWidgets().size();
    action(Command::CheckForUpdates)->trigger();
    // Lets queued events run, so that a window opened by a posted call would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_EQ(QApplication::activeWindow(), mainWindow);
}

TEST_F(WindowCommandsTest, EveryMainWindowCarriesTheSameCommandsWithTheirShortcuts)
{
    const struct {
        Command command;
        const char* title;
        const char* shortcut; // portable text: Ctrl is the command key on macOS
    } rows[] = {
        {Command::About, "About Vantrel", ""},
        {Command::CheckForUpdates, "Check for Updates...", ""},
        {Command::MemoryLocation, "Memory Location", "Ctrl+Shift+M"},
        {Command::MicPlot, "MicPlot", "Ctrl+Shift+P"},
        {Command::Transport, "Transport", "Ctrl+Shift+T"},
        {Command::Timeline, "Timeline", "Ctrl+Shift+L"},
    };
    // Opened before the loop so that each row is looked up in the menus of both main windows.
    MainWindow* second = app.openMainWindow();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        // Both menu bars must hold this very QAction, not a copy. Two actions with the same
        // application-wide shortcut would be ambiguous to Qt, and the key would trigger neither.
        QAction* shared = action(row.command);
        EXPECT_EQ(shared->text(), row.title);
        EXPECT_EQ(shared->shortcut().toString(QKeySequence::PortableText), row.shortcut);
        EXPECT_EQ(shared->shortcutContext(), Qt::ApplicationShortcut);
        for (MainWindow* window : {mainWindow, second}) {
            const QList<QAction*> menus = window->menuBar()->actions();
            const bool inAMenu = std::any_of(menus.begin(), menus.end(), [&](QAction* menu) {
                return menu->menu() && menu->menu()->actions().contains(shared);
            });
            EXPECT_TRUE(inAMenu);
        }
    }

    // One shortcut, one action: it fires from either main window.
    ASSERT_TRUE(activate(second));
    press(action(Command::Timeline)->shortcut());
    ASSERT_TRUE(test::waitUntil([&] { return app.timelineWindow().window() != nullptr; }));
    QWidget* timeline = app.timelineWindow().window();
    // The Timeline window may have taken the focus, so the main window is activated again to make
    // the second press come from there.
    ASSERT_TRUE(activate(mainWindow));
    press(action(Command::Timeline)->shortcut());
    EXPECT_EQ(app.timelineWindow().window(), timeline);
}

// Once the last main window has closed, every other window still offers the program's commands:
// by mouse in its own menu bar, and by their shortcuts.
TEST_F(WindowCommandsTest, WithOnlyAnOperatorWindowOpenEveryCommandStillWorks)
{
    press(action(Command::Transport)->shortcut());
    ASSERT_TRUE(test::waitUntil([&] { return app.transportWindow().window() != nullptr; }));
    QPointer<QWidget> transport = app.transportWindow().window();
    ASSERT_TRUE(mainWindow->close());
    // Waits until the app has dropped its last main window, so that what follows is served by the
    // operator window alone.
    ASSERT_TRUE(test::waitUntil([&] { return app.mainWindows().isEmpty(); }));
    ASSERT_TRUE(activate(transport));

    // By mouse: the window's menu bar holds every command and the show-mode items.
    auto* menuBar = transport->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(menuBar, nullptr);
    QStringList menuTitles;
    QList<QAction*> offered;
    QMenu* windowMenu = nullptr;
    // Gathers the entries of all the menus into one list, so the checks below do not depend on
    // which menu holds a command. Each item in the bar must have a menu, as it is dereferenced.
    for (QAction* item : menuBar->actions()) {
        menuTitles << item->text();
        offered << item->menu()->actions();
        if (item->text() == "Window")
            windowMenu = item->menu();
    }
    EXPECT_EQ(menuTitles, (QStringList{"Vantrel", "File", "Window"}));
    // Casts each number from 0 to commandCount - 1 to a Command, so a command added within that
    // range must also appear in these menus.
    for (int i = 0; i < AppCommands::commandCount; ++i)
        EXPECT_TRUE(offered.contains(action(Command(i))))
            << action(Command(i))->text().toStdString();
    EXPECT_TRUE(offered.contains(app.showModeMenu().rehearsalAction()));
    EXPECT_TRUE(offered.contains(app.showModeMenu().performanceAction()));
    EXPECT_TRUE(transport->findChild<TransportView*>()->isVisible());
    EXPECT_EQ(contentSize(transport), OrvinexApp::transportWindowSize);

    // What the operator sees with the Window menu open, for a person to look at.
    ASSERT_NE(windowMenu, nullptr);
    menuBar->setActiveAction(windowMenu->menuAction());
    ASSERT_TRUE(test::waitUntil([&] { return windowMenu->isVisible(); }));
    {
        // The open menu is a top-level window of its own and is not part of the window's grab, so
        // the two are grabbed separately and joined.
        QPixmap shot = transport->grab();
        const QPixmap menu = windowMenu->grab();
        // Extends the picture downwards where the menu hangs below the window: for a window 400
        // high and a menu 450 high that starts at y = 22, the result is 472 high.
        shot = shot.copy(0, 0, shot.width(),
                         std::max(shot.height(),
                                  transport->mapFromGlobal(windowMenu->pos()).y() + menu.height()));
        QPainter painter(&shot);
        painter.drawPixmap(transport->mapFromGlobal(windowMenu->pos()), menu);
        // Painting must end before the label takes the pixmap.
        painter.end();
        QLabel view;
        view.setPixmap(shot);
        view.resize(shot.size());
        EXPECT_FALSE(test::saveScreenshot(view, "transport-window-menu").isEmpty());
    }
    // An open popup takes the keyboard input, so it is closed before the shortcuts below are
    // pressed.
    windowMenu->close();
    ASSERT_TRUE(activate(transport));

    // By key: a Window command, Settings..., Minimize and New Window.
    press(action(Command::Timeline)->shortcut());
    ASSERT_TRUE(test::waitUntil([&] { return app.timelineWindow().window() != nullptr; }));
    QPointer<QWidget> timeline = app.timelineWindow().window();
    ASSERT_TRUE(activate(transport));
    press(action(Command::Settings)->shortcut());
    ASSERT_TRUE(test::waitUntil([&] { return app.settingsWindow() != nullptr; }));
    ASSERT_TRUE(activate(transport));
    // Minimize is expected to act on the active window, which is why the Transport window is
    // activated again after Settings opens.
    press(action(Command::Minimize)->shortcut());
    EXPECT_TRUE(test::waitUntil([&] { return transport->isMinimized(); }));
    // The Transport window is now minimised, so the Timeline window receives the next key, still
    // with no main window open.
    ASSERT_TRUE(activate(timeline));
    press(action(Command::NewWindow)->shortcut());
    // The count goes from none to one; asserting it first also makes the index 0 below valid.
    ASSERT_TRUE(test::waitUntil([&] { return app.mainWindows().size() == 1; }));
    EXPECT_TRUE(
        test::waitUntil([&] { return QApplication::activeWindow() == app.mainWindows()[0]; }));
}
