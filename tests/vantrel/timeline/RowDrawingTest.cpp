/*
 * Checks the numbers a timeline row is drawn from: column widths, label texts and colours, block
 * rectangles and name sizes. The sizing functions take plain heights and widths. The label and
 * block checks fill a ShowData, take its snapshot, derive the rows from that, and hand snapshot
 * and rows on together; cues go in first because the index is built when the snapshot is taken.
 */
#include "ShowData.h"

#include "timeline/RowDrawing.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TimelineRows.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

TEST(RowDrawingTest, LabelColumnsAddUpToTheHeaderWidth)
{
    for (double height : {22.0, 40.0, 48.0, 120.0}) {
        const RowLabelColumns c = rowLabelColumns(height);
        EXPECT_DOUBLE_EQ(c.timecodeWidth + c.secondsWidth + c.indexWidth + c.gap + c.numberWidth,
                         rowHeaderWidth(height))
            << height;
    }
    // Font sizes follow the height (0.52 × 40 = 20.8, 0.38 × 40 = 15.2) down to a floor: 0.38 × 22
    // would give 8.36, so the index font stays at 11.
    const RowLabelColumns standard = rowLabelColumns(40);
    EXPECT_EQ(standard.timecodeFontSize, 20.8);
    EXPECT_EQ(standard.indexFontSize, 15.2);
    EXPECT_EQ(rowLabelColumns(22).indexFontSize, 11);
}

// The ordinal never shrinks: its field keeps its least width while the list's last ordinal fits
// in it, and grows to hold it beyond (a thousand cues and more), the header with it.
TEST(RowDrawingTest, EveryOrdinalOfTheListFitsItsField)
{
    for (double height : {22.0, 40.0, 48.0, 120.0}) {
        const RowLabelColumns least = rowLabelColumns(height);
        // Digit widths are measured, not written as numbers, because they depend on the font the
        // machine resolves.
        const QFontMetricsF metrics(arialFont(least.indexFontSize, QFont::DemiBold));
        for (int rows : {1, 9, 99, 999, 1000, 2000, 5000, 9999, 10000, 123456}) {
            SCOPED_TRACE(QStringLiteral("%1 rows of %2").arg(rows).arg(height).toStdString());
            const RowLabelColumns c = rowLabelColumns(height, rows);
            EXPECT_GE(c.indexWidth, metrics.horizontalAdvance(QString::number(rows)));
            EXPECT_GE(c.indexWidth, least.indexWidth);
            if (metrics.horizontalAdvance(QString::number(rows)) <= least.indexWidth) {
                EXPECT_EQ(c.indexWidth, least.indexWidth);
            }
            EXPECT_DOUBLE_EQ(c.width(), rowHeaderWidth(height) + c.indexWidth - least.indexWidth);
            // The other fields keep their places and sizes.
            EXPECT_EQ(c.timecodeWidth, least.timecodeWidth);
            EXPECT_EQ(c.numberWidth, least.numberWidth);
            EXPECT_EQ(c.indexFontSize, least.indexFontSize);
        }
    }
    // At the default height three digits fit 28 points, four do not: the field grows.
    EXPECT_EQ(rowLabelColumns(40, 999).width(), 266);
    EXPECT_GT(rowLabelColumns(40, 1000).indexWidth, 28);
}

