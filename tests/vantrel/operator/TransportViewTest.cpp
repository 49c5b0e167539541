/*
 * Checks a transport panel from its arithmetic up to the finished window. Free functions that
 * compute the button rectangles, the label sizes and the enabled state are tested on plain numbers
 * first, without a widget. The fixture then shows a real view on a connected model, clicks its
 * buttons and reads back the addresses that were sent. Button positions in view.buttons() are
 * fixed, and the tests rely on them: play, pause, stop, first, previous, next.
 */
#include "operator/TransportView.h"
#include "operator/TransportButton.h"
#include "operator/TransportButtons.h"
#include "operator/TransportLayout.h"

#include "ui/AuxiliaryWindow.h"
#include "ui/PinButton.h"

#include "support/ReadyLinkFixture.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The tolerance covers expected values rounded to two decimals, such as 121.33 for a third of 364.
void expectSize(const QRectF& rect, double width, double height)
{
    EXPECT_NEAR(rect.width(), width, 0.01);
    EXPECT_NEAR(rect.height(), height, 0.01);
}

TEST(TransportLayoutTest, SplitsTheAreaIntoTwoColumnsOfButtons)
{
    // The numbers follow from taking the gaps off first. Across, 520 - 8 = 512 splits into 66 and
    // 34 percent, 337.92 and 174.08. Down the left, 380 - 8 = 372 splits into 60 and 40 percent,
    // 223.2 and 148.8. Pause and stop share the left width, (337.92 - 8) / 2 = 164.96, and the
    // right column has two gaps, (380 - 16) / 3 = 121.33.
    const TransportLayout opening = transportLayout(QSizeF(520, 380), 8);
    expectSize(opening.play, 337.92, 223.2);
    expectSize(opening.pause, 164.96, 148.8);
    expectSize(opening.stop, 164.96, 148.8);
    for (const QRectF& right : {opening.first, opening.previous, opening.next})
        expectSize(right, 174.08, 121.33);

    // Neighbours are one gap apart; the right column fills the whole height.
    EXPECT_DOUBLE_EQ(opening.play.topLeft().y(), 0);
    EXPECT_NEAR(opening.pause.top(), 223.2 + 8, 0.01);
    EXPECT_NEAR(opening.stop.left(), 164.96 + 8, 0.01);
    EXPECT_NEAR(opening.stop.right(), 337.92, 0.01);
    EXPECT_NEAR(opening.first.left(), 337.92 + 8, 0.01);
    EXPECT_NEAR(opening.first.right(), 520, 0.01);
    EXPECT_NEAR(opening.previous.top(), opening.first.bottom() + 8, 0.01);
    EXPECT_NEAR(opening.next.bottom(), 380, 0.01);
    EXPECT_NEAR(opening.pause.bottom(), 380, 0.01);

    const TransportLayout smallest = transportLayout(QSizeF(420, 260), 8);
    expectSize(smallest.play, 271.92, 151.2);
    for (const QRectF& right : {smallest.first, smallest.previous, smallest.next})
        expectSize(right, 140.08, 81.33);

    // Smaller than its gaps: empty rectangles, never negative ones.
    const TransportLayout tiny = transportLayout(QSizeF(4, 4), 8);
    // Here 4 - 8 would give -4, so the sizes have to be held at zero.
    for (const QRectF& rect : {tiny.play, tiny.pause, tiny.stop, tiny.first, tiny.next})
        EXPECT_TRUE(rect.width() >= 0 && rect.height() >= 0);
}

