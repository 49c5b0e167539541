// The main window's frame, top bar, TIMER and NEXT CUE panels over fixture show models.
#include "display/ContentView.h"
#include "display/CardBorderView.h"
#include "display/ConnectionBlinkDot.h"
#include "display/CueTag.h"
#include "display/FadeCueIcon.h"
#include "display/CueCardView.h"
#include "display/CueNameLabel.h"
#include "display/NextCuePanel.h"
#include "display/PlayingCuePanel.h"
#include "display/TimerPanel.h"
#include "display/TopBarButtons.h"

#include "cueviews/AudioWaveformView.h"
#include "cueviews/MicBadgeRow.h"
#include "cueviews/SettingsFont.h"
#include "cueviews/TimeRow.h"

#include "waveform/WaveformStore.h"

#include "shared/Colors.h"
#include "support/ReadyLinkFixture.h"
#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include "StandInFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Sets just the notification center and leaves the other options at their defaults. The options
// hold its address, so the center has to outlive whatever uses them; the fixtures below keep it in
// a base class, which is destroyed after the members and the locals of a test.
WaveformStoreOptions storeOptions(NotificationCenter& notifications)
{
    WaveformStoreOptions options;
    options.notifications = &notifications;
    return options;
}

// The views refresh one turn after the model announces a change.
void settle()
{
    // Two passes, because handling the first batch of events can queue more, such as a refresh
    // that then asks for a new layout. With one pass a check could read a half-updated window.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The member order matters: the model is built first, the store takes the fixture's notification
// center, and the view is given both. Destruction runs the other way, so the view goes before the
// store and the model it was built on.
struct ContentViewTest : test::ShowModelFixture {
    OSCManager& model = buildSettled();
    WaveformStore store{storeOptions(notifications)};
    ContentView view{model, store};

    ContentViewTest() { view.resize(1280, 800); }
    // The destructor body runs before the members are destroyed, so background loads finish while
    // the view and the store still exist.
    ~ContentViewTest() override { AudioWaveformView::waitForLoads(); }

    NextCuePanel& next() { return *view.nextCuePanel(); }
    TimerPanel& timer() { return *view.timerPanel(); }

    // Which of START, STOP and RESET a person sees.
    QString timerButtons()
    {
        // The texts are joined in the fixed order START, STOP, RESET, so a paused timer reads
        // "START RESET". isVisibleTo asks whether a button would show if the panel did, so the
        // answer does not depend on the window being open.
        QStringList shown;
        for (QPushButton* button :
             {timer().startButton(), timer().stopButton(), timer().resetButton()})
            if (button->isVisibleTo(&timer()))
                shown << button->text();
        return shown.join(' ');
    }
};

} // namespace

TEST_F(ContentViewTest, PanelOrderFollowsTheShowFlags)
{
    // shownRows() lists the rows that hold the panels, not the panels themselves, so the parents
    // are what the expected order is built from. The buttons are fetched once here so that the
    // loop can tell whether the same objects survive every change.
    QWidget* topBar = view.topBar();
    QWidget* playing = view.playingCuePanel()->parentWidget();
    QWidget* nextRow = next().parentWidget();
    QWidget* timerRow = timer().parentWidget();
    ConnectButton* connect = view.connectButton();
    ShowModeButton* showMode = view.showModeButton();
    // Counts through the 16 combinations, one bit per flag. For example 11 is 8 + 2 + 1: swap,
    // next and playing without the timer, which expects the next row and then the playing row,
    // with no top bar.
    for (int flags = 0; flags < 16; ++flags) {
        const bool showPlaying = flags & 1, showNext = flags & 2, showTimer = flags & 4,
                   swap = flags & 8;
        SCOPED_TRACE(testing::Message() << "playing " << showPlaying << " next " << showNext
                                        << " timer " << showTimer << " swap " << swap);
        model.showPlayingCue = showPlaying;
        model.showNextCue = showNext;
        model.showTimer = showTimer;
        model.swapCuePositions = swap;
        settle();

        // Builds the order from the rules: the top bar stands in when the playing row is off, the
        // cue rows come next, and the timer is last. Swapping affects the two cue rows alone.
        QList<QWidget*> expected;
        if (!showPlaying)
            expected << topBar;
        QList<QWidget*> cues;
        if (showPlaying)
            cues << playing;
        if (showNext)
            cues << nextRow;
        // With fewer than two cue rows the reversal changes nothing, so swap has no effect then.
        // Flags 10, swap and next, still give the top bar followed by the next row.
        if (swap)
            std::reverse(cues.begin(), cues.end());
        expected << cues;
        if (showTimer)
            expected << timerRow;
        EXPECT_EQ(view.shownRows(), expected);
        // The window is not shown in this test, so isVisible() would be false throughout;
        // visibility relative to the view still tells a hidden row from a shown one.
        for (QWidget* row : {topBar, playing, nextRow, timerRow})
            EXPECT_EQ(row->isVisibleTo(&view), expected.contains(row));

        // The same two buttons, in the top bar or in the PLAYING CUE header.
        EXPECT_EQ(view.connectButton(), connect);
        // Comparing the addresses taken before the loop catches a button that was rebuilt instead
        // of moved to its new parent, which would also lose its state and connections.
        EXPECT_EQ(view.showModeButton(), showMode);
        EXPECT_EQ(connect->parentWidget() == topBar, !showPlaying);
        EXPECT_EQ(view.playingCuePanel()->isAncestorOf(connect), showPlaying);
        EXPECT_EQ(showMode->parentWidget(), connect->parentWidget());
        EXPECT_TRUE(connect->isVisibleTo(&view));
    }
}

