#include "cueviews/TrailingBadgeLayout.h"

#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;
using Options = TrailingBadgeLayout::Options;

namespace {

constexpr double unboundedWidth = std::numeric_limits<double>::infinity();

std::vector<QSizeF> badges(int count, double side = 20)
{
    return std::vector<QSizeF>(std::size_t(count), QSizeF(side, side));
}

// A widget that asks for a fixed size, as a badge does.
class Box : public QWidget {
public:
    explicit Box(QSize size)
        : m_size(size)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(TrailingBadgeLayout, SizesAsTheFlowNeeds)
{
    const Options fill{4, 2, false, false};
    const Options fit{4, 2, false, true};
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        std::optional<double> proposed;
        QSizeF filling; // fitsContent false
        QSizeF fitting; // fitsContent true
    } rows[] = {
        {"no items", {}, 100, {100, 0}, {0, 0}},
        {"no items, no width", {}, std::nullopt, {0, 0}, {0, 0}},
        {"no items, infinite width", {}, unboundedWidth, {0, 0}, {0, 0}},
        {"no width: one line", badges(5), std::nullopt, {116, 20}, {116, 20}},
        {"infinite width: one line", badges(5), unboundedWidth, {116, 20}, {116, 20}},
        {"width 0: a line each", badges(3), 0, {0, 64}, {0, 64}},
        {"three fit in 68", badges(3), 68, {68, 20}, {68, 20}},
        {"the third wraps at 67", badges(3), 67, {67, 42}, {44, 42}},
        {"a wide offer", badges(2), 200, {200, 20}, {44, 20}},
        {"lines keep their heights", {{20, 10}, {20, 30}, {20, 16}}, 44, {44, 48}, {44, 48}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrailingBadgeLayout::sizeThatFits(row.sizes, row.proposed, fill), row.filling);
        EXPECT_EQ(TrailingBadgeLayout::sizeThatFits(row.sizes, row.proposed, fit), row.fitting);
    }
}

TEST(TrailingBadgeLayout, PlacesLinesFromTheTopFlushRightOrCentred)
{
    const auto xs = [](const std::vector<QRectF>& frames) {
        std::vector<double> left;
        for (const QRectF& f : frames)
            left.push_back(f.x());
        return left;
    };
    const auto ys = [](const std::vector<QRectF>& frames) {
        std::vector<double> top;
        for (const QRectF& f : frames)
            top.push_back(f.y());
        return top;
    };
    const Options right{4, 2, false, false};
    const Options centred{4, 2, true, false};

    // Flush right in a wider area; bounds taller than needed leave the rest empty below.
    auto frames = TrailingBadgeLayout::place(badges(3), QRectF(10, 5, 100, 500), right);
    EXPECT_EQ(xs(frames), (std::vector<double>{42, 66, 90}));
    EXPECT_EQ(ys(frames), (std::vector<double>{5, 5, 5}));

    // Wrapping at 67: the third opens a second line one line plus lineSpacing lower.
    frames = TrailingBadgeLayout::place(badges(3), QRectF(0, 0, 67, 42), right);
    EXPECT_EQ(xs(frames), (std::vector<double>{23, 47, 47}));
    EXPECT_EQ(ys(frames), (std::vector<double>{0, 0, 22}));
    frames = TrailingBadgeLayout::place(badges(3), QRectF(0, 0, 67, 42), centred);
    EXPECT_EQ(xs(frames), (std::vector<double>{11.5, 35.5, 23.5}));

    // Placing breaks again at the bounds' width: wider bounds hold more on a line.
    frames = TrailingBadgeLayout::place(badges(3), QRectF(0, 0, 68, 20), right);
    EXPECT_EQ(ys(frames), (std::vector<double>{0, 0, 0}));

    // An item wider than the bounds sits alone and overhangs: left when flush right, both
    // sides equally when centred; the item after it starts a new line.
    const std::vector<QSizeF> wide{{20, 20}, {80, 20}, {20, 20}};
    frames = TrailingBadgeLayout::place(wide, QRectF(0, 0, 50, 100), right);
    EXPECT_EQ(xs(frames), (std::vector<double>{30, -30, 30}));
    EXPECT_EQ(ys(frames), (std::vector<double>{0, 22, 44}));
    frames = TrailingBadgeLayout::place(wide, QRectF(0, 0, 50, 100), centred);
    EXPECT_EQ(frames[1].x(), -15);
    EXPECT_EQ(frames[1].right(), 65);

    // Mixed heights are centred on their line.
    frames = TrailingBadgeLayout::place({{20, 10}, {20, 30}}, QRectF(0, 0, 44, 30), right);
    EXPECT_EQ(ys(frames), (std::vector<double>{10, 0}));

    EXPECT_TRUE(TrailingBadgeLayout::place({}, QRectF(0, 0, 50, 50), right).empty());
}

// In a window: the layout reports its height for the width it gets, so a label below the
// badges moves down when they wrap and nothing overlaps.
TEST(TrailingBadgeLayout, ALabelBelowMovesDownWhenTheBadgesWrap)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QWidget;
    auto* flow = new TrailingBadgeLayout({4, 2, false, false}, row);
    QList<QWidget*> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes.append(new Box(QSize(20, 20)));
        flow->addWidget(boxes.back());
    }
    auto* label = new QLabel("Cue name");
    column->addWidget(row);
    column->addWidget(label);
    column->addStretch();
    window.resize(68, 200);
    window.show();
    column->activate();
    EXPECT_EQ(label->y(), 20);
    EXPECT_EQ(boxes[2]->geometry(), QRect(48, 0, 20, 20));
    EXPECT_FALSE(test::saveScreenshot(window, "one-line").isEmpty());

    window.resize(67, 200);
    column->activate();
    EXPECT_EQ(label->y(), 42); // one line plus lineSpacing further down
    EXPECT_EQ(boxes[0]->geometry(), QRect(23, 0, 20, 20));
    EXPECT_EQ(boxes[2]->geometry(), QRect(47, 22, 20, 20));
    for (QWidget* box : boxes)
        EXPECT_FALSE(box->geometry().translated(row->pos()).intersects(label->geometry()));

    // A hidden badge takes no place.
    boxes[1]->hide();
    QCoreApplication::processEvents(); // the layout request of the hide
    column->activate();
    EXPECT_EQ(label->y(), 20);

    TrailingBadgeLayout empty({4, 2, false, true});
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    EXPECT_EQ(empty.heightForWidth(100), 0);
    EXPECT_TRUE(empty.hasHeightForWidth());
}
