// The card outlines and decorations, as geometry at fixed wall times and as pixels.
#include "display/CardBorders.h"
#include "display/CueCardView.h"
#include "display/DiagonalStripePattern.h"
#include "display/FadeCueIcon.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

namespace {

const QColor yellow(255, 204, 0);

// A transparent canvas with the border drawn on a card inset by `margin`.
QImage render(const CardBorder& border, QSize size, double margin, double seconds)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintCardBorder(painter, border,
                    QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin),
                    seconds);
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST(CardBordersTest, PerimeterWalkGoesClockwiseFromTheTopLeft)
{
    struct Row {
        double s;
        QPointF point;
    } rows[] = {
        {0, {0, 2}},      {50, {50, 2}},   {100, {98, 0}}, {130, {98, 30}},
        {150, {100, 48}}, {200, {50, 48}}, {250, {2, 50}}, {290, {2, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.s);
        EXPECT_EQ(perimeterPoint(row.s, 100, 50, 2), row.point);
    }
}

TEST(CardBordersTest, BlinkingPulsesFromTheWallClock)
{
    const BlinkingBorder border{yellow, 2, 1.0};
    EXPECT_DOUBLE_EQ(border.opacity(1000.0), 0.5); // start of a swing
    EXPECT_DOUBLE_EQ(border.opacity(1001.0), 1.0); // its peak
    EXPECT_DOUBLE_EQ(border.opacity(1000.5), 0.75);
    EXPECT_DOUBLE_EQ(border.opacity(1001.5), 0.75);

    // Durations of 0 and below, and ones too short to see, give a half-period of 0.05 s.
    for (double duration : {0.0, -1.0, 1e-300, std::nan("")}) {
        SCOPED_TRACE(duration);
        const BlinkingBorder fast{yellow, 2, duration};
        EXPECT_NEAR(fast.opacity(1000.0), 0.5, 1e-6);
        EXPECT_NEAR(fast.opacity(1000.05), 1.0, 1e-6);
        EXPECT_NEAR(fast.opacity(1000.1), 0.5, 1e-6);
    }
}

TEST(CardBordersTest, BlinkingDrawsTheWholeOutlineAtItsOpacity)
{
    const QImage peak = render(BlinkingBorder{yellow, 4, 1.0}, {100, 60}, 2, 1001.0);
    const QImage low = render(BlinkingBorder{yellow, 4, 1.0}, {100, 60}, 2, 1000.0);
    // The 4-point outline centred on a card 2 inside the canvas covers 0 to 4 on every side.
    for (QPoint p : {QPoint(1, 30), QPoint(50, 3), QPoint(98, 30), QPoint(50, 57)}) {
        EXPECT_EQ(alphaAt(peak, p.x(), p.y()), 255);
        EXPECT_NEAR(alphaAt(low, p.x(), p.y()), 128, 1);
    }
    EXPECT_EQ(alphaAt(peak, 50, 30), 0);
    EXPECT_EQ(alphaAt(peak, 5, 30), 0);
}

TEST(CardBordersTest, MarqueeLightsAStretchAroundTheHead)
{
    // 100 × 50: perimeter 300, 150 segments of 2 points, the head a quarter lap on (75).
    const MarqueeBorder border{yellow, 2, 4.0, 0.1};
    const auto segments = border.segments(100, 50, 1001.0);
    // lit 30 (alpha 0.8 within 15 of the head), fade 12 on each side.
    ASSERT_FALSE(segments.empty());
    double minX = 1e9, maxX = -1e9;
    for (const auto& segment : segments) {
        EXPECT_GT(segment.alpha, 0);
        EXPECT_LE(segment.alpha, 0.8);
        if (segment.line.x1() < 99) {
            EXPECT_DOUBLE_EQ(segment.line.y1(), 1); // on the top edge, inset half the line
        }
        minX = std::min(minX, segment.line.x1());
        maxX = std::max(maxX, segment.line.x2());
    }
    EXPECT_GE(minX, 75 - 15 - 12 - 2);
    EXPECT_LE(maxX, 75 + 15 + 12 + 2);
    EXPECT_EQ(segments.size(), 27u); // centres within 15 + 12 of the head

    const QImage image = render(border, {104, 54}, 2, 1001.0);
    EXPECT_GE(alphaAt(image, 2 + 75, 3), qRound(0.8 * 255)); // the head, lit (caps overlap)
    EXPECT_EQ(alphaAt(image, 2 + 20, 2), qRound(0.2 * 255)); // the dim outline elsewhere
}

TEST(CardBordersTest, MarqueeEdgeCases)
{
    // Range 0: lit and fade are 0, only the dim outline shows.
    EXPECT_TRUE((MarqueeBorder{yellow, 2, 1, 0}.segments(100, 50, 1000.3).empty()));
    const QImage dim = render(MarqueeBorder{yellow, 2, 1, 0}, {104, 54}, 2, 1000.3);
    EXPECT_EQ(alphaAt(dim, 50, 2), qRound(0.2 * 255));
    EXPECT_EQ(alphaAt(dim, 50, 27), 0);

    // A perimeter under 2 points has no segment.
    EXPECT_TRUE((MarqueeBorder{yellow, 0.1, 1, 0.5}.segments(0.4, 0.4, 1000.3).empty()));

    // With the head near 0 the stretch wraps: the end of the perimeter (the left edge going up)
    // lights too.
    const auto wrapped = MarqueeBorder{yellow, 2, 10, 0.1}.segments(100, 50, 1000.0 + 0.001);
    bool start = false, end = false;
    for (const auto& segment : wrapped) {
        start |= segment.line.y1() == 1 && segment.line.x1() < 20;
        end |= segment.line.x1() == 1 && segment.line.y1() < 20;
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(end);
}

TEST(CardBordersTest, DotsTravelRoundTheCard)
{
    EXPECT_TRUE((DotsMarqueeBorder{yellow, 2, 1, 0.1, 0}.dots(100, 50, 1000).empty()));

    struct Row {
        double lineWidth;
        double range;
        double side;
    } rows[] = {
        {2, 0, 2.4}, // 1.2 × line width at range 0
        {2, 0.2, 4}, // 20 × range between the two
        {2, 0.5, 5}, // 2.5 × line width at large ranges
        {4, 1e9, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        EXPECT_DOUBLE_EQ(
            (DotsMarqueeBorder{yellow, row.lineWidth, 1, row.range, 4}.dotSide(100, 50)), row.side);
    }

    // Four dots a quarter of the perimeter (75) apart, moved on by the lap fraction.
    const auto dots = DotsMarqueeBorder{yellow, 2, 4, 0, 4}.dots(100, 50, 1001.0);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_EQ(dots[0].center(), perimeterPoint(75, 100, 50, 1.2));
    EXPECT_EQ(dots[1].center(), perimeterPoint(150, 100, 50, 1.2));
    EXPECT_EQ(dots[0].size(), QSizeF(2.4, 2.4));

    const QImage image = render(DotsMarqueeBorder{yellow, 4, 4, 0.5, 4}, {100, 50}, 0, 1000.0);
    // The first dot, 10 wide, centred at (0, 5): the walk insets the top edge's y only.
    EXPECT_EQ(alphaAt(image, 2, 2), 255);
    EXPECT_EQ(alphaAt(image, 3, 8), 255);
    EXPECT_EQ(alphaAt(image, 8, 8), 0);
    EXPECT_EQ(alphaAt(image, 50, 2), 0);
}

TEST(CardBordersTest, HostileSettingsDrawFiniteGeometry)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (double duration : {0.0, -1.0, 1e-300, nan, inf}) {
        for (double count : {-5.0, 0.0, std::ldexp(1.0, 40), nan}) {
            for (double width : {0.0, 1e6, -3.0, nan}) {
                SCOPED_TRACE(testing::Message() << duration << " " << count << " " << width);
                const MarqueeBorder marquee{yellow, width, duration, count};
                for (const auto& segment : marquee.segments(300, 80, 1.7e9)) {
                    EXPECT_TRUE(std::isfinite(segment.line.x1() + segment.line.y1() +
                                              segment.line.x2() + segment.line.y2()));
                    EXPECT_TRUE(std::isfinite(segment.alpha));
                }
                const DotsMarqueeBorder dots{yellow, width, duration, 0.1, count};
                const auto placed = dots.dots(300, 80, 1.7e9);
                EXPECT_LE(placed.size(), 1000u);
                for (const QRectF& dot : placed) {
                    EXPECT_TRUE(std::isfinite(dot.x() + dot.y() + dot.width()));
                    EXPECT_LE(dot.width(), 80.0 * 2.5 / 2);
                }
                EXPECT_TRUE(
                    std::isfinite((BlinkingBorder{yellow, width, duration}.opacity(1.7e9))));
                // Drawing them all stays inside the canvas's memory.
                for (const CardBorder& border :
                     {CardBorder(marquee), CardBorder(dots),
                      CardBorder(BlinkingBorder{yellow, width, duration})})
                    render(border, {60, 40}, 1, 1.7e9);
            }
        }
    }
}

TEST(CardBordersTest, StripesCoverTheInsetArea)
{
    const QColor white(255, 255, 255, 122);
    const DiagonalStripePattern pattern{white, 1.5, 10, 2};
    const QRectF bounds(0, 0, 100, 40);
    const auto stripes = pattern.stripes(bounds);
    ASSERT_EQ(stripes.size(), std::size_t((96 + 36) / 10 + 3));
    EXPECT_EQ(stripes.front().p1(), QPointF(2 - 10 - 36, 38)); // rising to the upper right
    EXPECT_EQ(stripes.front().p2(), QPointF(2 - 10, 2));

    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    pattern.paint(painter, bounds);
    painter.end();
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(alphaAt(image, x, 0), 0);
        EXPECT_EQ(alphaAt(image, x, 1), 0);
        EXPECT_EQ(alphaAt(image, x, 39), 0);
    }
    int lit = 0;
    for (int x = 2; x < 98; ++x)
        lit += alphaAt(image, x, 20) > 0;
    EXPECT_GT(lit, 10);

    // An inset of half the height or more, or a spacing of 0, draws nothing.
    EXPECT_TRUE((DiagonalStripePattern{white, 1.5, 10, 20}.stripes(bounds).empty()));
    EXPECT_TRUE((DiagonalStripePattern{white, 1.5, 0, 2}.stripes(bounds).empty()));
    EXPECT_TRUE((DiagonalStripePattern{white, 1.5, -4, 2}.stripes(bounds).empty()));
}

TEST(CardBordersTest, FadeIconWedgeAndOutline)
{
    const QPainterPath wedge = fadeWedge(QRectF(0, 0, 20, 20));
    EXPECT_TRUE(wedge.contains(QPointF(2, 15)));  // below the diagonal
    EXPECT_FALSE(wedge.contains(QPointF(15, 2))); // above it

    FadeCueIcon icon;
    icon.setSide(10);
    EXPECT_DOUBLE_EQ(icon.outlineWidth(), 1); // 0.8 raised to 1
    icon.setSide(50);
    EXPECT_DOUBLE_EQ(icon.outlineWidth(), 4);
    EXPECT_EQ(icon.size(), QSize(50, 50));
    EXPECT_EQ(icon.accessibleName(), "Fade");
}

TEST(CardBordersTest, SettingsChooseTheOutline)
{
    EXPECT_TRUE(std::holds_alternative<StillBorder>(
        cardBorder(false, BlinkingMode::dots, yellow, 2, 1, 0.1, 8)));
    EXPECT_TRUE(std::holds_alternative<BlinkingBorder>(
        cardBorder(true, BlinkingMode::normal, yellow, 2, 1, 0.1, 8)));
    EXPECT_TRUE(std::holds_alternative<MarqueeBorder>(
        cardBorder(true, BlinkingMode::marquee, yellow, 2, 1, 0.1, 8)));
    EXPECT_EQ(cardBorder(true, BlinkingMode::dots, yellow, 3, 2, 0.2, 12),
              CardBorder(DotsMarqueeBorder{yellow, 3, 2, 0.2, 12}));
}

// A frame repaints only what the old and the new time draw: every pixel that differs between
// the two lies there, and for a moving outline that is a small part of the card.
TEST(CardBordersTest, FramesRepaintOnlyWhatMoves)
{
    struct Row {
        const char* name;
        CardBorder border;
        double largestShare; // of the canvas
    } rows[] = {
        {"still", StillBorder{yellow, 3.5}, 0},
        {"blinking", BlinkingBorder{yellow, 3.5, 0.7}, 0.2},
        {"blinking wider than the card", BlinkingBorder{yellow, 1e6, 0.7}, 1},
        {"marquee", MarqueeBorder{yellow, 4.5, 3, 0.1}, 0.2},
        {"marquee lit half round", MarqueeBorder{yellow, 6, 2, 0.5}, 0.5},
        {"dots", DotsMarqueeBorder{yellow, 3.3, 2, 0.2, 8}, 0.1},
        {"many dots", DotsMarqueeBorder{yellow, 2, 2, 0.2, 600}, 0.3},
        {"no dots", DotsMarqueeBorder{yellow, 2, 2, 0.2, 0}, 0},
    };
    const QSize canvas(240, 90);
    const double margin = 2.5; // the card and the outlines off the pixel grid
    const QRectF card =
        QRectF(QPointF(0, 0), QSizeF(canvas)).adjusted(margin, margin, -margin, -margin);
    const std::pair<double, double> frames[] = {
        {1000.0, 1000.0 + 1.0 / 30}, {1000.0, 1000.9}, {1000.98, 1001.02}, {1.7e9, 1.7e9 + 0.5}};
    for (const Row& row : rows) {
        for (const auto& [before, after] : frames) {
            SCOPED_TRACE(testing::Message() << row.name << " " << before << " -> " << after);
            const QRegion repainted =
                changingRegion(row.border, card, before) + changingRegion(row.border, card, after);
            const QImage old = render(row.border, canvas, margin, before);
            const QImage now = render(row.border, canvas, margin, after);
            int missed = 0;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    missed += old.pixel(x, y) != now.pixel(x, y) && !repainted.contains({x, y});
            EXPECT_EQ(missed, 0);
            long area = 0;
            for (const QRect& rect : repainted.intersected(QRect(QPoint(0, 0), canvas)))
                area += long(rect.width()) * rect.height();
            EXPECT_LE(double(area), row.largestShare * canvas.width() * canvas.height());
        }
    }
}

// The marquee fills each lit segment's stroked outline, kept from frame to frame: what it draws
// is what stroking the segments draws, and a kept outline never outlives its card size or width.
TEST(CardBordersTest, KeptMarqueeOutlinesDrawWhatStrokesDraw)
{
    const auto strokedMarquee = [](const MarqueeBorder& marquee, QSize size, double margin,
                                   double seconds) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QRectF card =
            QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin);
        StillBorder{QColor(255, 204, 0, 51), marquee.lineWidth}.paint(painter, card);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(card.topLeft());
        for (const auto& segment : marquee.segments(card.width(), card.height(), seconds)) {
            QColor color = marquee.color;
            color.setAlphaF(float(segment.alpha));
            QPen pen(color, marquee.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.drawLine(segment.line);
        }
        return image;
    };
    const auto kept = [](const MarqueeBorder& marquee, MarqueeBorder::Outlines& outlines,
                         QSize size, double margin, double seconds) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintCardBorder(
            painter, marquee,
            QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin), seconds,
            &outlines);
        return image;
    };

    struct Row {
        MarqueeBorder marquee;
        QSize size;
        double margin;
    } rows[] = {
        {{yellow, 2, 3, 0.1}, {240, 90}, 1},
        {{yellow, 4.5, 2, 0.3}, {301, 77}, 2.25},
        {{yellow, 9, 5, 0.5}, {200, 120}, 4.5},
    };
    for (const Row& row : rows) {
        MarqueeBorder::Outlines outlines;
        kept(row.marquee, outlines, {150, 60}, 1, 1000.2); // another size first
        for (double seconds : {1000.0, 1000.4, 1001.37}) {
            SCOPED_TRACE(testing::Message() << row.marquee.lineWidth << " at " << seconds);
            const QImage stroked = strokedMarquee(row.marquee, row.size, row.margin, seconds);
            const QImage filled = kept(row.marquee, outlines, row.size, row.margin, seconds);
            const QImage unkept = render(row.marquee, row.size, row.margin, seconds);
            int lit = 0;
            int fromStroke = 0;
            int fromUnkept = 0;
            for (int y = 0; y < row.size.height(); ++y) {
                for (int x = 0; x < row.size.width(); ++x) {
                    const QRgb a = filled.pixel(x, y);
                    lit += qAlpha(a) > 0;
                    for (auto [other, largest] : {std::pair{stroked.pixel(x, y), &fromStroke},
                                                  std::pair{unkept.pixel(x, y), &fromUnkept}})
                        *largest = std::max({*largest, std::abs(qAlpha(a) - qAlpha(other)),
                                             std::abs(qRed(a) - qRed(other)),
                                             std::abs(qGreen(a) - qGreen(other))});
                }
            }
            EXPECT_GT(lit, 100);
            // Edge pixels may differ by a tenth: the painter flattens its own stroke's caps
            // a little differently.
            EXPECT_LE(fromStroke, 24);
            // Kept pixels blend at the segment's opacity: a few rounding steps apart where
            // several segments overlap, never a pixel out of place.
            EXPECT_LE(fromUnkept, 10);
        }
    }
}