TEST_F(ContentViewTest, WindowShrinksTo400By300WithEveryPanelShown)
{
    // The long name and the file path make the content tall, so that the stack really exceeds the
    // 300 pixels of the small window and the clipping below is put to the test.
    model.playheadCueName = "A very long cue name that wraps over several lines of the card";
    model.playheadCueFilePath = std::optional<QString>("/show/audio/thunder.wav");
    view.show();
    settle();
    view.resize(400, 300);
    settle();
    // The panels' own minimum sizes must not reach the window: a layout that passed them on would
    // hold the window larger than the 400 by 300 asked for.
    EXPECT_EQ(view.size(), QSize(400, 300));
    EXPECT_EQ(view.minimumSize(), QSize(400, 300));
    EXPECT_EQ(view.stack()->pos(), QPoint(0, 0)); // the stack stays at the top...
    EXPECT_GT(view.stack()->height(), 300);       // ...at its own height, clipped below
    EXPECT_GE(view.stack()->width(), 400);
    EXPECT_FALSE(test::saveScreenshot(view, "400x300").isEmpty());

    view.resize(1280, 2000); // taller than it needs: the panels stay at the top
    settle();
    // Surplus height must stay below the panels. If the layout centred or spread them, the playing
    // panel would start far lower than 50 pixels in a window 2000 high.
    EXPECT_EQ(view.stack()->geometry().top(), 0);
    EXPECT_LT(view.playingCuePanel()->mapTo(&view, QPoint(0, 0)).y(), 50);
}

