/*
 * Tests the assembled application: one set of services shared by whatever windows are open. The
 * first test runs the real executable as a child process, and the others build the application
 * object in this process with web options for loopback. They open, close and reopen windows and
 * check that these refer to the same models, that the web service is attached at each appearance,
 * and that shared parts are neither duplicated nor left behind. Windows free themselves through
 * deferred deletion, so the tests deliver those events by hand before they look at the result.
 */
#include "app/OrvinexApp.h"

#include "app/AppCommands.h"
#include "app/AppServices.h"
#include "app/AuxiliaryWindow.h"
#include "app/MainWindow.h"
#include "app/ShowModeMenuController.h"

#include "display/ContentView.h"
#include "display/MicReminderController.h"
#include "settings/SettingsView.h"
#include "show/OSCManager.h"
#include "ui/WindowLevel.h"

#include "LoopbackWebOptions.h"
#include "support/Screenshots.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The inodes of this process's open sockets.
QSet<QString> socketInodes()
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because these links point to names such as "socket:[12345]" that do
    // not exist as files, and Qt leaves out broken links without it.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QString name = target.section('/', -1);
        // Cuts the number out of the name: for "socket:[12345]", dropping the first 8 characters
        // leaves "12345]", and chopping one more gives "12345".
        if (name.startsWith(QStringLiteral("socket:[")))
            inodes.insert(name.mid(8).chopped(1));
    }
    return inodes;
}

// How many of this process's sockets are UDP sockets.
int udpSocketCount()
{
    // The kernel's tables list sockets of other processes as well, so only rows whose inode
    // belongs to this process are counted.
    const QSet<QString> ours = socketInodes();
    int count = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table may be absent, for instance without IPv6; the other one still counts.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            // The inode is the tenth column. The padding between columns was reduced to single
            // spaces before the split, so the index holds for rows of any width.
            if (fields.size() > 9 && ours.contains(fields[9]))
                ++count;
        }
    }
    return count;
}

// Lists the mode items as "menu/item" in the order of the menu bar. An item that was inserted
// twice appears twice in the text, so comparing the whole string also catches duplicates.
QString rehearsalTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* menu : bar->actions()) {
        if (!menu->menu())
            continue;
        for (QAction* item : menu->menu()->actions()) {
            const int tag = item->data().toInt();
            if (tag == ShowModeMenuController::rehearsalTag ||
                tag == ShowModeMenuController::performanceTag)
                titles << menu->text() + "/" + item->text();
        }
    }
    return titles.join(", ");
}

} // namespace

