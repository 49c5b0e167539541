// The application shell: its start, reopening, quitting and the one-instance rule, in here and
// as the built program.
#include "uploader/app/UploaderApp.h"

#include "uploader/app/ContentView.h"
#include "uploader/app/LineLimitedText.h"
#include "uploader/app/MenuBarController.h"
#include "uploader/app/SingleInstance.h"

#include "uploader/UploaderModel.h"

#include "../FakeVantrel.h"
#include "FakePlatform.h"
#include "support/FakeOsascript.h"
#include "support/Screenshots.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

#include <atomic>
#include <csignal>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace uploader;
using namespace uploader::test;
using vantrel::test::waitUntil;

namespace {

// Sanitizer builds start slowly, the more so on a busy machine.
constexpr int programStartMs = 30000;

// Runs a real UploaderApp whose surroundings are fakes, so a test can start, close, reopen and
// quit it in this process. The path source, the activation policy and the activity write to the
// one log, which lets a test check the order of calls across them. Each test takes options(),
// changes what it needs and builds the app as a local, so the app is gone before the members it
// points to.
class UploaderAppTest : public ::testing::Test {
protected:
    // Every call gives a fresh set that points at this fixture's members, so a test may change its
    // copy freely before the app is built.
    UploaderApp::Options options()
    {
        UploaderApp::Options made;
        made.engine.defaults = &defaults;
        made.engine.source = &source;
        made.engine.browse = false;
        made.engine.defaultPort = vantrelStandIn.port();
        made.defaults = &defaults;
        made.loginItem = &loginItem;
        made.policy = &policy;
        made.activity = &activity;
        made.alerts = &alerts;
        // Only records the exit code. A quit therefore returns to the test, which can look at the
        // app's state afterwards.
        made.endProcess = [this](int code) { endedWith.push_back(code); };
        return made;
    }

    // Members are initialised in the order they are declared: the folder must exist before
    // defaults takes a path in it, and the log before the fakes that are given its address.
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    QStringList log;
    CountingPathSource source{&log};
    FakeLoginItem loginItem;
    FakeActivationPolicy policy{&log};
    FakeProcessActivity activity{&log};
    FakeAlerts alerts;
    FakeVantrel vantrelStandIn;
    std::vector<int> endedWith;
};

// A socket file whose listener is gone, as a crash leaves it.
bool leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, and the copy below stops one byte short of the array, so the path always ends
    // in a null byte. A longer path would be cut.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(),
                std::min<std::size_t>(bytes.size(), sizeof(address.sun_path) - 1));
    // Binding creates the socket file, and closing the descriptor does not remove it. Since listen
    // is never called, a later connect finds the file but is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

QProcessEnvironment programEnvironment(const QString& home)
{
    // Starts from the test's own environment and replaces single entries, so the runtime folder,
    // the configuration and the settings all lie under home and a user's own are left alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("VANTREL_DEFAULTS_FILE", home + "/defaults.json");
    // No Bonjour daemon to reach: nothing is browsed beyond this machine.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
    return environment;
}

} // namespace

