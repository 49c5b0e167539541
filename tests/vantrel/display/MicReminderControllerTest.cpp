// The mic reminder: when it fires, its separate window and its clearing, on a manual clock.
#include "display/MicReminderController.h"
#include "display/ContentView.h"
#include "display/MicReminderWindowView.h"

#include "cueviews/AudioWaveformView.h"
#include "cueviews/MicReminderBadges.h"
#include "cueviews/MicReminderGrid.h"

#include "ui/AuxiliaryWindow.h"

#include "waveform/WaveformStore.h"

#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Whether the platform keeps the focus where it is when a window is shown without activation:
// X11 does; the offscreen platform activates every window it shows. (Run these tests with
// `xvfb-run display_tests -platform xcb` to see the focus kept.)
bool keepsFocusOnShow()
{
    // Every platform but offscreen counts as keeping the focus, so the focus checks guarded by
    // this are skipped offscreen and run everywhere else.
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

// A settled model with one known setup: a 10 s lead, 6 blinks of 0.5 s, 32 mics, and mics 3 and 5
// assigned to the cue at the playhead. Nothing here owns a controller; each test builds its own,
// after the setup is in place.
struct MicReminderTest : test::ShowModelFixture {
    OSCManager& model = buildSettled();
    int startWrites = 0; // writes that start a reminder
    // Stays below model and startWrites: members are initialized in declaration order and this one
    // uses both. Clearing writes an empty optional, which adds nothing, so the count is of
    // reminders started and not of changes.
    Subscription startWatch = model.micReminderStart.subscribe(
        [this](const std::optional<Clock::TimePoint>& start) { startWrites += start ? 1 : 0; });

    MicReminderTest()
    {
        // Drops whatever was counted while the members were built, so each test counts from zero.
        startWrites = 0;
        model.micReminderEnabled = true;
        model.micPlotEnabled = true;
        model.micReminderLeadTime = 10;
        // 6 blinks of 0.5 s make the 3 s after which the tests expect a reminder to clear;
        // changing either number changes the clock steps below.
        model.micReminderBlinkCount = 6;
        model.micReminderBlinkDuration = 0.5;
        model.micCount = 32;
        // The mics shown are those of the cue at the playhead, not of the running cue whose time
        // is counted down. assign() therefore files them under this same id.
        model.playheadCueID = std::optional<QString>("NEXT");
        assign({3, 5});
        model.runningCueListReady = true;
    }

    void assign(std::vector<qint64> mics)
    {
        // Edits a copy and writes the whole map back; entries of other cues stay, and an earlier
        // list for NEXT is replaced.
        auto assignments = model.micAssignments();
        assignments.insert(QStringLiteral("NEXT"), std::move(mics));
        model.micAssignments = assignments;
    }

    // The first running cue (60 s long) with `remaining` seconds to go, seen by the controller.
    void runFirst(MicReminderController& controller, double remaining, const QString& id = "A")
    {
        PlayingCue cue;
        cue.id = id;
        cue.name = "Storm";
        cue.duration = 60;
        // Remaining time is set through the elapsed time: 10.5 s to go means 49.5 s elapsed of 60.
        // The manual clock does not move it, so a test steps the countdown by calling this again.
        cue.elapsed = 60 - remaining;
        model.runningCueListReady = true;
        // The list is replaced by this one cue. The same id on the next call continues that cue's
        // countdown, while another id starts a new one.
        model.playingCues = std::vector<PlayingCue>{cue};
        controller.refresh();
    }

    bool showing() const { return model.micReminderStart().has_value(); }
};

} // namespace

