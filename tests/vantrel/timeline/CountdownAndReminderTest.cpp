/*
 * Checks which blocks the countdown strip lays out and where the reminder track puts its mic
 * badges. Each test fills a ShowData, takes a snapshot of it and derives the timeline rows, which
 * go into the function under test together with the sizes to draw at. The strip tests call the
 * layout directly, while the badge tests share a fixture whose helper takes the snapshot and the
 * rows anew on each call. Expected positions and seconds are worked out from the cue lengths, so
 * changing a length in the setup shifts the numbers below it.
 */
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
    // The second row starts at 10 and its cue is 4 seconds in, so the play time is 10 + 4.
    EXPECT_EQ(strip.playTime, 14);
    // An ASSERT, since the code below indexes both blocks.
    ASSERT_EQ(strip.blocks.size(), 2u); // the first cue has passed
    // Two blocks share the 900 wide view; each rect is then inset by 2 on both sides, hence x 2
    // and width 446.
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

// A strip of thousands of cues lays out the blocks in sight only: the same blocks as the whole
// strip has there, and its measures the whole strip's.
TEST(CountdownStripTest, OnlyTheBlocksInSightAreLaidOut)
{
    ShowData show;
    for (int i = 0; i < 3000; ++i)
        show.addCue(i % 3 == 0 ? std::optional<double>() : 5.0 + i % 7);
    show.play("c40", {}, 2, 6);    // behind the followed cue: shown first
    show.play("c1200", {}, 3, 10); // followed
    // Pausing the first playing cue makes c1200 the followed one, as a running cue goes before a
    // paused one. It has to happen before the snapshot is taken.
    show.playingCues[0].isPaused = true;
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);
    TimelineState state;
    const CountdownLayout whole = countdownLayout(state, snapshot, rows, 1600, 110);
    ASSERT_EQ(whole.blockCount, whole.blocks.size());
    EXPECT_EQ(whole.blocks[0].row, 39);
    EXPECT_EQ(whole.blocks[1].row, 1199);
    // c40, then c1200 and the 1800 rows after it.
    EXPECT_EQ(whole.blocks.size(), 2u + 1800u);

    const struct {
        double from, to;
        // The pitch is 104 here, and one block more is laid out on either side of the sight: 52000
        // / 104 = 500 gives first 499, and 53600 / 104 = 515.4 gives end 517. Both ends are
        // clamped to the 1802 blocks, so a sight far past the strip yields an empty range at its
        // end.
        std::size_t first, end;
    } sights[] = {{0, 1600, 0, 17}, {52000, 53600, 499, 517}, {187000, 190000, 1797, 1802},
                  {-500, -100, 0, 1}, {1e9, 2e9, 1802, 1802}};
    for (const auto& sight : sights) {
        SCOPED_TRACE(sight.from);
        const CountdownLayout part =
            countdownLayout(state, snapshot, rows, 1600, 110, sight.from, sight.to);
        EXPECT_EQ(part.blockCount, whole.blockCount);
        EXPECT_EQ(part.pitch, whole.pitch);
        EXPECT_EQ(part.contentWidth, whole.contentWidth);
        EXPECT_EQ(part.canvasHeight, whole.canvasHeight);
        EXPECT_EQ(part.firstBlock, sight.first);
        ASSERT_EQ(part.blocks.size(), sight.end - sight.first);
        for (std::size_t i = 0; i < part.blocks.size(); ++i)
            EXPECT_EQ(part.blocks[i], whole.blocks[sight.first + i]) << i;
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
    // The row ended at 12.7, long before 30: the count stops at 0 and does not go negative.
    EXPECT_EQ(countdownSeconds(snapshot, rows[0], 30), 0);
}

struct ReminderTrackTest : ::testing::Test {
    ShowData show;
    ReminderTrackGeometry geometry{266, 0, 4000, 28};

    ReminderTrackTest()
    {
        // The rows start at 0, 60, 66 and 70, the third taking its 4-second layout span.
        show.addCue(60);
        show.addCue(6);
        show.addCue();
        show.addCue(20);
        show.micAssignments.insert("c2", {3, 1, 0, 9, -2});
        show.micAssignments.insert("c3", {2});
        show.micAssignments.insert("c4", {5});
    }
    // Badges for row i come from the mics of the cue after it. As the snapshot is fresh, changes
    // to show or geometry between two calls take effect.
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
    // Sorted, with 0, −2 and 9 dropped as outside 1 to the mic count.
    EXPECT_EQ(first->numbers, (std::vector<qint64>{1, 3}));
    // The lead time is 10 seconds here: 60 − 10 = 50, at 28 pixels a second.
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
        // A group may be culled at such times, so only those built are checked.
        if (std::optional<ReminderBadgePlacement> placement = group(i)) {
            EXPECT_TRUE(std::isfinite(placement->x));
        }
    }
}

} // namespace
} // namespace vantrel::test