TEST_F(UploaderAppTest, LaunchWithoutATrayShowsTheWindowAndStartsTheWatchATurnLater)
{
    // Stored before the app is built, so that launch finds the Dock already hidden and asks for
    // the accessory policy.
    defaults.setBool("uploaderHideDock", true);
    auto opts = options();
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen: no tray
    UploaderApp app(opts);
    EXPECT_FALSE(app.trayAvailable());
    EXPECT_FALSE(app.window().isVisible());

    app.launch();
    ASSERT_NE(app.menuBar(), nullptr);
    EXPECT_NE(app.menuBar()->menu(), nullptr);
    // The exact list also shows what has not happened: the source's "first read" is missing, so
    // launch returned before any cue path was read.
    EXPECT_EQ(log, (QStringList{"policy accessory", "activity Vantrel Uploader waveform watch"}));
    EXPECT_EQ(activity.options, 0x00EFFFFFu);
    EXPECT_FALSE(app.model().isWatching());

    // The start of the watch is waiting as a posted event. Delivering it by hand makes the step
    // from not watching to watching visible without running a whole event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(app.model().isWatching());
    EXPECT_TRUE(waitUntil([&] { return !log.isEmpty() && log.back() == "first read"; }));

    QWidget& window = app.window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Vantrel Uploader");
    EXPECT_EQ(window.width(), 320);
    EXPECT_GE(window.height(), 160);
    auto* view = window.findChild<ContentView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->dockToggle()->isEnabled());
    EXPECT_TRUE(view->dockToggle()->isChecked()); // the stored value is kept
    EXPECT_FALSE(vantrel::test::saveScreenshot(window, "trayless").isEmpty());

    // A long status and an error note: the window grows to hold them.
    app.model().status =
        QString("这些音频不在这台电脑上。请在放音频的电脑上打开本程序。").repeated(4);
    // Set before the click below, so that the login item already fails when the toggle asks it for
    // a change, and the note has a long text to show.
    loginItem.failure = "无法写入 /home/operator/.config/autostart/vantrel-uploader.desktop："
                        "Permission denied";
    view->launchToggle()->click();
    // Qt lays widgets out through posted events, and handling one can post another: new text
    // changes a size hint, then the layout, then the window's size. One turn might stop halfway.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // QRect's bottom is top + height - 1, so a note at 200 that is 40 high has its bottom at 239
    // and needs a window at least 249 high.
    EXPECT_GE(window.height(), view->note()->geometry().bottom() + 10)
        << window.height() << " " << view->height() << " " << view->note()->geometry().bottom();
    // The sentence repeated four times would need more room than this; the text is held to three
    // lines.
    EXPECT_EQ(view->statusText()->lines().size(), 3);
    // Nothing overlaps: the status row ends above the toggles.
    EXPECT_LE(view->statusText()->geometry().bottom(), view->launchToggle()->geometry().top())
        << view->statusText()->geometry().bottom() << " " << view->statusText()->height() << " "
        << view->statusText()->width() << " " << view->launchToggle()->geometry().top();
    // The row is at least as high as its text needs at the width it was really given, so no line
    // is clipped.
    EXPECT_GE(view->statusText()->height(),
              view->statusText()->heightForWidth(view->statusText()->width()));
    EXPECT_FALSE(vantrel::test::saveScreenshot(window, "trayless-long").isEmpty());

    // Closing the window leaves the watch running.
    window.close();
    // Closing must neither stop the watch nor count as a quit, so the activity is still held and
    // no exit code was recorded.
    EXPECT_TRUE(app.model().isWatching());
    EXPECT_TRUE(activity.isActive());
    EXPECT_TRUE(endedWith.empty());
}

TEST_F(UploaderAppTest, ReopenBringsHiddenWindowsBackAndLeavesVisibleOnes)
{
    auto opts = options();
    // The offscreen platform has no tray, so the option has to claim one.
    opts.trayAvailable = true;
    UploaderApp app(opts);
    app.launch();
    EXPECT_TRUE(app.window().isVisible()); // the window opens at launch, tray or not
    app.window().close();
    // Counted after launch and close, so the checks below see only the policy changes made by
    // reopening.
    const auto policyCalls = policy.changes.size();

    EXPECT_TRUE(app.reopen(false));
    EXPECT_TRUE(app.window().isVisible());
    // Bringing a hidden window back applies the policy once more. With a window already visible,
    // as the second call says, the count must stay where it is.
    EXPECT_EQ(policy.changes.size(), policyCalls + 1);

    EXPECT_TRUE(app.reopen(true));
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(policy.changes.size(), policyCalls + 1);

    // The tray item's click is the same reopen.
    app.window().hide();
    // No real tray can deliver a click here, so the signal is emitted by hand.
    emit app.menuBar()->statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app.window().isVisible());
}

TEST_F(UploaderAppTest, HiddenDockAtLaunchKeepsTheWindowOutOfTheTaskListWithATray)
{
    defaults.setBool("uploaderHideDock", true);
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        auto opts = options();
        opts.policy = nullptr; // the program's own
        opts.trayAvailable = tray;
        UploaderApp app(opts);
        app.launch();
        EXPECT_TRUE(app.window().isVisible());
        // The comparison covers both rounds: with a tray the type must be Qt::Tool, without one it
        // must be anything else, although the same stored setting is read.
        EXPECT_EQ(app.window().windowType() == Qt::Tool, tray);
        EXPECT_NE(app.menuBar()->statusItem(), nullptr); // the tray item all the same
    }
}

