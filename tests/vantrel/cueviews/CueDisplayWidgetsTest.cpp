// The cue display helpers' widgets over a fixture show model.
#include "cueviews/MicBadge.h"
#include "cueviews/MicBadgeRow.h"
#include "cueviews/PlayingStatusColor.h"
#include "cueviews/PreWaitCountdown.h"
#include "cueviews/TimeRow.h"

#include "shared/Colors.h"
#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so settings and cues changed on the model in one
// test do not reach the next. The scheduler used by the countdown test comes from the base class,
// which is constructed before this struct's own members.
struct CueDisplayWidgetsTest : test::ShowModelFixture {
    OSCManager& model = buildSettled();

    // The views refresh one turn after the model announces a change.
    static void settle() { QCoreApplication::processEvents(); }

    // The main window's black, so the screenshots look as the show does.
    static void paintBlack(QWidget& window)
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }

    // Reduces a row to (mic number, lit) pairs in badge order, so one comparison checks which mics
    // appear, their order and their lighting.
    static std::vector<std::pair<qint64, bool>> shown(const MicBadgeRow& row)
    {
        std::vector<std::pair<qint64, bool>> badges;
        for (const MicBadge* badge : row.badges())
            badges.emplace_back(badge->face().number, badge->face().lit);
        return badges;
    }
};

// A paused cue here still has isRunning set. Code that asks whether something is really moving
// must therefore look at both flags.
PlayingCue cueRunning(const char* id, bool paused = false)
{
    PlayingCue cue;
    cue.id = id;
    cue.isRunning = true;
    cue.isPaused = paused;
    return cue;
}

} // namespace

TEST_F(CueDisplayWidgetsTest, PlayingStatusColours)
{
    // The steps run down the order of precedence. Panic gives red although a cue is running, one
    // unpaused cue gives green even beside a paused one, paused cues alone give yellow, and an
    // empty list gives white.
    model.runningCueListReady = true;
    model.activeCueIsPanicking = true;
    model.playingCues = std::vector<PlayingCue>{cueRunning("a")};
    EXPECT_EQ(playingStatusColor(model), standardColor(StandardColor::Red));
    model.activeCueIsPanicking = false;
    model.playingCues = std::vector<PlayingCue>{cueRunning("a"), cueRunning("b", true)};
    EXPECT_EQ(playingStatusColor(model), standardColor(StandardColor::Green));
    model.playingCues = std::vector<PlayingCue>{cueRunning("b", true)};
    EXPECT_EQ(playingStatusColor(model), standardColor(StandardColor::Yellow));
    model.playingCues = std::vector<PlayingCue>{};
    EXPECT_EQ(playingStatusColor(model), QColor(Qt::white));
}