TEST(TransportLayoutTest, SizesTheLabelFromTheShorterSide)
{
    // The shorter side is 223.2, and the sizes are fixed shares of it: 0.36 for the symbol gives
    // 80.35, 0.18 for the title 40.18 and 0.05 for the spacing 11.16. For the button of 200 by 60
    // below, the last two would be 10.8 and 3, so their minimums of 14 and 4 apply.
    const TransportLabelMetrics play = transportLabelMetrics(QSizeF(337.92, 223.2), "PLAY");
    EXPECT_NEAR(play.symbolPoints, 80.35, 0.01);
    EXPECT_NEAR(play.titlePoints, 40.18, 0.01);
    EXPECT_NEAR(play.spacing, 11.16, 0.01);

    // Small buttons keep a 14-point title and 4 points between symbol and title.
    const TransportLabelMetrics small = transportLabelMetrics(QSizeF(200, 60), "PLAY");
    EXPECT_NEAR(small.titlePoints, 14, 1e-9);
    EXPECT_NEAR(small.symbolPoints, 21.6, 1e-9);
    EXPECT_NEAR(small.spacing, 4, 1e-9);
    const QFont unshrunk = small.titleFont;

    // A title wider than its button shrinks, but never below 0.6 of its size.
    const TransportLabelMetrics narrow = transportLabelMetrics(QSizeF(30, 60), "PAUSE");
    // Both buttons start from the 14-point minimum, so the font of the wide one serves as the
    // unshrunk size. PAUSE does not fit into 30 even at 0.6, so the shrinking stops exactly there.
    EXPECT_LT(narrow.titleFont.pointSizeF(), unshrunk.pointSizeF());
    EXPECT_NEAR(narrow.titleFont.pointSizeF(), 0.6 * unshrunk.pointSizeF(), 0.01);
}

TEST(TransportRulesTest, EnablesTheButtonsOnlyWhenConnectedInRehearsalAndSaysWhyNot)
{
    const struct {
        bool connected;
        ShowMode mode;
        bool enabled;
        const char* help;
    } rows[] = {
        {true, ShowMode::rehearsal, true, "Pause running cues"},
        {false, ShowMode::rehearsal, false, "Connect to QLab first"},
        {true, ShowMode::performance, false, "Unavailable in SHOW mode"},
        {false, ShowMode::performance, false, "Unavailable in SHOW mode"},
    };
    // When both reasons apply, SHOW mode is the one given: the last row is disconnected too, yet
    // its text does not mention the connection.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.help);
        EXPECT_EQ(transportEnabled(row.connected, row.mode), row.enabled);
        EXPECT_EQ(transportHelpText(row.connected, row.mode, "Pause running cues"), row.help);
    }
}

struct TransportViewTest : test::ReadyLinkFixture {
    OSCManager& model = buildReady();
    TransportView view{model, 8};

    TransportViewTest()
    {
        // Set before the view is shown, so a test starts with enabled buttons. In rehearsal mode a
        // disconnected model would leave them disabled, and clicks would send nothing.
        model.isConnected = true;
        view.resize(520, 380);
        view.show();
        view.activateWindow();
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Where the window's keys go: the focused widget, else the window itself.
    QWidget* keyTarget()
    {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused : &view;
    }
};

TEST_F(TransportViewTest, EachButtonSendsItsCommand)
{
    const struct {
        std::size_t button;
        const char* address;
    } rows[] = {
        {0, "/go"},
        {1, "/pause"},
        {2, "/stop"},
        {3, "/currentCueListID"},
        {4, "/playhead/previous"},
        {5, "/playhead/next"},
    };
    // Each row expects exactly one address, so takeSentAddresses has to empty the record as it
    // reads it. The button at index 3 sends a query for the current cue list and not a playhead
    // command.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        QTest::mouseClick(view.buttons()[row.button], Qt::LeftButton);
        EXPECT_EQ(takeSentAddresses(), QStringList{row.address});
    }

    setWorkspace(QStringLiteral("W1"));
    QTest::mouseClick(view.buttons()[0], Qt::LeftButton);
    EXPECT_EQ(takeSentAddresses(), QStringList{"/workspace/W1/go"});
}

TEST_F(TransportViewTest, KeysNeverFireTheButtonClickedLast)
{
    QTest::mouseClick(view.buttons()[1], Qt::LeftButton);
    for (QAbstractButton* button : view.buttons())
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    // A focused push button is clicked by Space, and these keys follow a click on pause. A second
    // "/pause" in the list below would mean that the button had kept the focus.
    QTest::keyClick(keyTarget(), Qt::Key_Space);
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    QTest::keyClick(keyTarget(), Qt::Key_Enter);
    settle();

    EXPECT_EQ(takeSentAddresses(), QStringList{"/pause"});
}