TEST_F(MicReminderTest, FiresOnceInsideTheLeadTimeAndClearsAfterItsBlinks)
{
    MicReminderController controller(model);
    runFirst(controller, 11.0);
    EXPECT_EQ(controller.armedCueID(), "A");
    runFirst(controller, 10.5);
    EXPECT_FALSE(showing());

    // The lead time is inclusive: 10.5 s to go showed nothing, exactly 10.0 fires.
    runFirst(controller, 10.0);
    EXPECT_TRUE(showing());
    EXPECT_EQ(model.micReminderNumbers(), (std::vector<qint64>{3, 5}));
    EXPECT_EQ(startWrites, 1);
    runFirst(controller, 9.9);
    EXPECT_EQ(startWrites, 1); // once per cue

    // 6 blinks of 0.5 s: cleared after 3 s, not before.
    EXPECT_TRUE(controller.isClearPending());
    // Stops 100 ms short of the 3 s, so that a clear which comes too early is told apart from one
    // on time.
    scheduler.advance(2900ms);
    EXPECT_TRUE(showing());
    scheduler.advance(100ms);
    EXPECT_FALSE(showing());
    EXPECT_TRUE(model.micReminderNumbers().empty());

    // Lead + 0.5 does not arm it again; lead + 1.1 does.
    runFirst(controller, 10.5);
    runFirst(controller, 9.5);
    EXPECT_EQ(startWrites, 1);
    runFirst(controller, 11.1);
    // Rearming happens on the refresh at 11.1 itself, before the countdown is inside the lead time
    // again.
    EXPECT_FALSE(controller.hasFired());
    runFirst(controller, 9.8);
    EXPECT_EQ(startWrites, 2);

    // Another cue in first place is a cue of its own.
    runFirst(controller, 9.0, "B");
    // B is first seen with 9.0 s to go, already inside the lead time, and fires all the same: a
    // new cue needs no earlier refresh above it. It also starts while the reminder from 9.8 is
    // still up.
    EXPECT_EQ(controller.armedCueID(), "B");
    EXPECT_EQ(startWrites, 3);
}

TEST_F(MicReminderTest, ShowsOnlyTheNextCuesMicsThatExist)
{
    MicReminderController controller(model);
    // With 32 mics the valid numbers run from 1 to 32, so 0 and 40 drop out and 3 is left.
    assign({0, 3, 40});
    runFirst(controller, 11);
    runFirst(controller, 9.9);
    EXPECT_EQ(model.micReminderNumbers(), std::vector<qint64>{3});

    // Only numbers that are no mics: nothing, until mics are assigned before the cue ends.
    model.clearMicReminder();
    assign({0});
    runFirst(controller, 12, "C");
    runFirst(controller, 9.9, "C");
    EXPECT_FALSE(showing());
    // A refresh inside the lead time that finds no valid mic must not count as fired; otherwise
    // the assignment of mic 7 below would come too late for this cue.
    EXPECT_FALSE(controller.hasFired());
    assign({0, 7});
    runFirst(controller, 9.8, "C");
    EXPECT_EQ(model.micReminderNumbers(), std::vector<qint64>{7});
}

