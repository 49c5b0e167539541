#include "shared/MainThreadInbox.h"
#include "shared/SerialQueue.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;
using vantrel::test::waitUntil;

namespace {

// Counts the queued calls the application delivers.
struct QueuedCallCounter : QObject {
    int count = 0;
    QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

} // namespace

TEST(MainThreadInbox, ABurstFromAnotherThreadRunsInOrderOnTheMainThreadForOneWakeUp)
{
    QCoreApplication::processEvents(); // nothing of earlier tests counted
    MainThreadInbox inbox;
    SerialQueue queue("vantrel.test.inbox");
    QueuedCallCounter calls;
    std::vector<int> order;
    bool allOnMain = true;
    queue.sync([&] {
        for (int i = 0; i < 100; ++i)
            inbox.post([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
            });
    });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(waitUntil([&] { return order.size() == 100; }));
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(calls.count, 1);

    // Work handed over by the work itself waits for a turn of its own, and after it the inbox
    // wakes its thread again.
    std::vector<QString> steps;
    inbox.post([&] {
        inbox.post([&] { steps.push_back("second"); });
        steps.push_back("first");
    });
    EXPECT_TRUE(waitUntil([&] { return steps.size() == 2; }));
    EXPECT_EQ(steps, (std::vector<QString>{"first", "second"}));
    EXPECT_EQ(calls.count, 3);
}

TEST(MainThreadInbox, WorkOfADestroyedInboxNeverRuns)
{
    bool ran = false;
    auto inbox = std::make_unique<MainThreadInbox>();
    inbox->post([&] { ran = true; });
    inbox.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    // Work that ends the inbox's owner while it drains: what follows is dropped.
    inbox = std::make_unique<MainThreadInbox>();
    inbox->post([&] { inbox.reset(); });
    inbox->post([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_EQ(inbox, nullptr);
    EXPECT_FALSE(ran);
}