// The marquee visits only the segments near its head: it finds exactly those a walk round the
// whole perimeter finds, where the lit stretch wraps past the start too.
TEST(CardBordersTest, MarqueeFindsTheSegmentsAWholeWalkFinds)
{
    const auto walkedSegments = [](const MarqueeBorder& marquee, double w, double h,
                                   double seconds) {
        std::vector<MarqueeBorder::Segment> lit;
        const double perimeter = 2 * (w + h);
        const double litLength = std::clamp(marquee.highlightRange, 0.0, 1.0) * perimeter;
        const double fade = std::min(0.15 * perimeter, 0.4 * litLength);
        const double period = std::max(marquee.duration, 0.05);
        const double lap = std::fmod(seconds, period) / period;
        const double head = (lap - std::trunc(lap)) * perimeter;
        const int n = int(std::trunc(perimeter / 2));
        const double seg = perimeter / n;
        const double inset = std::min(marquee.lineWidth, std::min(w, h) / 2) / 2;
        for (int i = 0; i < n; ++i) {
            double dist = std::abs((i + 0.5) * seg - head);
            if (dist > perimeter / 2)
                dist = perimeter - dist;
            double alpha = 0.8;
            if (dist >= litLength / 2 + fade || litLength <= 0)
                continue;
            if (dist >= litLength / 2)
                alpha = 0.8 * (1 - (dist - litLength / 2) / fade);
            lit.push_back({QLineF(perimeterPoint(i * seg, w, h, inset),
                                  perimeterPoint((i + 1) * seg, w, h, inset)),
                           alpha, i});
        }
        return lit;
    };
    const QSizeF sizes[] = {{300, 80}, {1264.5, 231.25}, {3, 1}};
    for (double range : {0.01, 0.1, 0.35, 0.5, 0.9, 1.0}) {
        for (const QSizeF& size : sizes) {
            for (double seconds : {1000.0, 1000.001, 1000.5, 1000.999, 1001.7, 1.7e9 + 0.123}) {
                SCOPED_TRACE(testing::Message()
                             << range << " " << size.width() << " at " << seconds);
                const MarqueeBorder marquee{yellow, 3, 2, range};
                const auto found = marquee.segments(size.width(), size.height(), seconds);
                const auto walked = walkedSegments(marquee, size.width(), size.height(), seconds);
                ASSERT_EQ(found.size(), walked.size());
                for (std::size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(found[i].index, walked[i].index);
                    EXPECT_EQ(found[i].line, walked[i].line);
                    EXPECT_DOUBLE_EQ(found[i].alpha, walked[i].alpha);
                }
            }
        }
    }
}

