// The reminder badges' timing: blinks, the steady preview, the end, and the frame clock.
#include "cueviews/MicReminderBadges.h"
#include "cueviews/MicReminderGrid.h"

#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace vantrel;
using namespace std::chrono_literals;

TEST(MicReminderPhase, BlinksByHalvesThenEnds)
{
    using P = MicReminderPhase;
    struct Row {
        double elapsed;
        qint64 count;
        double duration;
        bool steady;
        P phase;
    };
    const Row rows[] = {
        // Count 3, 1 s: lit and dimmed by halves, empty from 3 s.
        {0.0, 3, 1, false, P::lit},
        {0.49, 3, 1, false, P::lit},
        {0.5, 3, 1, false, P::dimmed},
        {0.99, 3, 1, false, P::dimmed},
        {1.2, 3, 1, false, P::lit},
        {1.7, 3, 1, false, P::dimmed},
        {2.2, 3, 1, false, P::lit},
        {2.7, 3, 1, false, P::dimmed},
        {3.0, 3, 1, false, P::gone},
        {60, 3, 1, false, P::gone},
        // Duration 0 blinks every 0.1 s; count 0 blinks once.
        {0.06, 1, 0, false, P::dimmed},
        {0.1, 1, 0, false, P::gone},
        {0.3, 0, 1, false, P::lit},
        {1.0, 0, 1, false, P::gone},
        // A steady preview of count 1, 0.5 s stays lit for 2 s.
        {0.3, 1, 0.5, true, P::lit},
        {1.99, 1, 0.5, true, P::lit},
        {2.0, 1, 0.5, true, P::gone},
        // Huge values never overflow: still blinking an hour later.
        {3600.2, std::numeric_limits<qint32>::max(), 5, false, P::lit},
        {3600.2, 1, 1e300, false, P::lit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.elapsed << " s, " << row.count << " × "
                                        << row.duration << (row.steady ? " steady" : ""));
        EXPECT_EQ(micReminderPhase(row.elapsed, row.count, row.duration, row.steady), row.phase);
    }
}

TEST(MicReminderShowingSeconds, CountTimesPeriodHeldToADay)
{
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(6, 0.5, false), 3);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(0, 0, false), 0.1);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(1, 0.5, true), 2); // a preview shows 2 s at least
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(3, 1, true), 3);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(std::numeric_limits<qint32>::max(), 5, false),
                     86400);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(1, 1e300, false), 86400);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(std::numeric_limits<qint64>::max(),
                                               std::numeric_limits<double>::infinity(), true),
                     86400);
    EXPECT_DOUBLE_EQ(micReminderShowingSeconds(2, std::nan(""), false), 0.2);
}

struct MicReminderBadgesTest : test::ShowModelFixture {
    OSCManager& model = buildSettled();
};

TEST_F(MicReminderBadgesTest, BlinksOnTheFrameClockOnlyWhileShown)
{
    model.micReminderBlinkCount = 3;
    model.micReminderBlinkDuration = 1.0;
    model.micReminderBadgeSize = 10; // drawn at 16
    model.micCount = 12;
    model.micReminderRows = 3;
    MicReminderBadges badges(model);
    badges.resize(600, 400);
    EXPECT_FALSE(badges.isAnimating());
    EXPECT_TRUE(badges.testAttribute(Qt::WA_TransparentForMouseEvents));

    badges.setReminder(scheduler.clock().now(), {3, 7, 9}, false);
    EXPECT_TRUE(badges.isAnimating());
    EXPECT_EQ(badges.phase(), MicReminderPhase::lit);
    EXPECT_TRUE(badges.grid()->isVisibleTo(&badges));
    const MicReminderGridFace face = badges.grid()->face();
    EXPECT_EQ(face.badgeSize(), 16);
    EXPECT_EQ(face.columns, 4); // the mic count's columns, not the badges'
    EXPECT_EQ(face.numbers, (std::vector<qint64>{3, 7, 9}));
    EXPECT_TRUE(face.showsBackground);

    scheduler.advance(600ms);
    EXPECT_EQ(badges.phase(), MicReminderPhase::dimmed);
    EXPECT_FALSE(badges.grid()->face().lit);
    scheduler.advance(500ms);
    EXPECT_EQ(badges.phase(), MicReminderPhase::lit);
    EXPECT_FALSE(test::saveScreenshot(badges, "lit").isEmpty());
    scheduler.advance(2s); // 3.1 s: the blinks are over; nothing ticks any more
    EXPECT_EQ(badges.phase(), MicReminderPhase::gone);
    EXPECT_FALSE(badges.isAnimating());
    EXPECT_FALSE(badges.grid()->isVisibleTo(&badges));

    // A new start restarts the timing; a steady preview of count 1, 0.5 s stays lit for 2 s.
    model.micReminderBlinkCount = 1;
    model.micReminderBlinkDuration = 0.5;
    badges.setReminder(scheduler.clock().now(), {1, 2}, true);
    scheduler.advance(1900ms);
    EXPECT_EQ(badges.phase(), MicReminderPhase::lit);
    EXPECT_TRUE(badges.grid()->face().lit);
    scheduler.advance(200ms);
    EXPECT_EQ(badges.phase(), MicReminderPhase::gone);

    // No numbers: nothing shows, nothing ticks.
    badges.setReminder(scheduler.clock().now(), {}, false);
    EXPECT_FALSE(badges.isAnimating());
    badges.setReminder(scheduler.clock().now(), {4}, false);
    badges.clear();
    EXPECT_FALSE(badges.isAnimating());
}

// Over another view the overlay is shown only while it has badges to show: a shown full-size
// overlay would have Qt repaint everything under it for every frame of the animated borders.
TEST_F(MicReminderBadgesTest, AnOverlayIsShownOnlyWhileItShowsBadges)
{
    model.micReminderBlinkCount = 1;
    model.micReminderBlinkDuration = 1.0;
    QWidget window;
    window.resize(600, 400);
    auto* badges = new MicReminderBadges(model, &window);
    badges->setGeometry(window.rect());
    window.show();
    badges->clear();
    EXPECT_FALSE(badges->isVisible());

    badges->setReminder(scheduler.clock().now(), {2}, false);
    EXPECT_TRUE(badges->isVisible());
    scheduler.advance(1100ms);
    EXPECT_EQ(badges->phase(), MicReminderPhase::gone);
    EXPECT_FALSE(badges->isVisible());
}