TEST_F(TransportViewTest, DimsEveryButtonAndExplainsWhyWhileItCannotSend)
{
    const struct {
        const char* state;
        bool connected;
        ShowMode mode;
        bool enabled;
        const char* reason; // null: each button's own help
    } rows[] = {
        {"connected-rehearsal", true, ShowMode::rehearsal, true, nullptr},
        {"disconnected", false, ShowMode::rehearsal, false, "Connect to QLab first"},
        {"connected-performance", true, ShowMode::performance, false, "Unavailable in SHOW mode"},
        {"disconnected-performance", false, ShowMode::performance, false,
         "Unavailable in SHOW mode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        model.isConnected = row.connected;
        model.showMode = row.mode;
        settle();
        const QImage shot = view.grab().toImage();
        test::saveScreenshot(view, row.state);

        for (TransportButton* button : view.buttons()) {
            SCOPED_TRACE(button->spec().title.toStdString());
            EXPECT_EQ(button->isEnabled(), row.enabled);
            EXPECT_EQ(button->toolTip(), row.reason ? row.reason : button->spec().help);

            // The colour, full or at 0.35 over black, 6 px inside the lower-left corner.
            const QRect frame = button->geometry();
            // The geometry is used directly as image coordinates, which needs a grab at one image
            // pixel per widget pixel. This close to the corner the sample shows the plain button
            // colour and not the label.
            const QColor seen = shot.pixelColor(frame.left() + 6, frame.bottom() - 6);
            const double opacity = row.enabled ? 1.0 : 0.35;
            const QColor& color = button->spec().color;
            // Over black a channel is simply multiplied by the opacity: 0.8 at 0.35 gives 0.28.
            // The tolerance of 0.01 is about two and a half of the 255 steps of a colour channel.
            EXPECT_NEAR(seen.redF(), color.redF() * opacity, 0.01);
            EXPECT_NEAR(seen.greenF(), color.greenF() * opacity, 0.01);
            EXPECT_NEAR(seen.blueF(), color.blueF() * opacity, 0.01);
        }

        // A disabled button refuses the click.
        QTest::mouseClick(view.buttons()[2], Qt::LeftButton);
        EXPECT_EQ(takeSentAddresses().size(), row.enabled ? 1 : 0);
    }
}

// The window as the Window menu opens it: the program's menu bar with the pin at its right
// end, and the six buttons over the whole 520 x 380 content.
TEST_F(TransportViewTest, ButtonsTakeTheWholeContentOfTheWindowUnderItsMenuBar)
{
    auto* content = new TransportView(model, 8);
    std::unique_ptr<QWidget> window(
        makeAuxiliaryWindow("Transport", QSize(520, 380), content, [](QMenuBar* menuBar) {
            // Keeps the menu bar inside the window on platforms that would otherwise move it to a
            // shared bar at the top of the screen.
            menuBar->setNativeMenuBar(false);
            menuBar->addMenu("Vantrel");
            menuBar->addMenu("Window");
        }));
    window->show();
    settle();

    ASSERT_EQ(content->size(), QSize(520, 380));
    auto* menuBar = window->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(menuBar->cornerWidget(Qt::TopRightCorner), window->findChild<PinButton*>());

    // Play, Pause, Stop, First, Prev, Next, to the pixel.
    const QRectF expected[] = {
        {0, 0, 337.92, 223.2},
        {0, 231.2, 164.96, 148.8},
        {172.96, 231.2, 164.96, 148.8},
        {345.92, 0, 174.08, 121.33},
        {345.92, 129.33, 174.08, 121.33},
        {345.92, 258.67, 174.08, 121.33},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(content->buttons()[i]->spec().title.toStdString());
        const QRect shown = content->buttons()[i]->geometry();
        EXPECT_NEAR(shown.left(), expected[i].left(), 1);
        EXPECT_NEAR(shown.top(), expected[i].top(), 1);
        EXPECT_NEAR(shown.width(), expected[i].width(), 1);
        EXPECT_NEAR(shown.height(), expected[i].height(), 1);
    }
    EXPECT_FALSE(test::saveScreenshot(*window, "transport-window").isEmpty());

    // Smallest: 420 x 260 of content.
    EXPECT_EQ(content->minimumSize(), QSize(420, 260));
    // The window's hint covers the content's minimum and the menu bar, so resizing to it has to
    // leave exactly 420 x 260 for the buttons.
    window->resize(window->minimumSizeHint());
    settle();
    EXPECT_EQ(content->size(), QSize(420, 260));
    EXPECT_NEAR(content->buttons()[0]->geometry().width(), 271.92, 1);
    EXPECT_NEAR(content->buttons()[0]->geometry().height(), 151.2, 1);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_NEAR(content->buttons()[i]->geometry().height(), 81.33, 1);
}

} // namespace
} // namespace vantrel