TEST_F(ContentViewTest, TimerButtonsFollowTheStopwatch)
{
    view.show();
    settle();
    EXPECT_EQ(timerButtons(), "START");
    EXPECT_EQ(timer().stopwatch()->text(), "00:00:00.0");

    // Each step goes through a real click and then settles, since the buttons and the reading
    // follow the model's change on a later turn of the event loop.
    QTest::mouseClick(timer().startButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.isTimerRunning());
    EXPECT_EQ(timerButtons(), "STOP");

    // The scheduler's clock is moved by hand, so the reading is exact and the test does not wait
    // 2.5 real seconds.
    scheduler.advance(2500ms);
    settle();
    EXPECT_EQ(timer().stopwatch()->text(), "00:00:02.5");

    QTest::mouseClick(timer().stopButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(timerButtons(), "START RESET");
    // Three more seconds pass with the stopwatch paused. Counting on would give 5.5 seconds
    // instead of 2.5.
    scheduler.advance(3s);
    settle();
    EXPECT_EQ(timer().stopwatch()->text(), "00:00:02.5"); // frozen while paused

    QTest::mouseClick(timer().resetButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(timerButtons(), "START");
    EXPECT_EQ(timer().stopwatch()->text(), "00:00:00.0");
    EXPECT_FALSE(test::saveScreenshot(view, "idle").isEmpty());
}

TEST_F(ContentViewTest, ClockTicksOnceASecondOfWallTime)
{
    // The wall time starts at .6 of a second, so the steps below can land on either side of a
    // second's boundary by known amounts.
    scheduler.manualClock().setWallTime(QDateTime::fromMSecsSinceEpoch(1'781'000'000'600, Qt::UTC));
    view.show();
    settle();
    // Computed afresh at each call from the manual clock, and in local time as the label shows it,
    // so the test holds in any time zone.
    const auto expected = [&] {
        return QLocale::c().toString(scheduler.manualClock().wallNow().toLocalTime(), "HH:mm:ss");
    };
    const QString first = timer().clock()->text();
    EXPECT_EQ(first, expected());
    EXPECT_TRUE(QRegularExpression("^[0-9]{2}:[0-9]{2}:[0-9]{2}$").match(first).hasMatch());

    // The frame clock's steps of a 30th of a second leave the manual wall time a few
    // milliseconds behind: the tick still shows the second it was set for.
    scheduler.advance(300ms); // .9: the same second
    EXPECT_EQ(timer().clock()->text(), first);
    scheduler.advance(150ms); // .05 of the next second
    EXPECT_NE(timer().clock()->text(), first);
    EXPECT_EQ(timer().clock()->text(), expected());
    const QString second = timer().clock()->text();
    // From .05 this reaches .95 of the same second, so the text must not change. The next 100 ms
    // cross into the following second, and the text must change with it.
    scheduler.advance(900ms);
    EXPECT_EQ(timer().clock()->text(), second);
    scheduler.advance(100ms);
    EXPECT_EQ(timer().clock()->text(), expected());

    view.hide(); // hidden, the clock stands still
    const QString hidden = timer().clock()->text();
    scheduler.advance(3s);
    EXPECT_EQ(timer().clock()->text(), hidden);
    // There is no settle() between showing the view and reading the clock, so showing it has to
    // refresh the text at once. Waiting for the next tick would leave a time three seconds old on
    // screen.
    view.show();
    EXPECT_EQ(timer().clock()->text(), expected());
}

TEST_F(ContentViewTest, SpaceNeverPressesAButton)
{
    view.show();
    // Keyboard focus belongs to the active window; without this, setFocus() below might not give a
    // focus widget to send the key to.
    QApplication::setActiveWindow(&view);
    settle();
    // A paused timer with a reading above zero makes a stray press visible: START would set it
    // running, RESET would bring the reading to zero, and the show mode button would leave
    // rehearsal. The three checks at the end cover these.
    model.startTimer();
    settle();
    scheduler.advance(1s);
    model.pauseTimer();
    settle();
    const double reading = model.timerElapsedTime();
    ASSERT_GT(reading, 0);

    // Guarded pointers, because settling inside the loop can delete widgets collected here; a
    // deleted one then reads as null and not as a dangling address. The window itself is the first
    // target.
    QList<QPointer<QWidget>> targets{&view};
    for (QWidget* child : view.findChildren<QWidget*>())
        if (child->isVisible())
            targets << child;
    // Space goes to whatever has the keyboard focus: each widget that can take it in turn, then
    // the window itself. The buttons cannot take it.
    for (QWidget* target : targets) {
        if (!target) // a mic badge the row made anew
            continue;
        SCOPED_TRACE(target->metaObject()->className());
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        }
        // A widget that refuses focus is left alone, and the key goes to whatever holds the focus
        // at that point, or to the window when nothing does.
        if (target->focusPolicy() != Qt::NoFocus)
            target->setFocus();
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
        QTest::keyClick(focused, Qt::Key_Space);
        settle();
    }
    EXPECT_DOUBLE_EQ(model.timerElapsedTime(), reading);
    EXPECT_FALSE(model.isTimerRunning());
    EXPECT_EQ(model.showMode(), ShowMode::rehearsal);
}

TEST(ConnectionBlinkDotTest, BrightForHalfASecondThenDim)
{
    // The starting points are whole seconds from zero up to the size of present-day clock values,
    // so the opacity must depend on the fraction alone: .25 is in the bright half and .75 in the
    // dim half, even where a double has fewer digits left for the fraction.
    for (double k : {0.0, 1.0, 978'307'200.0, 1'781'000'123.0}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ConnectionBlinkDot::opacityAt(k + 0.25), 1.0);
        EXPECT_EQ(ConnectionBlinkDot::opacityAt(k + 0.75), 0.15);
    }
}

TEST_F(ContentViewTest, BlinkDotTicksOnHalfSecondsOnlyWhileConnected)
{
    view.show();
    settle();
    ConnectionBlinkDot* dot = view.connectButton()->dot();
    EXPECT_FALSE(dot->isVisible());
    EXPECT_FALSE(dot->isTicking());
    EXPECT_EQ(view.connectButton()->label(), "CONNECT");
    EXPECT_EQ(view.connectButton()->toolTip(), "连接 QLab");

    // Set before connecting, so the dot first shows at .25 of a second, in the bright half. The
    // 500 ms advance below takes it to .75, in the dim half.
    scheduler.manualClock().setWallTime(QDateTime::fromMSecsSinceEpoch(1'781'000'000'250, Qt::UTC));
    model.isConnected = true;
    settle();
    EXPECT_TRUE(dot->isVisible());
    EXPECT_TRUE(dot->isTicking());
    EXPECT_EQ(dot->opacity(), 1.0);
    EXPECT_EQ(view.connectButton()->label(), "CONNECTED");
    EXPECT_EQ(view.connectButton()->toolTip(), "已连接 QLab");
    scheduler.advance(500ms);
    EXPECT_EQ(dot->opacity(), 0.15);
    EXPECT_FALSE(test::saveScreenshot(*view.connectButton(), "connected").isEmpty());

    model.isConnected = false;
    settle();
    // The ticking has to end with the connection, or a hidden dot would go on asking for repaints.
    EXPECT_FALSE(dot->isTicking());
}

struct ConnectButtonTest : test::ReadyLinkFixture {};

TEST_F(ConnectButtonTest, PressingConnectedSendsNothing)
{
    OSCManager& model = buildReady();
    WaveformStore store{storeOptions(notifications)};
    ContentView view{model, store};
    view.show();
    model.isConnected = true;
    settle();
    // Counted after the connected state has settled, so that links opened during setup do not
    // enter the comparison. Pressing while connected must leave the number alone; pressing while
    // disconnected must add exactly one.
    const std::size_t links = senders.probes.size();
    QTest::mouseClick(view.connectButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(senders.probes.size(), links); // no link reopened

    model.isConnected = false; // half open: pressing opens the link afresh
    settle();
    QTest::mouseClick(view.connectButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(senders.probes.size(), links + 1);
    // This fixture has no destructor of its own that waits, so the loads are finished here, before
    // the local view and store go out of scope.
    AudioWaveformView::waitForLoads();
}

TEST_F(ContentViewTest, ShowModeSwitchesATurnLater)
{
    view.show();
    settle();
    ShowModeButton* button = view.showModeButton();
    EXPECT_EQ(button->toolTip(), "排练模式，点击进入演出");
    QTest::mouseClick(button, Qt::LeftButton);
    // mouseClick delivers the press and release before it returns, yet the mode is still the old
    // one: the button defers the switch to a later turn of the event loop, which settle() then
    // runs.
    EXPECT_EQ(model.showMode(), ShowMode::rehearsal);
    settle();
    EXPECT_EQ(model.showMode(), ShowMode::performance);
    const QColor yellow = standardColor(StandardColor::Yellow);
    EXPECT_EQ(button->look(), (BarButton::Look{Qt::black, yellow, yellow}));
    EXPECT_EQ(button->toolTip(), "演出模式，点击切回排练");
    EXPECT_FALSE(test::saveScreenshot(*button, "performance").isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(model.showMode(), ShowMode::rehearsal);
    // The expected alpha goes through QColor too, because QColor stores channels as 16-bit
    // integers and 0.9 does not come back exactly. Both sides are rounded alike.
    EXPECT_EQ(button->look().text.alphaF(), QColor::fromRgbF(1, 1, 1, 0.9f).alphaF());
}

TEST_F(ContentViewTest, NextCueTagsAndStripes)
{
    // The tags follow exact values: an unset armed state does not count as disarmed, continue mode
    // 1 gives the auto-continue tag, 2 the auto-follow tag, and unset, 0 and 3 give neither.
    struct Row {
        std::optional<bool> armed;
        std::optional<qint64> continueMode;
        bool notArmed, autoContinue, autoFollow;
    } rows[] = {
        {false, std::nullopt, true, false, false},
        {std::nullopt, 1, false, true, false},
        {true, 2, false, false, true},
        {true, 0, false, false, false},
        {false, 3, true, false, false},
    };
    view.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.armed.value_or(-1) << " " << row.continueMode.value_or(-1));
        model.playheadCueArmed = row.armed;
        model.playheadCueContinueMode = row.continueMode;
        settle();
        EXPECT_EQ(next().notArmedTag()->isVisibleTo(&next()), row.notArmed);
        EXPECT_EQ(next().autoContinueTag()->isVisibleTo(&next()), row.autoContinue);
        EXPECT_EQ(next().autoFollowTag()->isVisibleTo(&next()), row.autoFollow);
        // The stripes go with the NOT ARMED tag, so the card carries them exactly when its state
        // is known to be disarmed.
        EXPECT_EQ(next().card()->stripes().has_value(), row.notArmed);
    }
    EXPECT_EQ(next().notArmedTag()->text(), "NOT ARMED");
    EXPECT_EQ(next().notArmedTag()->color(), standardColor(StandardColor::Red));

    // Stripes: white at 0.48, half the border width inside the outline.
    model.nextCueBorderWidth = 6;
    settle();
    const auto stripes = next().card()->stripes();
    ASSERT_TRUE(stripes);
    EXPECT_NEAR(stripes->color.alphaF(), 0.48, 0.01);
    // rgb() reports an opaque colour whatever the alpha, so this compares the hue alone; the
    // transparency is checked just above, with a tolerance for rounding.
    EXPECT_EQ(stripes->color.rgb(), QColor(Qt::white).rgb());
    EXPECT_DOUBLE_EQ(stripes->inset, 3);
    EXPECT_DOUBLE_EQ(stripes->lineWidth, 1.5);
    EXPECT_DOUBLE_EQ(stripes->spacing, 10);

    // In pixels: the outline's inner half (3 points), then stripes; none on the outline.
    model.nextCueBlinking = false;
    model.nextCueBlinkingColor = QColor(Qt::blue);
    settle();
    CueCardView* card = next().card();
    const QImage image = card->grab().toImage();
    // The outline is centred on this rectangle's edge: with a 6-point border the edge lies at 3
    // and the outline covers x from 0 to 5. Pixel positions equal points here at a device pixel
    // ratio of 1.
    const QRectF cardRect = card->cardRect();
    EXPECT_DOUBLE_EQ(cardRect.left(), 3);
    const int y = int(cardRect.center().y());
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(QColor(image.pixel(x, y)).blue(), 255) << x; // the 6-point outline
    // The blue outline has no red in it, while white at 0.48 over black gives about 122, so a red
    // value above 60 marks a stripe. The scan is several times the 10-point spacing, so it meets a
    // stripe wherever the pattern starts.
    bool striped = false;
    for (int x = 7; x < 60; ++x)
        striped |= QColor(image.pixel(x, y)).red() > 60;
    EXPECT_TRUE(striped);
    EXPECT_FALSE(test::saveScreenshot(*card, "disarmed").isEmpty());
}

TEST_F(ContentViewTest, NextCueNameFadeIconAndDuration)
{
    view.show();
    // The type is matched whole, without regard to case or to spaces and tabs around it. A longer
    // type such as "Fade In" does not count, nor does an unset one.
    struct Row {
        std::optional<QString> type;
        bool fade;
    } rows[] = {{"Fade", true},     {" fade ", true}, {"\tFADE", true},
                {"Fade In", false}, {"Audio", false}, {std::nullopt, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.value_or("nil").toStdString());
        model.playheadCueType = row.type;
        settle();
        EXPECT_EQ(next().card()->fadeIcon()->isVisibleTo(next().card()), row.fade);
    }
    model.playheadCueType = std::optional<QString>("Fade");
    model.playheadCueFontSize = 40;
    settle();
    // The icon is a square whose side is the font size.
    EXPECT_EQ(next().card()->fadeIcon()->size(), QSize(40, 40));

    // The name is plain text: markup from QLab shows as typed.
    model.playheadCueName = "<b>Storm</b> & rain";
    model.playheadCueDuration = std::optional<double>(12.34);
    settle();
    QLabel* name = next().card()->nameLabel();
    EXPECT_EQ(name->text(), "<b>Storm</b> & rain");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(next().card()->durationLabel()->isVisibleTo(next().card()));
    CueCardView& card = *next().card();
    EXPECT_EQ(card.durationReserve(card.width()), 5 * 40); // a wide window: the whole reserve
    // The free space right of the name while the duration has its reserve. It is kept for
    // comparison with the layout without a duration.
    const int nameRight = card.width() - name->geometry().right();

    // A duration of zero is treated like an unset one: the label goes away and the name gets back
    // the whole reserve, 5 * 40 = 200 pixels.
    for (std::optional<double> duration : {std::optional<double>(0), std::optional<double>()}) {
        model.playheadCueDuration = duration;
        settle();
        EXPECT_FALSE(card.durationLabel()->isVisibleTo(&card));
        EXPECT_EQ(card.durationReserve(card.width()), 0);
        EXPECT_EQ(nameRight - (card.width() - name->geometry().right()), 5 * 40);
    }

    // A size far beyond any screen is held for the fonts and the reserve.
    model.playheadCueFontSize = 1e9;
    model.playheadCueDuration = std::optional<double>(5);
    settle();
    EXPECT_LE(card.durationReserve(card.width()), 5 * 512);
    EXPECT_LE(next().card()->fadeIcon()->width(), 512);
}

// A duration of an hour or more takes the room its text needs: beside the name, never over it,
// or on a line of its own below, at any window width and font size; where that line is narrower
// than the duration (ten hours at 70 points in the narrowest window), it shrinks to fit whole.
TEST_F(ContentViewTest, NamesAndLongDurationsNeverTouch)
{
    // The shows pair long durations with short and long names on both cards. The last has 359999.9
    // seconds, or 99:59:59.9, beside a name with Chinese characters, which is why the names are
    // read as UTF-8.
    const struct {
        const char* playing;
        double playingDuration;
        const char* next;
        double nextDuration;
    } shows[] = {
        {"Preshow music", 5400, "Doorbell", 36000}, // 1:30:00.0 and 10:00:00.0
        {"Doorbell", 36000, "Preshow music", 3600}, // 10:00:00.0 and 1:00:00.0
        {"第8场 Scene 8 — the long walk", 359999.9, "Interval 中场休息", 7200},
    };
    view.show();
    model.runningCueListReady = true;
    for (const auto& show : shows) {
        PlayingCue cue;
        cue.id = "1";
        cue.number = QString("1");
        cue.name = QString::fromUtf8(show.playing);
        cue.elapsed = 12;
        cue.lastElapsedOSC = 12;
        cue.duration = show.playingDuration;
        cue.isRunning = true;
        model.playingCues = {cue};
        model.playheadCueName = QString::fromUtf8(show.next);
        model.playheadCueTargetNumber = QString("2");
        model.playheadCueDuration = show.nextDuration;
        // Three sizes at five widths cover the arrangements: beside the name, on a line below, and
        // below at a reduced size. Both cards are checked at each combination.
        for (const double fontSize : {40.0, 70.0, 120.0}) {
            model.activeCueFontSize = fontSize;
            model.playheadCueFontSize = fontSize;
            for (const int width : {400, 440, 800, 1000, 1600}) {
                SCOPED_TRACE(testing::Message()
                             << show.playing << ", font " << fontSize << ", width " << width);
                view.resize(width, 800);
                settle();
                // A new height for the width can ask for another layout pass.
                for (int round = 0; round < 8; ++round)
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                for (CueCardView* card : {view.playingCuePanel()->card(), next().card()}) {
                    const QRect name = card->nameLabel()->geometry();
                    const QLabel* duration = card->durationLabel();
                    ASSERT_TRUE(duration->isVisibleTo(card));
                    // A label as wide as its size hint shows its text uncut. The height may be
                    // larger than the hint, since a layout can stretch it.
                    EXPECT_EQ(duration->width(), duration->sizeHint().width()); // all of it
                    EXPECT_GE(duration->height(), duration->sizeHint().height());
                    // Inside the card, clear of its left edge by the name's padding; shrunk only
                    // where it would not fit.
                    const QRect inside = card->cardRect().toAlignedRect().adjusted(
                        CueCardView::namePadding, 0, -CueCardView::durationTrailingPadding, 0);
                    EXPECT_TRUE(inside.contains(duration->geometry()))
                        << duration->geometry().x() << " " << duration->width() << " in "
                        << inside.x() << " " << inside.width();
                    // A font other than the one in the card's content means the duration was
                    // shrunk. That is allowed on its own line alone, and it must still fill nine
                    // tenths of the room: with 360 pixels inside, at least 324.
                    if (duration->font() != card->content().font) {
                        EXPECT_TRUE(card->durationBelow(card->width()));
                        EXPECT_LT(duration->font().pointSizeF(),
                                  card->content().font.pointSizeF());
                        EXPECT_GE(duration->width(), inside.width() * 0.9); // no smaller than need be
                    }
                    EXPECT_FALSE(name.intersects(duration->geometry()));
                    // QRect's bottom() and right() name the last pixel inside. A strict comparison
                    // therefore means no shared row, and the extra 1 below turns the difference
                    // into free columns: a name ending at 99 and a duration starting at 110 leave
                    // 10.
                    if (card->durationBelow(card->width())) {
                        EXPECT_LT(name.bottom(), duration->geometry().top());
                    } else {
                        // At least the name's padding between the two.
                        EXPECT_GE(duration->geometry().left() - name.right() - 1,
                                  CueCardView::namePadding);
                    }
                }
                // One font size is enough for pictures. The file name uses the first word of the
                // next cue's name and the width, as in "Doorbell-400".
                if (fontSize == 70.0 && width != 1600) {
                    EXPECT_FALSE(test::saveScreenshot(
                                     view, QStringLiteral("%1-%2")
                                               .arg(QString::fromUtf8(show.next).section(' ', 0, 0))
                                               .arg(width))
                                     .isEmpty());
                }
            }
        }
    }
}

// Times of an hour and more on the playing cue's time row: in the narrowest windows the two shrink
// together, 120 apart, until both fit whole; where there is room they keep the setting's size.
TEST_F(ContentViewTest, LongTimesOnThePlayingCueShowWhole)
{
    // Elapsed and remaining add up to the duration. In the first row 36000 - 3603.8 = 32396.2
    // seconds, which is 8 hours, 59 minutes and 56.2 seconds. The rows add a digit to the hours to
    // make the texts wider.
    const struct {
        const char* name;
        double elapsed;
        double duration;
        const char* elapsedText;
        const char* remainingText;
    } rows[] = {
        {"1h", 3603.8, 36000, "1:00:03.8", "-8:59:56.2"},
        {"10h", 36003.8, 360000, "10:00:03.8", "-89:59:56.2"},
        {"100h", 360003.8, 800000, "100:00:03.8", "-122:13:16.2"},
    };
    model.runningCueListReady = true;
    view.show();
    for (const auto& row : rows) {
        PlayingCue cue;
        cue.id = "1";
        cue.number = QString("1");
        cue.name = QString("Preshow music");
        cue.elapsed = row.elapsed;
        cue.lastElapsedOSC = row.elapsed;
        cue.duration = row.duration;
        cue.isRunning = true;
        model.playingCues = {cue};
        for (const int width : {400, 440, 1600}) {
            SCOPED_TRACE(testing::Message() << row.name << ", width " << width);
            view.resize(width, 800);
            settle();
            // Sends pending layout requests for every widget, as a changed label width can call
            // for another pass. The fixed number of rounds ends the loop even if the layout keeps
            // asking.
            for (int round = 0; round < 8; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const TimeRow* timeRow = view.playingCuePanel()->timeRow();
            ASSERT_EQ(timeRow->elapsedText(), row.elapsedText);
            ASSERT_EQ(timeRow->remainingText(), row.remainingText);
            const QFont shown = timeRow->elapsedLabel()->font();
            // The unshrunk size comes from a font built out of the model's own settings, so the
            // comparison still holds if the defaults change.
            const double setting =
                settingsFont(model.elapsedTimeFontName(), model.elapsedTimeFontSize(),
                             QFont::Normal, model.elapsedTimeFontDesign())
                    .pointSizeF();
            for (const QLabel* label : {timeRow->elapsedLabel(), timeRow->remainingLabel()}) {
                // All of its text, inside the window.
                const QRect placed(label->mapTo(&view, QPoint(0, 0)), label->size());
                EXPECT_TRUE(view.rect().contains(placed))
                    << label->text().toStdString() << " at " << placed.x() << " " << placed.width()
                    << " in " << view.width();
                EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()),
                          label->width())
                    << label->text().toStdString();
                EXPECT_EQ(label->font(), shown); // the two alike
            }
            // The free space between the labels: a first label at x 20 and 200 wide, with the
            // second at x 340, gives 120. Shrinking the fonts must not eat into it.
            const int gap = timeRow->remainingLabel()->x() - timeRow->elapsedLabel()->x() -
                            timeRow->elapsedLabel()->width();
            EXPECT_EQ(gap, 120);
            // The setting's size where the pair fits; otherwise no smaller than it must be.
            const int pair = timeRow->elapsedLabel()->width() + timeRow->remainingLabel()->width();
            const double size = shown.pointSizeF();
            // The wide window must keep the full size. At the narrow widths both outcomes are
            // allowed, but a shrunk pair must fill nine tenths of the row without the gap: in a
            // row of 400, at least 0.9 * 280 = 252 pixels.
            if (width == 1600) {
                EXPECT_DOUBLE_EQ(size, setting);
            } else if (size < setting) {
                EXPECT_GE(pair, 0.9 * (timeRow->width() - gap));
            }
            EXPECT_FALSE(
                test::saveScreenshot(view, QStringLiteral("%1-%2").arg(row.name).arg(width))
                    .isEmpty());
        }
    }
}

TEST_F(ContentViewTest, NextCueTitleStaysWhite)
{
    // The title must keep its colour whether or not the active cue is running.
    for (bool running : {false, true}) {
        model.activeCueIsRunning = running;
        settle();
        EXPECT_EQ(next().title()->palette().color(QPalette::WindowText), QColor(Qt::white));
    }
    EXPECT_EQ(next().title()->text(), "NEXT CUE");
}

TEST_F(ContentViewTest, NextCueWaveformRowOnlyWithAFile)
{
    view.show();
    model.playheadCueFilePath = std::nullopt;
    settle();
    EXPECT_FALSE(next().waveformRow()->isVisibleTo(&next()));
    model.playheadCueFilePath = std::optional<QString>("/show/audio/rain.wav");
    settle();
    EXPECT_TRUE(next().waveformRow()->isVisibleTo(&next()));
    AudioWaveformView* waveform = next().waveform();
    EXPECT_EQ(waveform->options().filePath, "/show/audio/rain.wav");
    // The next cue has not started, so its waveform has no playhead: the elapsed time stays at 0
    // and playheadOffset() answers -1, meaning nothing to draw.
    EXPECT_FALSE(waveform->options().showsPlayhead);
    EXPECT_EQ(waveform->options().elapsedTime, 0);
    EXPECT_EQ(waveform->playheadOffset(400), -1);

    // One view for the panel's life, whatever the path.
    model.playheadCueFilePath = std::optional<QString>("/show/audio/wind.wav");
    model.playheadCueStartTime = std::optional<double>(1.5);
    settle();
    // A new path or start time updates the options of the existing view. A second view here would
    // leave the pointer taken above stale.
    EXPECT_EQ(next().waveform(), waveform);
    EXPECT_EQ(waveform->options().filePath, "/show/audio/wind.wav");
    EXPECT_EQ(waveform->options().startTime, 1.5);
    EXPECT_EQ(waveform->playheadOffset(400), -1);

    // The setting wins over the file: the path is still set, and the row is hidden all the same.
    model.showNextCueWaveform = false;
    settle();
    EXPECT_FALSE(next().waveformRow()->isVisibleTo(&next()));
}

TEST_F(ContentViewTest, BordersTickOnlyWhileShownAndBlinking)
{
    CardBorderView* border = next().card()->borderView();
    model.nextCueBlinking = true;
    settle();
    // Being set to blink is not enough; the animation waits until the border is on screen, so a
    // closed window costs no timer work.
    EXPECT_FALSE(border->isAnimating()); // not shown yet
    view.show();
    settle();
    EXPECT_TRUE(border->isAnimating());
    model.nextCueBlinking = false;
    settle();
    EXPECT_FALSE(border->isAnimating());
    model.nextCueBlinking = true;
    // Blinking in another mode has to start the animation again after it was stopped.
    model.nextCueBlinkingMode = BlinkingMode::dots;
    settle();
    EXPECT_TRUE(border->isAnimating());
    // Blinking stays switched on here, so it is hiding the panel that has to stop the animation.
    model.showNextCue = false;
    settle();
    EXPECT_FALSE(border->isAnimating());
}

struct DemoWorkspaceTest : test::StandInFixture {};

TEST_F(DemoWorkspaceTest, ScreenshotsInRehearsalAndPerformance)
{
    startDemoStandIn();
    connectModel();
    qlab->go();
    // Ten ticks of a tenth of a second let the started cue report back before the window is built.
    for (int i = 0; i < 10; ++i)
        tick();
    // The window is created after the model has connected, so it must read the state already
    // there; no change notice will follow to correct a wrong first picture.
    WaveformStore store{storeOptions(notifications)};
    ContentView view{*model, store};
    view.resize(1280, 800);
    view.show();
    settle();
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(view.connectButton()->label(), "CONNECTED");
    EXPECT_FALSE(test::saveScreenshot(view, "rehearsal").isEmpty());

    // The calls written ::settle() below name the helper at the top, even where a fixture has a
    // member of the same name that would otherwise be found first.
    model->setShowMode(ShowMode::performance);
    model->showPlayingCue = false;
    model->nextCueBlinkingMode = BlinkingMode::marquee;
    ::settle();
    EXPECT_FALSE(test::saveScreenshot(view, "performance-no-playing").isEmpty());
    model->showPlayingCue = true;
    model->nextCueBlinkingMode = BlinkingMode::dots;
    model->nextCueDotsCount = 24;
    ::settle();
    EXPECT_FALSE(test::saveScreenshot(view, "performance").isEmpty());

    // The smallest size is tried again, this time with content that came over the connection and
    // with the playing panel back in place.
    view.resize(400, 300);
    ::settle();
    EXPECT_EQ(view.size(), QSize(400, 300));
    EXPECT_FALSE(test::saveScreenshot(view, "smallest").isEmpty());
    AudioWaveformView::waitForLoads();
}

// NEXT CUE never shows one cue's waveform under another cue's name: with the next cue's file
// missing it shows none, however long the operator looks.
TEST_F(DemoWorkspaceTest, NextCueWithAMissingFileShowsNoWaveform)
{
    startDemoStandIn();
    connectModel();
    WaveformStore store{storeOptions(notifications)};
    // The entry is made by hand, with 2000 samples at 0.8 in both channels, and put into the store
    // under the Finale's path. The test thus has a known waveform without reading an audio file.
    WaveformCacheEntry finale; // the Finale's file is known; the curtain call's is missing
    finale.left = finale.right = std::vector<float>(2000, 0.8f);
    finale.duration = 150;
    store.waveformCacheInsert(finale, "/show/audio/Finale #2.wav");
    ContentView view{*model, store};
    view.resize(1280, 800);
    view.show();
    NextCuePanel& next = *view.nextCuePanel();
    AudioWaveformView& waveform = *next.waveform();
    // Lit pixels where the waveform lies, as a person sees the window.
    const auto litPixels = [&] {
        const QImage image = view.grab().toImage();
        const QRect area(waveform.mapTo(&view, QPoint(0, 0)), waveform.size());
        int lit = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); x += 2)
                lit += qGray(image.pixel(x, y)) > 40;
        return lit;
    };

    ASSERT_TRUE(qlab->setPlayhead("C0000000-0000-4000-8000-000000000009"));
    // Three ticks give the new playhead time to travel to the model before the card is read.
    for (int i = 0; i < 3; ++i)
        tick();
    ::settle();
    ASSERT_EQ(next.card()->nameLabel()->text(), "Finale");
    // The Finale's waveform has to be there and lit first; otherwise the zero counts further down
    // would also pass on a view that draws nothing at all.
    ASSERT_FALSE(waveform.leftChannelData().empty());
    EXPECT_GT(litPixels(), 1000);

    // Each tick for eleven seconds: once the name reads Curtain call, no waveform under it.
    qlab->playheadNext();
    // The first tick at which the card names the new cue, or -1 until then. If the name never
    // arrives, the check after the loop fails instead of the loop passing without having compared
    // anything.
    int named = -1;
    for (int t = 1; t <= 110; ++t) {
        SCOPED_TRACE(t);
        tick();
        if (t % 10 == 0)
            AudioWaveformView::waitForLoads(); // the missing file's load fails meanwhile
        ::settle();
        // Until the name changes, the old cue and its waveform may stay on screen together, so
        // those ticks are not judged.
        if (next.card()->nameLabel()->text() != "Curtain call")
            continue;
        if (named < 0)
            named = t;
        // From the first tick with the new name, the duration, the path and the samples must
        // belong to the new cue as well. Updating them on separate turns would show a mixture.
        EXPECT_EQ(next.card()->durationLabel()->text(), "1:00.0");
        EXPECT_EQ(waveform.options().filePath, "/show/audio/curtain-call.wav");
        EXPECT_TRUE(waveform.leftChannelData().empty());
        // Grabbing the window is slow, so pixels are counted on the first five ticks after the
        // change and then on every tenth. With the name arriving at tick 3, that is 3 to 7, then
        // 10, 20 and so on to 110.
        if (t < named + 5 || t % 10 == 0) {
            EXPECT_EQ(litPixels(), 0);
        }
    }
    EXPECT_GE(named, 1);
    EXPECT_LE(named, 10); // within a second
    // The failed load does not drop the path from the list of needed files, even after eleven
    // seconds.
    EXPECT_TRUE(store.neededWaveformPaths().contains("/show/audio/curtain-call.wav"));
    EXPECT_FALSE(test::saveScreenshot(view, "curtain-call-missing").isEmpty());
    AudioWaveformView::waitForLoads();
}