TEST(RowDrawingTest, LabelsOfPlayingAndWaitingRows)
{
    ShowData show;
    // YELLOW has to match its standard colour despite the capitals; lavender gets the translucent
    // number cell checked at the end.
    show.addCue(100, QStringLiteral("YELLOW"));
    show.addCue(10, QStringLiteral("blue"));
    show.addCue(10, QStringLiteral("lavender"));
    show.play("c1", {}, 39.9, 100);
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);

    const RowLabelContent playing = rowLabelContent(snapshot, rows[0]);
    EXPECT_TRUE(playing.playing);
    // The 0.1 s beyond the minute is 3 frames at 30 a second; the seconds field drops it and shows
    // 60, not 61.
    EXPECT_EQ(playing.timecode, "1:00:03"); // 60.1 s left
    EXPECT_EQ(playing.seconds, "60");
    EXPECT_EQ(playing.labelColor, standardColor(StandardColor::Yellow));
    EXPECT_EQ(playing.secondsColor, QColor(Qt::white));
    EXPECT_EQ(playing.numberColor, QColor(Qt::black)); // on yellow
    EXPECT_EQ(playing.index, "1");

    const RowLabelContent blue = rowLabelContent(snapshot, rows[1]);
    EXPECT_EQ(blue.timecode, "");
    EXPECT_EQ(blue.seconds, "");
    EXPECT_EQ(blue.numberColor, QColor(Qt::white));
    EXPECT_EQ(blue.background, QColor(Qt::black)); // odd index

    const RowLabelContent plain = rowLabelContent(snapshot, rows[2]);
    EXPECT_NEAR(plain.numberCell.alphaF(), 0.16, 1e-4);
    EXPECT_EQ(plain.numberColor, plain.labelColor);
    EXPECT_NEAR(plain.background.alphaF(), 0.035, 1e-4);
}

TEST(RowDrawingTest, BlocksReachTheNextRowAndSkipWhenOutOfSight)
{
    ShowData show;
    show.addCue(2);
    show.addCue(10);
    show.play("c2", {}, 2.5, 10);
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);

    // After the row index come points per second, row height, horizontal scroll, vertical scroll
    // and view width.
    std::optional<RowBlock> first = rowBlock(snapshot, rows, 0, 28, 40, 0, 0, 500);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect, QRectF(0, 0, 4 * 28, 40)); // a 2-second cue draws 4 seconds
    EXPECT_FALSE(first->playing);
    EXPECT_EQ(first->outlineWidth, 1);

    std::optional<RowBlock> second = rowBlock(snapshot, rows, 1, 28, 40, 50, 10, 500);
    ASSERT_TRUE(second);
    // The second row starts where the first block ends, at 4 × 28 = 112; scrolling by 50 and 10
    // moves its corner from (112, 40) to (62, 30).
    EXPECT_EQ(second->rect, QRectF(112 - 50, 30, 280, 40)); // the last row: its own end
    EXPECT_TRUE(second->playing);
    // 2.5 s elapsed × 28 points.
    EXPECT_EQ(second->progress.width(), 70);
    EXPECT_EQ(second->outlineWidth, 2);

    EXPECT_FALSE(rowBlock(snapshot, rows, 0, 28, 40, 113, 0, 500));        // ends left of 0
    // A scroll of −389 puts the start at 112 + 389 = 501, one point past the width.
    EXPECT_FALSE(rowBlock(snapshot, rows, 1, 28, 40, -501 + 112, 0, 500)); // starts past w
    // There are two rows, so index 2 must give no block.
    EXPECT_FALSE(rowBlock(snapshot, rows, 2, 28, 40, 0, 0, 500));
}

TEST(RowDrawingTest, NamesShrinkToTheRoomButNotBelowEight)
{
    EXPECT_EQ(rowNameFontSize(40, 100, 484), 15.2);
    // Fitting a name 968 wide into 484 would halve 15.2 to 7.6; the floor of 8 wins, and the name
    // stays wider than its room.
    EXPECT_DOUBLE_EQ(rowNameFontSize(40, 968, 484), 7.6 < 8 ? 8 : 7.6);
    EXPECT_DOUBLE_EQ(rowNameFontSize(40, 608, 484), 15.2 * 484 / 608);
    // The size before shrinking has a higher floor: 0.38 × 20 = 7.6 becomes 11.
    EXPECT_EQ(rowNameFontSize(20, 100, 484), 11);
}

} // namespace
} // namespace vantrel::test
