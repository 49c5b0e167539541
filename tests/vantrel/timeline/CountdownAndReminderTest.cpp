#include "ShowData.h"

#include "timeline/CountdownStrip.h"
#include "timeline/CueMatching.h"
#include "timeline/ReminderTrack.h"
#include "timeline/TimelineRows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

TEST(CountdownStripTest, ShowsThePlayingCueAndTheOnesToCome)
{
    ShowData show;
    for (int i = 0; i < 3; ++i)
        show.addCue(10);
    show.timelineCues[1].colorName = QStringLiteral("yellow");
    show.play("c2", {}, 4, 10);
    const ShowSnapshot snapshot = show.snapshot();
    TimelineState state;
    const CountdownLayout strip =
        countdownLayout(state, snapshot, timelineRows(snapshot), 900, 110);
    EXPECT_EQ(strip.playTime, 14);
    ASSERT_EQ(strip.blocks.size(), 2u); // the first cue has passed
    EXPECT_EQ(strip.pitch, 450);
    EXPECT_FALSE(strip.overflow);
    EXPECT_EQ(strip.canvasHeight, 110);

    const CountdownBlock& playing = strip.blocks[0];
    EXPECT_TRUE(playing.playing);
    EXPECT_EQ(playing.rect, QRectF(2, 0, 446, 110));
    EXPECT_NEAR(playing.header.height(), 39.6, 1e-9);
    EXPECT_EQ(playing.bodyFill, QColor::fromRgbF(0.86f, 0.12f, 0.12f));
    EXPECT_EQ(playing.numberColor, QColor(Qt::black));  // on yellow
    EXPECT_EQ(playing.secondsColor, QColor(Qt::white)); // on red
    EXPECT_EQ(playing.seconds, "6");

    const CountdownBlock& coming = strip.blocks[1];
    EXPECT_FALSE(coming.playing);
    EXPECT_NEAR(coming.headerFill.alphaF(), 0.16, 1e-4);
    EXPECT_EQ(coming.numberColor, QColor(Qt::black)); // white at 0.16: opacity does not count
    EXPECT_EQ(coming.secondsColor, QColor(Qt::black));
    EXPECT_EQ(coming.seconds, "16"); // 20 + 10 − 14
}

TEST(CountdownStripTest, BlocksShareTheWidthDownTo104AndThenOverflow)
{
    struct Case {
        int blocks;
        double pitch;
        bool overflow;
        double canvasHeight;
    } cases[] = {{3, 300, false, 110}, {20, 104, true, 96}, {0, 900, false, 110}};
    for (const Case& c : cases) {
        ShowData show;
        for (int i = 0; i < c.blocks; ++i)
            show.addCue();
        if (c.blocks)
            show.timelineCues[0].number.reset();
        const ShowSnapshot snapshot = show.snapshot();
        TimelineState state;
        const CountdownLayout strip =
            countdownLayout(state, snapshot, timelineRows(snapshot), 900, 110);
        EXPECT_EQ(strip.pitch, c.pitch) << c.blocks;
        EXPECT_EQ(strip.overflow, c.overflow) << c.blocks;
        EXPECT_EQ(strip.canvasHeight, c.canvasHeight) << c.blocks;
        EXPECT_EQ(strip.blocks.size(), std::size_t(c.blocks));
        if (c.blocks) {
            EXPECT_EQ(strip.blocks[0].number, QStringLiteral("—"));
            EXPECT_EQ(strip.blocks.back().rect.x(), (c.blocks - 1) * c.pitch + 2);
            EXPECT_EQ(strip.blocks.back().rect.width(), c.pitch - 4);
        }
    }
}

TEST(CountdownStripTest, AComingCueCountsToTheEndOfItsPlace)
{
    ShowData show;
    show.addCue(12.7);
    show.addCue(4);
    show.addCue(); // no length: its 4-second layout span
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);
    EXPECT_EQ(countdownSeconds(snapshot, rows[1], 0), 16); // 12.7 + 4, rounded down
    EXPECT_EQ(countdownSeconds(snapshot, rows[2], 0), 20);
    EXPECT_EQ(countdownSeconds(snapshot, rows[0], 30), 0);
}

struct ReminderTrackTest : ::testing::Test {
    ShowData show;
    ReminderTrackGeometry geometry{266, 0, 4000, 28};

    ReminderTrackTest()
    {
        show.addCue(60);
        show.addCue(6);
        show.addCue();
        show.addCue(20);
        show.micAssignments.insert("c2", {3, 1, 0, 9, -2});
        show.micAssignments.insert("c3", {2});
        show.micAssignments.insert("c4", {5});
    }
    std::optional<ReminderBadgePlacement> group(int i)
    {
        const ShowSnapshot snapshot = show.snapshot();
        return reminderBadgeGroup(snapshot, timelineRows(snapshot), i, geometry);
    }
};

TEST_F(ReminderTrackTest, BadgesOfTheNextCueAtTheLeadTimeBeforeTheRowEnds)
{
    std::optional<ReminderBadgePlacement> first = group(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->numbers, (std::vector<qint64>{1, 3}));
    EXPECT_DOUBLE_EQ(first->x, 266 + 50 * 28 - 0 - 56);
    EXPECT_EQ(first->y, 3);
    EXPECT_DOUBLE_EQ(first->spacing, 1.44);
    // A 6-second cue: its own start. A cue without length: its 4-second span, from its start.
    EXPECT_DOUBLE_EQ(group(1)->x, 266 + 60 * 28 - 56);
    EXPECT_DOUBLE_EQ(group(2)->x, 266 + 66 * 28 - 56);
    EXPECT_FALSE(group(3)); // the last row
    show.micCount = 0;
    EXPECT_FALSE(group(0)); // no number left
    show.micCount = 8;
    show.micReminderLeadTime = -5; // raised to 0: at the row's end
    EXPECT_DOUBLE_EQ(group(0)->x, 266 + 60 * 28 - 56);
}

TEST_F(ReminderTrackTest, GroupsOutOfSightAreCulled)
{
    // The first group's x is 1610 − originX, in a track 944 wide.
    geometry.trackWidth = 944;
    struct Case {
        double originX;
        bool built;
    } cases[] = {{1610 + 79, true}, {1610 + 80, false}, {1610 - 951, true}, {1610 - 952, false}};
    for (const Case& c : cases) {
        geometry.originX = c.originX;
        EXPECT_EQ(group(0).has_value(), c.built) << c.originX;
    }
}

TEST_F(ReminderTrackTest, HugeTimesStayFinite)
{
    show.micReminderLeadTime = 1e300;
    show.timelineCues[0].duration = 1e300;
    geometry.originX = 1e7;
    for (int i = 0; i < 3; ++i) {
        if (std::optional<ReminderBadgePlacement> placement = group(i)) {
            EXPECT_TRUE(std::isfinite(placement->x));
        }
    }
}

} // namespace
} // namespace vantrel::test
