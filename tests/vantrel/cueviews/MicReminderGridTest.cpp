/*
 * Checks the reminder grid from its arithmetic up to the widget. The mic count and the rows
 * setting give a column count, which sets the content size; a face cuts its numbers into rows of
 * its own column count and paints them centred on a plate; the widget builds such a face from its
 * setters and the model.
 */
#include "cueviews/MicReminderGrid.h"

#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

// The columns are the mic count divided by the rows, rounded up, with the rows held to 1 to 5 and
// at least one column. 32 mics in 5 rows need 6.4, hence 7; 0 rows count as 1, so 6 mics take 6
// columns.
TEST(MicReminderGridColumns, FollowTheMicCountAndHoldTheRows)
{
    const struct {
        qint64 count, rows;
        int columns;
    } rows[] = {
        {0, 3, 1}, {1, 4, 1}, {6, 0, 6}, {12, 3, 4}, {12, 8, 3}, // held to 5 rows
        {3, 4, 1}, {4, 2, 2}, {2, 2, 1}, {32, 5, 7}, {-5, -5, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " mics, " << row.rows << " rows");
        EXPECT_EQ(micReminderGridColumns(row.count, row.rows), row.columns);
    }
}

TEST(MicReminderContentSize, CountsColumnsGapsPaddingAndTheLinesActuallyFilled)
{
    // 12 mics in 3 rows make 4 columns: four cells of 1.2 × 40, three gaps of 40/14 and 24 of
    // padding, so 192 + 8.57 + 24.
    const QSizeF twelveInThree = micReminderContentSize(12, 3, 40);
    EXPECT_NEAR(twelveInThree.width(), 1.2 * 4 * 40 + 3 * 40.0 / 14 + 24, 1e-9); // ≈ 224.57
    EXPECT_NEAR(twelveInThree.height(), 3 * 40 + 2 * 40.0 / 14 + 24, 1e-9);      // ≈ 149.71

    // Five rows of 12 mics give 3 columns, which 12 badges fill in 4 lines, not 5.
    const QSizeF twelveInFive = micReminderContentSize(12, 5, 40);
    EXPECT_NEAR(twelveInFive.width(), 1.2 * 3 * 40 + 2 * 40.0 / 14 + 24, 1e-9);
    EXPECT_NEAR(twelveInFive.height(), 4 * 40 + 3 * 40.0 / 14 + 24, 1e-9);

    // No mics and a tiny size: one 16-point badge.
    const QSizeF none = micReminderContentSize(0, 0, 2);
    EXPECT_NEAR(none.width(), 1.2 * 16 + 24, 1e-9);
    EXPECT_NEAR(none.height(), 16 + 24, 1e-9);
}

TEST(MicReminderGridFace, CutsTheNumbersIntoRowsAndBoundsTheBadgeSize)
{
    MicReminderGridFace face;
    face.numbers = {3, 7, 9};
    face.columns = 2;
    EXPECT_EQ(face.rows(), (std::vector<std::vector<qint64>>{{3, 7}, {9}}));
    face.columns = 0; // one badge per row
    EXPECT_EQ(face.rows().size(), 3u);
    face.numbers.clear();
    EXPECT_TRUE(face.rows().empty());

    // The size is held to 16 to 512, and NaN ends at 16. The badge faces get the held value too,
    // so they match the cells measured from it.
    const struct {
        double size, used;
    } sizes[] = {{10, 16}, {40, 40}, {1e300, 512}, {std::nan(""), 16}};
    for (const auto& row : sizes) {
        SCOPED_TRACE(row.size);
        face.size = row.size;
        EXPECT_EQ(face.badgeSize(), row.used);
        EXPECT_EQ(face.badgeFace(5).size, row.used);
    }
}

namespace {

// The bounding box of pixels that differ from the background.
QRect inkBounds(const QImage& image, QRgb background)
{
    // Uniting with a null rectangle changes nothing, so an image without a differing pixel returns
    // a null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(MicReminderGridFace, DrawsCentredRowsOnItsPlate)
{
    MicReminderGridFace face;
    face.numbers = {1, 2, 3, 4, 5};
    face.size = 30;
    face.columns = 3;
    face.color = Qt::yellow;
    const QSizeF content = face.contentSize();
    EXPECT_NEAR(content.height(), 2 * 30 + 30.0 / 14 + 24, 0.5);

    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        face.paint(painter, QRectF(0, 0, 300, 200));
    }
    const QRect ink = inkBounds(image, QColor(Qt::white).rgb());
    // The plate is the grid's own size, centred.
    EXPECT_NEAR(ink.width(), content.width(), 1.5);
    EXPECT_NEAR(ink.height(), content.height(), 1.5);
    EXPECT_NEAR(ink.center().x(), 150, 1.5);
    EXPECT_NEAR(ink.center().y(), 100, 1.5);
    // The last row's two badges sit under the middle of the first row's three.
    const int lastRowY = int(ink.bottom() - 12 - 15);
    const QRect lastRow =
        inkBounds(image.copy(0, lastRowY, 300, 1), image.pixel(ink.left() + 2, lastRowY));
    EXPECT_NEAR(lastRow.center().x(), 150, 2);
}

TEST(MicReminderBadgeGrid, TakesColourAndFontFromTheModel)
{
    test::ShowModelHolder show;
    OSCManager& model = show.buildSettled();
    model.micReminderColor = QColor(Qt::red);
    MicReminderBadgeGrid grid(model);
    grid.setNumbers({1, 2, 3, 4});
    grid.setBadgeSize(40);
    grid.setColumns(2);
    EXPECT_EQ(grid.face().color, QColor(Qt::red));
    // The hint is the content size rounded to whole points: two columns and two rows at 40 measure
    // 122.86 × 106.86, so 123 × 107.
    EXPECT_EQ(grid.sizeHint(), grid.face().contentSize().toSize());
    grid.resize(grid.sizeHint() + QSize(40, 40));
    EXPECT_FALSE(test::saveScreenshot(grid, "four").isEmpty());
}
