/*
 * Shows how posts reach observers: by name, in the order they were added, and synchronously on the
 * thread that posts. An observer lasts as long as the Subscription that addObserver returns, so
 * each test keeps its handles in variables.
 */
#include "shared/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vantrel;

TEST(NotificationCenter, DeliversByNameInOrderWithUserInfo)
{
    NotificationCenter center;
    std::vector<QString> log;
    auto a = center.addObserver("one", [&](const Notification& n) { log.push_back("a " + n.userInfo.value("x").toString()); });
    auto b = center.addObserver("two", [&](const Notification&) { log.push_back("b"); });
    auto c = center.addObserver("one", [&](const Notification&) { log.push_back("c"); });

    center.post("one", {{"x", "1"}});
    EXPECT_EQ(log, (std::vector<QString>{"a 1", "c"}));
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsSkipped)
{
    NotificationCenter center;
    Subscription second;
    int secondCalls = 0;
    // Added first, so it runs first and drops the second observer in the middle of the post that
    // would have reached it next.
    auto first = center.addObserver("n", [&](const Notification&) { second.reset(); });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, DeliversOnThePostingThread)
{
    NotificationCenter center;
    std::thread::id seen;
    auto observer = center.addObserver("n", [&](const Notification&) { seen = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("n"); });
    // Taken before join(), after which the thread object no longer has an id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(seen, posterId);
}
