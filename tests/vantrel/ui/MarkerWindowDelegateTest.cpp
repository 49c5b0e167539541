#include "ui/MarkerWindowDelegate.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

TEST(MarkerWindowDelegateTest, ReportsEveryCloseOfItsWindowUntilItIsGone)
{
    auto window = std::make_unique<QWidget>();
    int closes = 0;
    auto delegate = std::make_unique<MarkerWindowDelegate>(window.get(), [&] { ++closes; });
    EXPECT_EQ(delegate->window(), window.get());

    window->show();
    window->close();
    EXPECT_EQ(closes, 1);
    window->show();
    window->close();
    EXPECT_EQ(closes, 2);
    delegate->windowWillClose(); // runs the action, whatever the window does
    EXPECT_EQ(closes, 3);

    // A delegate replaced by another (destroyed) reports nothing more.
    delegate.reset();
    window->show();
    window->close();
    EXPECT_EQ(closes, 3);

    // The window is held weakly.
    MarkerWindowDelegate second(window.get(), [&] { ++closes; });
    window.reset();
    EXPECT_EQ(second.window(), nullptr);
    second.windowWillClose();
    EXPECT_EQ(closes, 4);
}
