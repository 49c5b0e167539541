/*
 * Checks how a view gives its window a pin button that keeps the window on top. applyWindowPin is
 * called on the view first; once the window is shown and the event loop has run a turn, the pin
 * learns of the window and places its button, in the top right corner of a plain window or in the
 * menu bar's corner where there is one. Tests that expect a button therefore show the window and
 * run processEvents before looking for it. The last two tests use the window finder and the level
 * functions directly.
 */
#include "ui/WindowPin.h"

#include "ui/AuxiliaryWindow.h"
#include "ui/HostingWindowFinder.h"
#include "ui/PinButton.h"
#include "ui/WindowLevel.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;

namespace {

// Reads the flag Qt holds for the window, so a test sees the real effect and not just what the pin
// or the level number reports.
bool staysOnTop(const QWidget& window)
{
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// A window hosting one view, as the operator windows do.
struct HostedView {
    QWidget window;
    // Starts without a parent; addWidget hands it to window, which then deletes it, so nothing
    // else may.
    QWidget* view = new QWidget;
    HostedView()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.resize(360, 600);
    }
};

} // namespace

TEST(WindowPinTest, ClickingThePinTogglesStayOnTopAndTheTooltip)
{
    HostedView host;
    WindowPin* pin = applyWindowPin(host.view);
    host.window.show();
    QCoreApplication::processEvents(); // the window is reported on the turn after it appears

    ASSERT_EQ(pin->window(), &host.window);
    PinButton* button = pin->button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->window(), &host.window);
    EXPECT_EQ(button->size(), QSize(36, 22));
    // QRect::right() is left + width - 1. In a window 360 wide with a margin of 4 that is 355,
    // which puts the 36-wide button at x = 320.
    EXPECT_EQ(button->geometry().right(), host.window.width() - 1 - 4); // top right corner
    EXPECT_FALSE(staysOnTop(host.window));

    // The tooltip names what the next click will do, so a pinned window offers to unpin. The third
    // row repeats the first to show that a full round trip leaves the pin working.
    const struct {
        bool pinned;
        int level;
        const char* tooltip;
    } afterClick[] = {
        {true, WindowLevel::floating, "取消置顶"},
        {false, WindowLevel::normal, "置顶窗口"},
        {true, WindowLevel::floating, "取消置顶"},
    };
    EXPECT_EQ(button->toolTip(), "置顶窗口");
    for (const auto& expected : afterClick) {
        SCOPED_TRACE(expected.tooltip);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(pin->isWindowAlwaysOnTop(), expected.pinned);
        EXPECT_EQ(staysOnTop(host.window), expected.pinned);
        EXPECT_EQ(windowLevel(&host.window), expected.level);
        EXPECT_EQ(button->isPinned(), expected.pinned);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(expected.tooltip));
        EXPECT_TRUE(host.window.isVisible()); // changing the level never hides the window
    }
    EXPECT_EQ(host.window.findChildren<PinButton*>().size(), 1);
}

TEST(WindowPinTest, AViewNeverShownInAWindowGetsNothing)
{
    HostedView host;
    WindowPin* pin = applyWindowPin(host.view);
    pin->setWindowAlwaysOnTop(true);
    // Lets any waiting report arrive, so the nulls below mean that sitting in a window's layout is
    // not enough: the window has to be shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(pin->window(), nullptr);
    EXPECT_EQ(pin->button(), nullptr);
    EXPECT_FALSE(staysOnTop(host.window));
    EXPECT_EQ(host.window.findChildren<PinButton*>().size(), 0);
}

TEST(WindowPinTest, AWindowFoundWhilePinnedComesUpFloatingWithTheFilledPin)
{
    HostedView host;
    WindowPin* pin = applyWindowPin(host.view);
    // No window is known yet, so the pin has to hold this state and apply it when the window is
    // found.
    pin->setWindowAlwaysOnTop(true);
    host.window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(staysOnTop(host.window));
    EXPECT_EQ(windowLevel(&host.window), WindowLevel::floating);
    ASSERT_NE(pin->button(), nullptr);
    EXPECT_TRUE(pin->button()->isPinned());
    EXPECT_EQ(pin->button()->toolTip(), "取消置顶");
    EXPECT_TRUE(host.window.isVisible());
}

