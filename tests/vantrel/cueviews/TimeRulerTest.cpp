// The time ruler: its step and label rules and what it draws.
#include "cueviews/TimeRulerView.h"

#include "support/Screenshots.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace {

// Paints the ruler alone on a bare image of the given width and the ruler's own fixed height, so
// pixel coordinates in the tests are ruler coordinates.
QImage rendered(const TimeRuler& ruler, int width)
{
    QImage image(width, int(TimeRuler::height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it to transparent means that alpha alone tells
    // where the ruler drew.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ruler.paint(painter, width);
    return image;
}

bool inked(const QImage& image, int x, int y)
{
    // Above 40 of 255, so a faint antialiased fringe does not count as ink.
    return qAlpha(image.pixel(x, y)) > 40;
}

QStringList texts(const std::vector<TimeRuler::Label>& labels)
{
    QStringList list;
    for (const auto& label : labels)
        list << label.text;
    return list;
}

} // namespace

TEST(TimeRulerTest, StepsAndLabels)
{
    struct Case {
        double duration, width, step;
    };
    // The expected values fit n as the whole 80-point stretches in the width, at least 2, and raw
    // as duration / n, raised to a round step: 600 / 80 gives 7, 180 / 7 gives 25.7, hence 30. A
    // zero width and a zero, negative or NaN duration give 1.
    const Case steps[] = {
        {180, 600, 30},      // n 7, raw 25.7
        {7200, 300, 3600},   // n 3, raw 2400
        {36000, 160, 18000}, // n 2, raw 18000: whole hours
        {10, 100, 5},        // n 1 counts as 2
        {95, 400, 30},       // n 5, raw 19
        {3, 800, 1},         {0, 600, 1}, {-5, 600, 1}, {100, 0, 1}, {NAN, 600, 1},
    };
    for (const Case& c : steps) {
        SCOPED_TRACE(testing::Message() << c.duration << " s over " << c.width);
        EXPECT_DOUBLE_EQ(rulerTickStep(c.duration, 999, c.width), c.step);
    }

    // Fractions of a second are cut, not rounded: 59.9 stays 0:59. The hours field appears from
    // 3600 on, and minutes then take two digits.
    const std::pair<double, const char*> labels[] = {
        {0, "0:00"},       {125, "2:05"},       {59.9, "0:59"},      {3599, "59:59"},
        {3600, "1:00:00"}, {3725.7, "1:02:05"}, {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : labels)
        EXPECT_EQ(rulerTimeLabel(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(TimeRulerTest, TicksAndLabelPlaces)
{
    const TimeRuler threeMinutes{180, 0};
    EXPECT_EQ(threeMinutes.tickPositions(600),
              (std::vector<double>{0, 100, 200, 300, 400, 500, 600}));
    // The tick at the end, 600, gets no label, so seven ticks carry six labels.
    const auto labels = threeMinutes.labels(600);
    EXPECT_EQ(texts(labels), (QStringList{"0:00", "0:30", "1:00", "1:30", "2:00", "2:30"}));
    // The first tick is at 0, but its label is centred at 10, which keeps its left half on the
    // ruler.
    EXPECT_DOUBLE_EQ(labels.front().x, 10);
    EXPECT_DOUBLE_EQ(labels.back().x, 500);

    EXPECT_EQ(texts(TimeRuler{7200, 0}.labels(300)), (QStringList{"0:00", "1:00:00"}));

    const TimeRuler ninetyFive{95, 0};
    const std::vector<double> ticks = ninetyFive.tickPositions(400);
    // Stops the test here on a wrong count, since ticks[3] below would read past a shorter vector.
    ASSERT_EQ(ticks.size(), 5u); // 0, 30, 60, 90 s and the end at 95 s
    EXPECT_NEAR(ticks[3], 90.0 / 95 * 400, 1e-9);
    EXPECT_DOUBLE_EQ(ticks.back(), 400);
    EXPECT_EQ(texts(ninetyFive.labels(400)), (QStringList{"0:00", "0:30", "1:00", "1:30"}));
    EXPECT_NEAR(ninetyFive.labels(400).back().x, 90.0 / 95 * 400, 1e-9); // 21 from the end: stays
    EXPECT_DOUBLE_EQ((TimeRuler{62, 0}.labels(400).back().x),
                     60.0 / 62 * 400 - 10); // within 20: left 10

    // A start time moves the labels, not the ticks.
    EXPECT_EQ((TimeRuler{180, 60}.labels(600).front().text), "1:00");
    // Ticks closer than half a point are skipped: 1-second steps over 2 points.
    EXPECT_EQ((TimeRuler{4, 0}.tickPositions(1).size()), 2u);

    EXPECT_TRUE((TimeRuler{0, 0}.tickPositions(600).empty()));
    EXPECT_TRUE((TimeRuler{INFINITY, 0}.labels(600).empty()));
}

TEST(TimeRulerTest, RendersTicksOnTheBaselineAndSmallLabels)
{
    const QImage image = rendered(TimeRuler{180, 0}, 600);
    for (int x = 0; x < 600; ++x) {
        const bool nearTick = std::abs(x - std::lround(x / 100.0) * 100) <= 1 || x >= 599;
        // The rows on both sides of the baseline at 15: ink here can come only from a tick.
        for (int y : {12, 13, 14, 16, 17}) {
            if (!nearTick) {
                ASSERT_FALSE(inked(image, x, y)) << x << "," << y;
            }
        }
        if (x % 100 == 0) {
            EXPECT_TRUE(inked(image, x, 13)) << x;
        }
        EXPECT_TRUE(inked(image, x, 15)) << "baseline at " << x;
    }
    EXPECT_TRUE(inked(image, 599, 13)); // the last tick at the right edge

    // The digits of "0:30" (centred at x 100) stand 5 to 7.5 pixels high: a 9-pixel font.
    int top = 100, bottom = -1;
    // Rows 0 to 10 stay above the ticks, and columns 85 to 115 hold only the label at 100.
    for (int y = 0; y < 11; ++y)
        for (int x = 85; x < 116; ++x)
            if (inked(image, x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // With no ink, bottom is still -1 and the height below would come out as -100.
    ASSERT_GE(bottom, 0) << "no label ink";
    EXPECT_GE(bottom - top + 1, 5);
    // The height is a whole number, so 7.5 allows at most 7 rows.
    EXPECT_LE(bottom - top + 1, 7.5);

    // A negative duration draws nothing at all, not even the baseline, so alpha must be exactly 0.
    const QImage none = rendered(TimeRuler{-1, 0}, 100);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(qAlpha(none.pixel(x, y)), 0);

    QWidget window; // the main window's black
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(620, 40);
    // The window is the parent and deletes the view.
    auto* view = new TimeRulerView(&window);
    view->setRuler({180, 0});
    view->setGeometry(10, 10, 600, 20);
    // setGeometry is bounded by a widget's minimum and maximum size, so a view that forbade 20
    // would show here.
    EXPECT_EQ(view->height(), 20);
    EXPECT_FALSE(test::saveScreenshot(window, "ruler").isEmpty());
}