// A card's duration, drawn in the name's large font, stays out of what a moving outline repaints
// each frame, keeps its line in the card's middle and stays a line high.
TEST(CardBordersTest, CardDurationSitsClearOfTheMovingOutline)
{
    test::ManualScheduler scheduler;
    for (double lineWidth : {2.0, 4.0, 40.0}) {
        SCOPED_TRACE(lineWidth);
        CueCardView card(scheduler);
        CueCardView::Content content;
        content.name = QStringLiteral("Storm");
        content.durationLabel = QStringLiteral("3:00.0");
        content.font.setPixelSize(70);
        content.border = DotsMarqueeBorder{yellow, lineWidth, 2, 0.5, 40};
        card.setContent(content);
        card.resize(900, card.sizeHint().height());
        card.show(); // the resize reaches a shown card

        const QRect duration = card.durationLabel()->geometry();
        const QRectF cardRect = card.cardRect();
        EXPECT_NEAR(duration.top() + duration.height() / 2.0, cardRect.center().y(), 1.0);
        EXPECT_GE(duration.height(), QFontMetrics(content.font).height());
        if (lineWidth > 4)
            continue; // dots wider than the name's padding may reach it
        for (int frame = 0; frame < 60; ++frame) {
            const double seconds = 1000 + frame / 30.0;
            EXPECT_FALSE(changingRegion(content.border, cardRect, seconds).intersects(duration))
                << "frame " << frame;
        }
    }
}