TEST_F(UploaderAppTest, TaskListPolicyMakesToolWindowsOnlyWithATray)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        AppWindows windows;
        QWidget window;
        windows.add(&window);
        window.show();
        TaskListActivationPolicy taskList(windows, tray);
        // Qt hides a widget when its window flags change, so a policy that changes the type has to
        // show the window again itself.
        taskList.set(ActivationPolicy::Kind::accessory);
        EXPECT_EQ(window.windowType() == Qt::Tool, tray);
        EXPECT_TRUE(window.isVisible()); // shown again after the change of type
        // The kind reported is the one in force, not the one asked for: without a tray a request
        // for accessory leaves it regular.
        EXPECT_EQ(taskList.kind(),
                  tray ? ActivationPolicy::Kind::accessory : ActivationPolicy::Kind::regular);
        taskList.set(ActivationPolicy::Kind::regular);
        EXPECT_EQ(window.windowType(), Qt::Window);
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(UploaderAppTest, QuitWritesTheSettingsAndEndsWithoutWaitingForAHungEncode)
{
    const QString audio = dir.filePath("cue.wav");
    {
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    source.paths = {audio};
    // With this answer in place the pass gets as far as encoding, which the test waits for below.
    vantrelStandIn.answer("GET", "/api/ready", {200, "{}"});
    // Atomic because the encode blocks on a thread other than this one, while this one goes on
    // polling the flag.
    std::atomic<bool> encoding = false;
    std::promise<void> release;
    // The lambda keeps its own copy of the shared future, so more than one encode can wait for the
    // same release.
    std::shared_future<void> released = release.get_future().share();
    auto opts = options();
    opts.engine.encode = [&encoding, released](const QString&) {
        encoding = true;
        released.wait(); // a volume that never answers
        return EncodeOutcome{};
    };
    UploaderApp app(opts);
    app.launch();
    ASSERT_TRUE(waitUntil([&] { return encoding.load(); }, 20000));

    // A change not yet on disk, then quit from the menu.
    app.menuBar()->menu()->actions().at(6)->trigger();
    QElapsedTimer timer;
    timer.start();
    // Menu actions are picked by position, and QMenu counts separators too. Position 6 changes
    // uploaderHideDock and position 8 quits, so an item added above them shifts both numbers.
    app.menuBar()->menu()->actions().at(8)->trigger();
    // The encode is still held at this point, so a quit that waited for it could not return within
    // the second.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(endedWith, std::vector<int>{0});
    EXPECT_FALSE(activity.isActive());
    EXPECT_FALSE(app.model().isWatching());
    // A second object reads the file anew, so this checks what is on disk and not the value that
    // defaults holds in memory.
    vantrel::UserDefaults written(dir.filePath("defaults.json"));
    EXPECT_TRUE(written.boolValue("uploaderHideDock"));

    // Lets the held encode return while the locals still exist. The app is destroyed before the
    // promise, so nothing later in this test would free the encode in time for it.
    release.set_value();
}

// The real end of the process, in a child process: with an encode that never returns, quitting
// still ends the process, and what was changed is on disk.
TEST_F(UploaderAppTest, QuitEndsTheProcessWhileAnEncodeHangs)
{
    // In this style the child is a fresh run of the test program instead of a bare fork, which
    // would carry over only one of the threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start; it takes the parent's folder.
    const char* folderKey = "UPLOADER_QUIT_TEST_FOLDER";
    if (!qEnvironmentVariableIsSet(folderKey))
        qputenv(folderKey, dir.path().toUtf8());
    // The child inherits the variable and finds it set, so both sides name the same folder. The
    // child's own dir is a different one, and settings written there would never be seen by the
    // parent.
    const QString folder = qEnvironmentVariable(folderKey);
    const QString settingsPath = folder + "/quit-defaults.json";
    const QString audio = folder + "/cue.wav";
    {
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    source.paths = {audio};
    vantrelStandIn.answer("GET", "/api/ready", {200, "{}"});

    // The exit code tells the outcomes apart: 0 comes from the app's own end, 3 means the encode
    // never began, 4 that quit returned. The last two use _Exit, which runs no destructors, so a
    // failing child cannot write the settings on its way out.
    EXPECT_EXIT(
        {
            vantrel::UserDefaults settings(settingsPath);
            std::atomic<bool> encoding = false;
            auto opts = options();
            opts.defaults = opts.engine.defaults = &settings;
            opts.endProcess = nullptr; // the program's own end
            opts.engine.encode = [&encoding](const QString&) {
                encoding = true;
                // pause returns after a handled signal, so the loop is what keeps the encode from
                // ever ending.
                for (;;)
                    ::pause(); // a volume that never answers
                return EncodeOutcome{};
            };
            UploaderApp app(opts);
            app.launch();
            if (!waitUntil([&] { return encoding.load(); }, 20000))
                std::_Exit(3);
            settings.setBool("uploaderHideDock", true);
            app.quit();
            std::_Exit(4); // not reached
        },
        ::testing::ExitedWithCode(0), "");
    // Otherwise a repeated run in this process would take the old folder, which is deleted along
    // with dir.
    qunsetenv(folderKey);
    EXPECT_TRUE(vantrel::UserDefaults(settingsPath).boolValue("uploaderHideDock"));
}

TEST(SingleInstanceTest, OneHolderAndAReopenRequestOverTheSocket)
{
    QTemporaryDir runtime;
    // What a crashed instance leaves: a socket nobody listens on.
    ASSERT_TRUE(leaveDeadSocket(runtime.filePath("vantrel-uploader.socket")));

    // The leftover file alone must not count as a running instance, so this claim has to succeed.
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.claim());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++requests; });

    SingleInstance second(runtime.path());
    EXPECT_FALSE(second.claim());
    // The first answers from its event loop, which the asking side does not run.
    std::future<bool> asked = std::async(std::launch::async, [&] {
        // Made inside the thread that uses it. Its five seconds are shorter than the ten allowed
        // below, so an unanswered request shows up as a false result and not as a hanging wait.
        SingleInstance third(runtime.path());
        return third.askRunningToReopen(std::chrono::seconds(5));
    });
    EXPECT_TRUE(waitUntil(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10000));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(requests, 1);

    // Giving up the claim is enough for the next one to succeed; the first object itself still
    // exists.
    first.release();
    SingleInstance next(runtime.path());
    EXPECT_TRUE(next.claim());
}