TEST(OrvinexAppTest, TheProgramStartsOffscreenAndQuitsWhenTerminated)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The child gets its own defaults file and configuration directory, so it neither reads nor
    // changes the user's settings.
    environment.insert("VANTREL_DEFAULTS_FILE", home.filePath("defaults.json"));
    environment.insert("XDG_CONFIG_HOME", home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VANTREL_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());

    // The show model writes its settings back once at start, on its first event-loop turn.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Opened afresh on each try, since the file may not exist yet or may have been
            // replaced.
            QFile stored(home.filePath("defaults.json"));
            return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("showPlayingCue");
        },
        60000));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    // On Unix terminate() sends SIGTERM. A process that simply died of it would be reported as
    // CrashExit, so the program has to turn the signal into an ordinary quit with code 0.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(OrvinexAppTest, BuildingTheServicesOpensNoUdpSocketAndSendsNothing)
{
    // Where the show model would send, were it to send.
    QUdpSocket qlab;
    ASSERT_TRUE(qlab.bind(QHostAddress::LocalHost, 0));
    UserDefaults::standard().setString("qlabHost", "127.0.0.1");
    // Set before the application is built, so that the show model finds this address from its
    // first moment.
    UserDefaults::standard().setInteger("qlabPort", qlab.localPort());
    const int udpBefore = udpSocketCount();
    // Without this, a count that failed and stayed at 0 would make the comparisons below pass for
    // no reason.
    ASSERT_GE(udpBefore, 1); // the check sees our own socket

    {
        // The inner scope destroys the application before the last check, so a message sent while
        // it shuts down would be noticed too.
        OrvinexApp app(nullptr, test::loopbackWebOptions());
        AppServices& services = app.services();
        EXPECT_EQ(udpSocketCount(), udpBefore);

        app.openMainWindow();
        QCoreApplication::processEvents();
        QTest::qWait(0);
        EXPECT_EQ(services.webServer.manager(), &services.oscManager);
        EXPECT_EQ(udpSocketCount(), udpBefore);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(qlab.hasPendingDatagrams());
    // The standard defaults are shared by the tests of this process, so the address must not stay
    // behind.
    UserDefaults::standard().remove("qlabHost");
    UserDefaults::standard().remove("qlabPort");
}

TEST(OrvinexAppTest, EachMainWindowAppearingAttachesTheWebServiceOnceWithoutDuplicatingTheMenu)
{
    OrvinexApp app(nullptr, test::loopbackWebOptions());
    AppServices& services = app.services();
    // Taken before any window exists. The menu should add one subscription when it is first bound
    // and none for later windows or appearances.
    const std::size_t subscribers = services.oscManager.showMode.subscriberCount();
    EXPECT_EQ(app.webAttachCount(), 0);
    EXPECT_FALSE(app.showModeMenu().isBound());

    MainWindow* first = app.openMainWindow();
    EXPECT_EQ(app.webAttachCount(), 1);
    EXPECT_EQ(services.webServer.manager(), &services.oscManager);
    EXPECT_EQ(app.showModeMenu().oscManager(), &services.oscManager);
    QCoreApplication::processEvents();
    EXPECT_EQ(rehearsalTitles(first->menuBar()), "Window/排练模式, Window/演出模式");

    // Goes through the menu command, so the command's connection to the application is tested as
    // well.
    app.commands().action(AppCommands::Command::NewWindow)->trigger();
    ASSERT_EQ(app.mainWindows().size(), 2);
    MainWindow* second = app.mainWindows().last();
    EXPECT_EQ(app.webAttachCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(services.oscManager.showMode.subscriberCount(), subscribers + 1);
    for (MainWindow* window : {first, second})
        EXPECT_EQ(rehearsalTitles(window->menuBar()), "Window/排练模式, Window/演出模式");

    // Every main window shows the one show model.
    EXPECT_EQ(&first->findChild<ContentView*>()->oscManager(), &services.oscManager);
    EXPECT_EQ(&second->findChild<ContentView*>()->oscManager(), &services.oscManager);
    EXPECT_EQ(first->windowTitle(), "Vantrel");

    // Hiding and showing a window again is another appearance.
    first->hide();
    first->show();
    // Attaching is counted by appearance, not by window: two windows opened and one shown again
    // make 3. The subscriber count below must not follow it.
    EXPECT_EQ(app.webAttachCount(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(services.oscManager.showMode.subscriberCount(), subscribers + 1);
    EXPECT_EQ(rehearsalTitles(first->menuBar()), "Window/排练模式, Window/演出模式");

    second->close(); // frees itself
    // The closed window leaves the list once its posted deletion has been delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.mainWindows().size(), 1);
}

TEST(OrvinexAppTest, TheSettingsWindowShowsTheSameServicesAndIsShownAgainRatherThanDuplicated)
{
    OrvinexApp app(nullptr, test::loopbackWebOptions());
    // Before any other window.
    QWidget* settings = app.openSettingsWindow();
    auto* view = settings->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    AppServices& services = app.services();
    EXPECT_EQ(&view->oscManager(), &services.oscManager);
    EXPECT_EQ(&view->updateManager(), &services.updateManager);
    EXPECT_EQ(&view->webServer(), &services.webServer);
    EXPECT_EQ(contentSize(settings), QSize(680, 500)); // below its menu bar
    // Shown before any main window, it still starts the web service.
    EXPECT_TRUE(test::waitUntil([&] { return app.services().webServer.isRunning(); }));
    EXPECT_EQ(app.services().webServer.manager(), &app.services().oscManager);
    // Above pinned windows (level 3).
    EXPECT_EQ(windowLevel(settings), WindowLevel::aboveFloating);
    EXPECT_TRUE(settings->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    MainWindow* main = app.openMainWindow();
    EXPECT_EQ(&main->findChild<ContentView*>()->oscManager(), &view->oscManager());

    app.commands().action(AppCommands::Command::Settings)->trigger();
    // The command must bring back the open window, not build a second one.
    EXPECT_EQ(app.settingsWindow(), settings);
    settings->showMinimized();
    EXPECT_EQ(app.openSettingsWindow(), settings);
    EXPECT_FALSE(settings->isMinimized());
    QWidget* transport = app.openTransportWindow();
    // Pinning raises the transport window after the settings window was opened, so opening the
    // settings again must still leave them above it.
    setWindowLevel(transport, WindowLevel::floating); // pinned
    EXPECT_EQ(app.openSettingsWindow(), settings);
    EXPECT_GT(windowLevel(settings), windowLevel(transport));
    EXPECT_TRUE(settings->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // A QPointer turns null when its widget is destroyed, which tells a freed window from one that
    // is merely hidden.
    QPointer<QWidget> closed = settings;
    settings->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    QWidget* reopened = app.openSettingsWindow();
    // The new window is not compared with the old pointer, because the allocator may hand out the
    // same address again.
    EXPECT_NE(reopened->findChild<SettingsView*>(), nullptr);
    EXPECT_TRUE(reopened->isVisible());
}

TEST(OrvinexAppTest, OneMicReminderForAllMainWindows)
{
    OrvinexApp app(nullptr, test::loopbackWebOptions());
    EXPECT_EQ(app.micReminder(), nullptr);
    MainWindow* first = app.openMainWindow();
    MicReminderController* reminder = app.micReminder();
    ASSERT_NE(reminder, nullptr);
    MainWindow* second = app.openMainWindow();
    EXPECT_EQ(app.micReminder(), reminder); // not one per window

    // Its window carries the program's menu bar and closes with the application.
    OSCManager& model = app.services().oscManager;
    model.micReminderSeparateWindow = true;
    // Called directly, so that the separate window exists when it is fetched in the next line.
    reminder->refresh();
    QPointer<QWidget> window = reminder->reminderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(contentSize(window), MicReminderController::windowSize);
    QCoreApplication::processEvents(); // the pin finds its window
    EXPECT_FALSE(test::saveScreenshot(*window, "reminder-window").isEmpty());

    // A preview brings forward the main window that was active last.
    QEvent activated(QEvent::WindowActivate);
    // Sent by hand, so the result does not depend on the window system giving focus. The second
    // window was opened last, so only this event can make the first one the last active.
    QApplication::sendEvent(first, &activated);
    EXPECT_EQ(app.lastActiveMainWindow(), first);

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One main window is left, so the reminder must survive the closing of the window it was
    // created with.
    EXPECT_EQ(app.micReminder(), reminder);
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.micReminder(), nullptr); // gone with the last main window, and its window too
    // A second delivery covers a deletion of the reminder's window that was posted while the last
    // main window went away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    model.micReminderSeparateWindow = false;
}