TEST_F(CueDisplayWidgetsTest, MicBadgeRowFollowsTheModeAndToggles)
{
    model.micCount = 8;
    // Cue T has just mic 12, which lies above the count of 8. The last step of this test relies on
    // that to get an empty row.
    model.micAssignments = QHash<QString, std::vector<qint64>>{{"A", {3, 5}}, {"T", {12}}};
    model.showMode = ShowMode::rehearsal;
    QWidget window;
    paintBlack(window);
    auto* column = new QVBoxLayout(&window);
    // The row is created without a parent; adding it to the window's layout reparents it. The
    // window then deletes it at the end of the test, while the fixture's model still exists.
    auto* row = new MicBadgeRow(model);
    column->addWidget(row);
    window.resize(420, 120);
    row->setCue(QString("A"), "Song", QString("1"));
    window.show();
    settle();

    using Badges = std::vector<std::pair<qint64, bool>>;
    // Rehearsal shows mics 1 to 8 whether assigned or not, and lights those of cue A, 3 and 5.
    EXPECT_EQ(shown(*row), (Badges{{1, false},
                                   {2, false},
                                   {3, true},
                                   {4, false},
                                   {5, true},
                                   {6, false},
                                   {7, false},
                                   {8, false}}));
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(row->badges()[0]->face().size, 28);
    EXPECT_EQ(row->badges()[0]->face().numberScale, 0.82);
    test::saveScreenshot(window, "rehearsal");

    // A click in rehearsal toggles the mic for the cue.
    QTest::mouseClick(row->badges()[3], Qt::LeftButton);
    // Badge index 3 is mic 4, because numbering starts at 1. The new mic lands between 3 and 5, so
    // the list stays in ascending order.
    EXPECT_EQ(model.micAssignments().value("A"), (std::vector<qint64>{3, 4, 5}));
    // The click changes the model at once, but the badge's face follows on the next event-loop
    // turn, so it is read after settling.
    settle();
    EXPECT_TRUE(row->badges()[3]->face().lit);
    QTest::mouseClick(row->badges()[2], Qt::LeftButton);
    EXPECT_EQ(model.micAssignments().value("A"), (std::vector<qint64>{4, 5}));

    // Without a cue id nothing changes.
    row->setCue(std::nullopt, "Song", QString("1"));
    QTest::mouseClick(row->badges()[0], Qt::LeftButton);
    EXPECT_EQ(model.micAssignments().value("A"), (std::vector<qint64>{4, 5}));
    EXPECT_FALSE(row->badges()[0]->isClickable());

    // Performance: only the cue's mics, and clicks do nothing.
    model.showMode = ShowMode::performance;
    row->setCue(QString("A"), "Song", QString("1"));
    settle();
    // Indexes now count the shown badges alone: badge 0 is mic 4. If the click below still
    // toggled, it would take 4 out of the list.
    EXPECT_EQ(shown(*row), (Badges{{4, true}, {5, true}}));
    test::saveScreenshot(window, "performance");
    QTest::mouseClick(row->badges()[0], Qt::LeftButton);
    EXPECT_EQ(model.micAssignments().value("A"), (std::vector<qint64>{4, 5}));

    // A mic beyond the count is not shown; a cue without mics has no row and no height.
    row->setCue(QString("T"), "Thunder", std::nullopt);
    EXPECT_TRUE(row->badges().empty());
    EXPECT_TRUE(row->isHidden());
    // Forces the layout to recompute now. It leaves out hidden widgets, so its height hint comes
    // down to the two margins.
    column->activate();
    EXPECT_EQ(column->sizeHint().height(),
              column->contentsMargins().top() + column->contentsMargins().bottom());
}

