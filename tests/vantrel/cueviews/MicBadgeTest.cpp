#include "cueviews/MicBadge.h"

#include "shared/Colors.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace {

constexpr int margin = 2; // background around the face, so its edges show

MicBadgeFace face(qint64 number, bool lit, double size, QColor color = Qt::yellow)
{
    MicBadgeFace f;
    f.number = number;
    f.lit = lit;
    f.size = size;
    f.color = color;
    return f;
}

// The face drawn at (2, 2) points on black, at a device pixel ratio.
QImage render(const MicBadgeFace& f, double ratio = 1)
{
    const QSizeF size = f.faceSize();
    QImage image(int(std::ceil((size.width() + 2 * margin) * ratio)),
                 int(std::ceil((size.height() + 2 * margin) * ratio)), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    f.paint(painter, QRectF(QPointF(margin, margin), size));
    return image;
}

int grey(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

} // namespace

TEST(MicBadge, MeasuresFollowTheSide)
{
    const struct {
        double size;
        double side, border, padding;
    } rows[] = {
        {10, 16, 1, 0.64}, // raised to 16; 0.8 is raised to 1
        {16, 16, 1, 0.64},
        {40, 40, 2, 1.6},
        {std::numeric_limits<double>::quiet_NaN(), 16, 1, 0.64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const MicBadgeFace f = face(1, true, row.size);
        EXPECT_DOUBLE_EQ(f.side(), row.side);
        EXPECT_DOUBLE_EQ(f.borderWidth(), row.border);
        EXPECT_DOUBLE_EQ(f.padding(), row.padding);
        EXPECT_DOUBLE_EQ(f.fontSize(), 0.82 * row.side);
        EXPECT_NEAR(f.faceSize().width(), 1.08 * row.side, 1e-9);
        EXPECT_DOUBLE_EQ(f.faceSize().height(), row.side);
    }
    EXPECT_EQ(render(face(7, true, 10)), render(face(7, true, 16)));
}

// Unlit faces: border (white 0.4) and fill (white 0.08) differ, so the border's pixels show.
TEST(MicBadge, DrawsItsEdgesAtTheComputedPixels)
{
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto px = [ratio](double points) { return int(std::floor(points * ratio)); };

        // Size 10 draws the 16-point face: 16 high, 17.28 wide, a 1-point border.
        const QImage small = render(face(7, false, 10), ratio);
        const int midY = px(margin + 8);
        const int border = grey(small, px(margin), midY);
        const int fill = grey(small, px(margin + 1.5), px(margin + 1.5));
        EXPECT_GT(border, fill + 40);
        EXPECT_EQ(grey(small, px(margin) - 1, midY), 0);                     // left of the face
        EXPECT_EQ(grey(small, px(margin + 1) - 1, midY), border);            // last border pixel
        EXPECT_EQ(grey(small, px(margin + 8), px(margin)), border);          // top edge
        EXPECT_EQ(grey(small, px(margin + 8), px(margin + 16) - 1), border); // bottom edge
        EXPECT_EQ(grey(small, px(margin + 8), px(margin + 16)), 0);          // 16 high, no more
        const int partial = grey(small, px(margin + 17.28), midY); // the right edge's pixel
        EXPECT_GT(partial, 0);
        EXPECT_LT(partial, border);
        EXPECT_EQ(grey(small, px(margin + 17.28) + 1, midY), 0);

        // Size 40: a 2-point border; the face is 43.2 wide.
        const QImage large = render(face(7, false, 40), ratio);
        const int largeMid = px(margin + 20);
        const int largeBorder = grey(large, px(margin), largeMid);
        EXPECT_EQ(grey(large, px(margin + 2) - 1, largeMid), largeBorder);
        EXPECT_LT(grey(large, px(margin + 2), largeMid), largeBorder);
        EXPECT_EQ(grey(large, px(margin + 43.2) + 1, largeMid), 0);
        EXPECT_GT(grey(large, px(margin + 43.2) - 1, largeMid), 0);
    }
}

TEST(MicBadge, DigitInkContrastsWithTheColour)
{
    const struct {
        const char* name;
        QColor color;
        bool darkDigits;
    } rows[] = {
        {"yellow", QColor::fromRgbF(1, 1, 0), true},
        {"red", QColor::fromRgbF(1, 0, 0), false},
        {"green", QColor::fromRgbF(0, 1, 0), false},
        {"blue", QColor::fromRgbF(0, 0, 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MicBadgeFace f = face(8, true, 40, row.color);
        EXPECT_EQ(f.textColor(), row.darkDigits ? QColor(Qt::black) : QColor(Qt::white));
        // The centre of an 8 is ink; the corner inside the border is the colour.
        const QImage image = render(f);
        int darkest = 255; // the lowest top channel: black ink
        int brightest = 0; // the highest bottom channel: white ink
        for (int y = margin + 8; y < margin + 32; ++y)
            for (int x = margin + 12; x < margin + 32; ++x) {
                const QColor c = image.pixelColor(x, y);
                darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
                brightest = std::max(brightest, std::min({c.red(), c.green(), c.blue()}));
            }
        if (row.darkDigits)
            EXPECT_LT(darkest, 40);
        else
            EXPECT_GT(brightest, 215);
        EXPECT_EQ(image.pixelColor(margin + 4, margin + 4), row.color.toRgb());
    }
}

TEST(MicBadge, UnlitIgnoresTheColourAndUnknownFontsFallBack)
{
    EXPECT_EQ(render(face(3, false, 28, Qt::red)), render(face(3, false, 28, Qt::blue)));
    EXPECT_EQ(face(3, false, 28, Qt::red).textColor(), QColor::fromRgbF(1, 1, 1, 0.75f));

    MicBadgeFace unknown = face(3, true, 28);
    unknown.fontName = QString("NoSuchFace-Regular");
    EXPECT_EQ(render(unknown), render(face(3, true, 28)));
}

TEST(MicBadge, LongNumbersWidenTheFaceAndKeepItsHeight)
{
    MicBadgeFace three = face(888, true, 28);
    three.numberScale = 0.82;
    EXPECT_GT(three.faceSize().width(), 1.08 * 28 + 1);
    EXPECT_DOUBLE_EQ(three.faceSize().height(), 28);
    // The line spacing of a tall face (the CJK faces reach 1.45 em) never counts.
    three.numberScale = 1.0;
    EXPECT_DOUBLE_EQ(three.faceSize().height(), 28);

    EXPECT_EQ(face(0, true, 16).text(), "0");
    EXPECT_EQ(face(-12, true, 16).text(), "-12");
    EXPECT_EQ(face(1234567, true, 16).text(), "1234567"); // no grouping
}

TEST(MicBadge, ClicksRunTheActionOnlyWhenThereIsOne)
{
    int runs = 0;
    MicBadge badge(face(4, true, 40), [&] { ++runs; });
    badge.resize(badge.sizeHint());
    EXPECT_EQ(badge.sizeHint(), QSize(44, 40)); // 43.2 × 40 in whole pixels
    EXPECT_EQ(badge.toolTip(), "话筒 4");
    EXPECT_EQ(badge.focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(&badge, Qt::LeftButton, {}, QPoint(0, 20)); // on the left padding
    EXPECT_EQ(runs, 1);
    QTest::mouseClick(&badge, Qt::LeftButton, {}, QPoint(43, 39)); // the far corner
    EXPECT_EQ(runs, 2);

    badge.setAction(nullptr);
    EXPECT_FALSE(badge.isClickable());
    QTest::mouseClick(&badge, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(badge.toolTip(), "话筒 4"); // still says which mic

    badge.setFace(face(-3, false, 40));
    EXPECT_EQ(badge.toolTip(), "话筒 -3");
}

TEST(MicBadge, TabNeverFocusesIt)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(new MicBadge(face(1, true, 28), [] {}));
    layout->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
}

TEST(MicBadge, Gallery)
{
    QWidget gallery;
    gallery.setStyleSheet("background: black");
    auto* layout = new QHBoxLayout(&gallery);
    struct Shown {
        MicBadgeFace face;
        MicBadge* badge = nullptr;
    };
    std::vector<Shown> shown;
    for (const QColor& color : {QColor(Qt::yellow), QColor(Qt::red), QColor(Qt::green),
                                QColor(Qt::blue)})
        shown.push_back({face(8, true, 28, color)});
    shown.push_back({face(12, false, 28)});
    shown.push_back({face(128, true, 40)});
    shown.push_back({face(3, true, 10)});
    for (Shown& s : shown) {
        s.badge = new MicBadge(s.face, nullptr);
        layout->addWidget(s.badge);
    }
    gallery.resize(gallery.sizeHint());
    EXPECT_FALSE(test::saveScreenshot(gallery, "states").isEmpty());

    // Each badge shows its own face, whole, where the layout put it: its colour just inside the
    // border (a grey fill when unlit), black just outside, and the digits' ink at its centre.
    const QImage image = gallery.grab().toImage();
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.face.text().toStdString());
        const QRect r = s.badge->geometry();
        EXPECT_EQ(r.size(), s.badge->sizeHint());
        const QSizeF size = s.face.faceSize();
        const QPointF origin(r.left() + (r.width() - size.width()) / 2,
                             r.top() + (r.height() - size.height()) / 2);
        const int inside = int(std::ceil(s.face.borderWidth())) + 1;
        const int midY = int(origin.y() + size.height() / 2);
        const QPoint left(int(std::ceil(origin.x())) + inside, midY);
        const QColor fill = image.pixelColor(left);
        if (s.face.lit)
            EXPECT_EQ(fill, s.face.color.toRgb());
        else
            EXPECT_EQ(fill.rgb(),
                      render(s.face).pixel(margin + inside, margin + int(size.height() / 2)));
        EXPECT_EQ(image.pixelColor(int(origin.x()) - 2, midY), QColor(Qt::black));
        // The digits: somewhere on the middle line the ink differs from the fill.
        bool ink = false;
        for (int x = int(origin.x() + size.width() * 0.3); x < int(origin.x() + size.width() * 0.7);
             ++x)
            ink = ink || image.pixelColor(x, midY) != fill;
        EXPECT_TRUE(ink);
    }
}