TEST_F(UploaderAppTest, ASecondStartOfTheProgramReopensTheFirstAndEnds)
{
    QTemporaryDir home;
    auto opts = options();
    opts.trayAvailable = true;
    UploaderApp app(opts);
    app.launch();
    app.window().close();
    // A runtime folder as the session makes it: the user's alone.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/runtime"));
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The test holds the claim itself and connects the request to its in-process app, so the
    // started program meets an instance whose window can be inspected.
    SingleInstance instance(home.path() + "/runtime");
    ASSERT_TRUE(instance.claim());
    QElapsedTimer sinceRequest;
    QObject::connect(&instance, &SingleInstance::reopenRequested, [&] {
        sinceRequest.start();
        app.reopen(app.windows().anyVisible());
    });
    ASSERT_FALSE(app.window().isVisible());

    // waitUntil keeps this thread's event loop turning, which the instance needs to answer the
    // request. QProcess's own blocking wait would leave the second program without a reply.
    QProcess second;
    second.setProcessEnvironment(programEnvironment(home.path()));
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(UPLOADER_EXECUTABLE, {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, programStartMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(app.window().isVisible());
    // Once answered it ends at once, waiting for nothing; the bound leaves room for a sanitizer
    // build's exit (its leak scan) on a busy machine, the release program's time is far below it.
    ASSERT_TRUE(sinceRequest.isValid());
    // Measured from the arrival of the request, so the program's slow start is not counted.
    EXPECT_LT(sinceRequest.elapsed(), 3000);
}

TEST(UploaderProgramTest, StartsItsWatchOffscreenLetsASecondStartEndAndQuitsOnSignal)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/runtime"));
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    vantrel::test::FakeOsascript osascript;
    osascript.write("output", "{}");
    // Taken after the fake is made: the environment is copied at this call, and a later change
    // would not reach the programs.
    const QProcessEnvironment environment = programEnvironment(home.path());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(UPLOADER_EXECUTABLE, {});
    // The watch asked QLab for its cue paths.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(osascript.dir.filePath("script")) &&
                   osascript.read("script").contains("front workspace");
        },
        programStartMs))
        << first.readAll().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // It gets the same runtime folder as the first, which is how it finds that one and ends with
    // code 0.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(UPLOADER_EXECUTABLE, {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, programStartMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 5000));
    EXPECT_LT(timer.elapsed(), 1000);
    // A process killed by SIGTERM's default action would be reported as a crash, so a normal exit
    // shows that the signal was turned into an orderly quit.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
    // The lock and the socket went with it.
    EXPECT_FALSE(QFile::exists(home.path() + "/runtime/vantrel-uploader.lock"));
    EXPECT_FALSE(QFile::exists(home.path() + "/runtime/vantrel-uploader.socket"));
}