TEST(WindowPinTest, AMainWindowGetsOnePinAtItsMenuBarsRightEnd)
{
    QMainWindow window;
    // A native menu bar, as on macOS, is drawn outside the window, and its corner could not be
    // checked against the window's own layout.
    window.menuBar()->setNativeMenuBar(false);
    window.menuBar()->addMenu("Window");
    auto* view = new QWidget;
    window.setCentralWidget(view);
    WindowPin* pin = applyWindowPin(view);
    window.show();
    QCoreApplication::processEvents();

    ASSERT_NE(pin->button(), nullptr);
    EXPECT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), pin->button());
    QCoreApplication::processEvents(); // the menu bar lays out its corner
    EXPECT_TRUE(window.menuBar()->rect().contains(pin->button()->geometry()));
    pin->windowFound(&window); // the window-found step again adds no second button
    // Showing the view again is a second way the window could be reported twice, besides the
    // direct call above.
    view->hide();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChildren<PinButton*>().size(), 1);
    EXPECT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), pin->button());
}

TEST(WindowPinTest, AnAuxiliaryWindowGetsItAtItsMenuBarsRightEndLeavingTheContentWhole)
{
    auto* view = new QWidget;
    // The view has no window at this point; the pin has to follow it into the one made below.
    WindowPin* pin = applyWindowPin(view);
    std::unique_ptr<QWidget> window(
        makeAuxiliaryWindow("Transport", QSize(520, 380), view, [](QMenuBar* menuBar) {
            menuBar->setNativeMenuBar(false);
            menuBar->addMenu("Window");
        }));
    window->show();
    // The first turn reports the window and places the button, the second lets the menu bar lay
    // out its corner.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    auto* menuBar = window->findChild<QMenuBar*>();
    ASSERT_NE(pin->button(), nullptr);
    EXPECT_EQ(menuBar->cornerWidget(Qt::TopRightCorner), pin->button());
    EXPECT_EQ(view->size(), QSize(520, 380));
    // The button's geometry is relative to the menu bar, so its origin is mapped into the window
    // before the two rectangles are compared.
    EXPECT_FALSE(view->geometry().intersects(
        QRect(pin->button()->mapTo(window.get(), QPoint()), pin->button()->size())));
}

TEST(WindowPinTest, TheFinderReportsTheFirstWindowOnceAfterTheCurrentTurn)
{
    QWidget first;
    QWidget second;
    auto* view = new QWidget(&first);
    std::vector<QWidget*> reported;
    onHostingWindow(view, [&](QWidget* window) { reported.push_back(window); });

    first.show();
    EXPECT_TRUE(reported.empty()); // not from inside the show
    QCoreApplication::processEvents();
    view->setParent(&second);
    second.show();
    // setParent hides a widget, so the view must be shown again for its move to the second window
    // to have a chance of being reported.
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, std::vector<QWidget*>{&first});
}

TEST(WindowPinTest, LevelsFromFloatingUpStayOnTopAndKeepTheirNumber)
{
    QWidget window;
    window.show();
    // The first step down changes the number while the window stays on top, so the flag alone
    // cannot stand for the level. The last row jumps from normal past floating.
    const struct {
        int level;
        bool onTop;
    } rows[] = {{WindowLevel::aboveFloating, true},
                {WindowLevel::floating, true},
                {WindowLevel::normal, false},
                {WindowLevel::aboveFloating, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        setWindowLevel(&window, row.level);
        EXPECT_EQ(windowLevel(&window), row.level);
        EXPECT_EQ(staysOnTop(window), row.onTop);
        // QWidget::setWindowFlags hides a visible window, so a level change made that way has to
        // show it again.
        EXPECT_TRUE(window.isVisible());
    }
}