TEST_F(MicReminderTest, CountsDownTheFirstRunningCueOrTheActiveCue)
{
    MicReminderController controller(model);
    PlayingCue paused;
    paused.id = "P";
    paused.duration = 60;
    // 55 of 60 s elapsed leaves 5 s, the same as the active cue's remaining time set in the loop,
    // so one expected value serves the rows of both sources.
    paused.elapsed = 55;
    paused.isPaused = true;
    PlayingCue running = paused;
    running.id = "R";
    running.isPaused = false;

    struct Row {
        const char* what;
        bool listReady;
        std::vector<PlayingCue> cues;
        bool activeRunning;
        bool activePaused;
        std::optional<QString> activeNumber;
        std::optional<QString> id; // none: no countdown
    };
    // A ready list decides alone: if its first cue is paused or it is empty there is no countdown,
    // even while the active cue runs. Without a ready list the active cue's state decides, and the
    // id is the first listed cue's, else the active cue's number, else "active". So P wins over 12
    // although P is paused.
    const Row rows[] = {
        {"list: the first cue runs", true, {running, paused}, false, false, {}, "R"},
        {"list: the first cue paused, a second runs", true, {paused, running}, true, false, {}, {}},
        {"list: empty", true, {}, true, false, {}, {}},
        {"active cue, no list, no number", false, {}, true, false, {}, "active"},
        {"active cue, no list, a number", false, {}, true, false, QString("12"), "12"},
        {"active cue with a list not ready", false, {paused}, true, false, QString("12"), "P"},
        {"active cue paused", false, {}, true, true, {}, {}},
        {"active cue stopped", false, {}, false, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model.runningCueListReady = row.listReady;
        model.playingCues = row.cues;
        model.activeCueIsRunning = row.activeRunning;
        model.activeCueIsPaused = row.activePaused;
        model.activeCueTargetNumber = row.activeNumber;
        model.activeCueRemainingTime = 5;
        const auto countdown = controller.runningCueCountdown();
        ASSERT_EQ(countdown.has_value(), row.id.has_value());
        if (countdown) {
            EXPECT_EQ(countdown->first, *row.id);
            EXPECT_DOUBLE_EQ(countdown->second, 5);
        }
    }

    // Armed under "active" and fired from the active cue's remaining time.
    model.runningCueListReady = false;
    model.playingCues = {};
    model.activeCueIsRunning = true;
    model.activeCueIsPaused = false;
    model.activeCueTargetNumber = std::nullopt;
    // 9 s is already inside the 10 s lead, so the single refresh below both arms and fires.
    model.activeCueRemainingTime = 9;
    controller.refresh();
    EXPECT_EQ(controller.armedCueID(), "active");
    EXPECT_TRUE(showing());
}

TEST_F(MicReminderTest, SwitchingOffClearsAtOnceEvenAHugeReminder)
{
    MicReminderController controller(model);
    struct Row {
        qint64 count;
        double duration;
    };
    // 2147483647 blinks of 5 s last about 340 years, and 6 blinks of 1e300 s exceed any 64-bit
    // count of seconds. The clear time has to be limited before it becomes a clock time; the test
    // allows at most 24 hours after the start.
    for (const Row row : {Row{std::numeric_limits<qint32>::max(), 5}, Row{6, 1e300}}) {
        SCOPED_TRACE(testing::Message() << row.count << " × " << row.duration);
        // The previous row ended switched off, so each row switches on again and lets the
        // controller see it before the countdown starts.
        model.micReminderEnabled = true;
        controller.refresh();
        model.micReminderBlinkCount = row.count;
        model.micReminderBlinkDuration = row.duration;
        runFirst(controller, 20);
        runFirst(controller, 9);
        ASSERT_TRUE(showing());
        ASSERT_TRUE(controller.clearDue().has_value());
        EXPECT_LE(*controller.clearDue() - *model.micReminderStart(), 24h);
        scheduler.advance(10s);
        EXPECT_TRUE(showing());

        model.micReminderEnabled = false;
        controller.refresh();
        EXPECT_FALSE(showing());
        EXPECT_EQ(controller.armedCueID(), "");
        EXPECT_FALSE(controller.hasFired());
        // The pending clear has to go with the reminder; left scheduled, it could fall due during
        // a later one.
        EXPECT_FALSE(controller.isClearPending());
    }
}

TEST_F(MicReminderTest, OneReminderForTwoMainWindows)
{
    WaveformStoreOptions options;
    options.notifications = &notifications;
    WaveformStore store{options};
    // The controller stands apart from the views: it alone starts the reminder in the model and
    // both windows draw from there, hence one start write for two overlays.
    MicReminderController controller(model);
    ContentView first(model, store);
    ContentView second(model, store);
    for (ContentView* view : {&first, &second}) {
        view->resize(900, 600);
        view->show();
    }
    model.micCount = 12;
    model.micReminderRows = 2;
    model.micReminderBadgeSize = 60;
    runFirst(controller, 11);
    runFirst(controller, 10);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(startWrites, 1);
    EXPECT_EQ(controller.reminderWindow(), nullptr);
    for (ContentView* view : {&first, &second}) {
        MicReminderBadges* overlay = view->micReminderOverlay();
        EXPECT_TRUE(overlay->isAnimating());
        // The overlay covers the whole view, so it has to let clicks through to the controls
        // beneath it.
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(overlay->geometry(), view->rect());
    }
    EXPECT_FALSE(test::saveScreenshot(first, "overlay").isEmpty());
    // Waits while the store and both views still exist; they are destroyed at the end of this
    // scope.
    AudioWaveformView::waitForLoads();
}

TEST_F(MicReminderTest, TheSeparateWindowOpensWithoutTakingTheFocus)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    // Without this wait the focus window read below could still be null, and comparing with it
    // later would prove little.
    if (keepsFocusOnShow())
        (void)QTest::qWaitForWindowActive(&main);
    QCoreApplication::processEvents();
    QWindow* focus = QGuiApplication::focusWindow();

    MicReminderController::Options options;
    options.mainWindow = [&main] { return &main; };
    MicReminderController controller(model, options);
    model.micReminderSeparateWindow = true;
    runFirst(controller, 11);
    runFirst(controller, 10);
    QCoreApplication::processEvents();

    // A QPointer turns null when its widget is deleted, which is how the checks after closing tell
    // a freed window from a hidden one.
    QPointer<QWidget> window = controller.reminderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "话筒提醒");
    EXPECT_EQ(contentSize(window), QSize(980, 460));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    if (keepsFocusOnShow()) {
        EXPECT_EQ(QGuiApplication::focusWindow(), focus);
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.cbegin(), windows.cend(),
                            [](QWidget* w) { return w->windowTitle() == "话筒提醒"; }),
              1);
    auto* view = window->findChild<MicReminderWindowView*>();
    ASSERT_NE(view, nullptr);
    view->refresh();
    EXPECT_TRUE(view->badges()->isAnimating());
    EXPECT_FALSE(test::saveScreenshot(*window, "separate").isEmpty());

    // Cleared, it stays open and empty for the next one.
    scheduler.advance(3s);
    view->refresh();
    EXPECT_FALSE(showing());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(view->badges()->isAnimating());

    // Closed by the user: freed, and the next reminder builds another.
    window->close();
    // Qt carries out a deferred delete only from an event loop, and none runs here, so the delete
    // is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(controller.reminderWindow(), nullptr);
    runFirst(controller, 30, "B");
    runFirst(controller, 9, "B");
    ASSERT_NE(controller.reminderWindow(), nullptr);
    EXPECT_TRUE(controller.reminderWindow()->isVisible());
    if (keepsFocusOnShow()) {
        EXPECT_EQ(QGuiApplication::focusWindow(), focus);
    }

    // A preview shows steady on the main window, which comes forward; the window closes.
    scheduler.advance(3s);
    QPointer<QWidget> second = controller.reminderWindow();
    model.micReminderBlinkCount = 1; // half a second of blinks: the preview's 2 s hold
    model.toggleMicReminderPreview();
    controller.refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(controller.usesSeparateReminderWindow());
    EXPECT_TRUE(showing());
    // One blink of 0.5 s would have cleared long before 1.9 s; the preview's minimum of 2 s keeps
    // it up until the next step reaches 2.1 s.
    scheduler.advance(1900ms);
    EXPECT_TRUE(showing());
    scheduler.advance(200ms); // at least 2 s
    EXPECT_FALSE(showing());
    EXPECT_FALSE(model.micReminderPreviewOnMain());

    // Switched off, the separate window closes; switched on, it opens at once, empty.
    controller.refresh();
    model.micReminderSeparateWindow = false;
    controller.refresh();
    EXPECT_EQ(controller.reminderWindow(), nullptr);
    model.micReminderSeparateWindow = true;
    controller.refresh();
    EXPECT_NE(controller.reminderWindow(), nullptr);
}