TEST_F(CueDisplayWidgetsTest, MicBadgeRowWrapsBadgesAtTheRight)
{
    model.micCount = 12;
    model.micBadgeSize = 28;
    QWidget window;
    paintBlack(window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new MicBadgeRow(model);
    column->addWidget(row);
    column->addStretch();
    row->setCue(QString("A"), "Song", std::nullopt);
    // With zero margins the row gets the full 200. Six badges need 6 × 31 + 5 × 2 = 196, while a
    // seventh would bring that to 229.
    window.resize(200, 200);
    window.show();
    column->activate();
    // 12 badges of 31 points (30.24 drawn) with 2-point gaps: six fit in 200, flush right.
    EXPECT_EQ(row->badges()[5]->geometry().right(), 199);
    // QRect's bottom() is the last row inside the rectangle, so + 3 means one step out of the
    // badge plus the 2-point gap. A badge of height 31 at 0 has its bottom at 30, and the next
    // line starts at 33.
    EXPECT_EQ(row->badges()[6]->geometry().top(), row->badges()[0]->geometry().bottom() + 3);
    test::saveScreenshot(window, "wrapped");
}

TEST_F(CueDisplayWidgetsTest, TimeRowShowsOnlyWhatTheModeAllows)
{
    QWidget window;
    paintBlack(window);
    auto* column = new QVBoxLayout(&window);
    auto* row = new TimeRow(model);
    column->addWidget(row);
    window.resize(420, 80);
    window.show();

    // The remaining time comes first and the elapsed time second, the reverse of the order in
    // which the checks below read them.
    row->setTimes(47.7, 12.3);
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(row->elapsedText(), "0:12.3");
    EXPECT_EQ(row->remainingText(), "-0:47.7");
    EXPECT_EQ(row->height(), 30); // max(24 + 6, 30)
    test::saveScreenshot(window, "both");

    model.elapsedTimeFontSize = 40;
    settle();
    // 40 + 6 = 46 is now above the minimum of 30, so the font size decides the height.
    EXPECT_EQ(row->height(), 46);

    model.timeDisplayMode = TimeDisplayMode::remainingOnly;
    // Without a duration there is no remaining time, and this mode rules out the elapsed one, so
    // the row has nothing to show and hides.
    row->setTimes(std::nullopt, 12.3); // no duration
    EXPECT_TRUE(row->isHidden());
    model.timeDisplayMode = TimeDisplayMode::elapsedOnly;
    row->setTimes(47.7, 12.3);
    EXPECT_EQ(row->remainingText(), "");
    row->setTimes(47.7, 0.0); // 0.04 s shows as 0.0
    EXPECT_TRUE(row->isHidden());
}

TEST_F(CueDisplayWidgetsTest, PreWaitCountdownAnimatesOnlyWhileTheCueWaits)
{
    QWidget window;
    paintBlack(window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* countdown = new PreWaitCountdown(model);
    column->addWidget(countdown);
    column->addStretch();
    window.resize(400, 80);
    window.show();

    PlayingCue cue = cueRunning("a");
    cue.preWait = 10;
    // The start is placed 5.7 s back on the scheduler's clock, so no real time matters. Of the 10
    // s, 4.3 s are left and the fraction is 5.7 / 10 = 0.57. The label rounds the seconds up, from
    // 4.3 to 5.
    cue.preWaitStartedAt = scheduler.clock().now() - 5700ms;
    countdown->setCue(cue);
    ASSERT_TRUE(countdown->bar());
    EXPECT_TRUE(countdown->isAnimating());
    EXPECT_EQ(countdown->bar()->label(), "PREWAITING 00:00:05");
    EXPECT_NEAR(countdown->bar()->progress.fraction, 0.57, 1e-9);
    EXPECT_EQ(countdown->height(), 26); // max(16 + 10, 22)

    // The fill reaches 0.57 of the width: orange up to there, background after.
    column->activate();
    const QImage image = countdown->grab().toImage();
    const int y = image.height() - 3;
    const int edge = int(0.57 * image.width());
    // Red minus blue is 0 for black, white and any grey, and large for orange, so the comparison
    // does not depend on exact colours. For an image 400 wide the edge is at 228, and the samples
    // around it are at 225 and 231.
    const auto orangeness = [&](int x) {
        return qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
    };
    EXPECT_GT(orangeness(edge - 3), orangeness(edge + 3) + 40);
    EXPECT_GT(orangeness(3), orangeness(edge + 3) + 40);
    test::saveScreenshot(window, "prewaiting");

    // Frames move it on; the first frame with 0.02 s or less left hides it and drops its ticket.
    scheduler.advance(4s);
    EXPECT_EQ(countdown->bar()->label(), "PREWAITING 00:00:01");
    scheduler.advance(FrameClock::interval * 8); // 4.2667 s: 0.033 s left
    ASSERT_TRUE(countdown->bar());
    EXPECT_LT(countdown->bar()->progress.remaining, 0.04);
    // One more frame brings the total to about 4.3 s, which uses up the wait.
    scheduler.advance(FrameClock::interval);
    EXPECT_FALSE(countdown->bar());
    EXPECT_TRUE(countdown->isHidden());
    EXPECT_FALSE(countdown->isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 1u); // the model's own UI tick only

    // A cue whose action has begun shows nothing, time left or not.
    cue.preWaitStartedAt = scheduler.clock().now();
    // The wait has just restarted with its full 10 s left, so the elapsed action time is what
    // keeps the countdown hidden.
    cue.lastElapsedOSC = 0.5;
    countdown->setCue(cue);
    EXPECT_TRUE(countdown->isHidden());
    countdown->setCue(std::nullopt);
    EXPECT_FALSE(countdown->isAnimating());
}