TEST_F(MicReminderTest, APreviewShowsSteadyOverTheMainWindow)
{
    WaveformStoreOptions options;
    options.notifications = &notifications;
    WaveformStore store{options};
    ContentView view(model, store);
    view.resize(900, 600);
    view.show();
    MicReminderController::Options controllerOptions;
    controllerOptions.mainWindow = [&view] { return &view; };
    MicReminderController controller(model, controllerOptions);
    model.micReminderSeparateWindow = true;
    // A preview shows every mic from 1 to the count, whatever is assigned: here 1 to 4, not the 3
    // and 5 of the setup.
    model.micCount = 4;
    controller.refresh();
    ASSERT_NE(controller.reminderWindow(), nullptr); // opened by the switch
    // A reminder in its own window leaves the main window bare.
    model.fireMicReminder({2});
    view.refresh();
    EXPECT_FALSE(view.micReminderOverlay()->isAnimating());
    model.clearMicReminder();
    controller.refresh();
    view.showMinimized();

    model.toggleMicReminderPreview();
    controller.refresh();
    view.refresh();
    EXPECT_FALSE(view.isMinimized()); // brought back
    EXPECT_EQ(model.micReminderNumbers(), (std::vector<qint64>{1, 2, 3, 4}));
    EXPECT_TRUE(view.micReminderOverlay()->isAnimating());
    // 1.3 s is two blinks of 0.5 s and 0.3 s into the third, and still short of the 2 s a preview
    // lasts at least.
    scheduler.advance(1300ms); // a blinking reminder would be dimmed now
    EXPECT_EQ(view.micReminderOverlay()->phase(), MicReminderPhase::lit);
    EXPECT_FALSE(test::saveScreenshot(view, "preview").isEmpty());
    AudioWaveformView::waitForLoads();
}
