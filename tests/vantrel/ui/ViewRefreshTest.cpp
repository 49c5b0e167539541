#include "ui/ViewRefresh.h"

#include "shared/ObservableObject.h"
#include "shared/Published.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vantrel;

// Views that ask for a refresh in one turn refresh together in the next, in the order they
// asked, once each however often they asked; a view gone by then is left out, and a change
// announced during a refresh is shown a turn later.
TEST(ViewRefresh, ViewsRefreshOnceEachATurnLaterInTheOrderTheyAsked)
{
    ObservableObject model;
    QObject first, second;
    std::vector<std::string> refreshed;
    auto* later = new ViewRefresh(&second, [&] { refreshed.push_back("second"); });
    int firstRefreshes = 0;
    auto* earlier = new ViewRefresh(&first, [&] {
        refreshed.push_back("first");
        if (++firstRefreshes == 1)
            emit model.objectWillChange(); // a change while refreshing
    });
    earlier->observe(model);
    later->schedule(); // asked before the model changed
    emit model.objectWillChange();
    emit model.objectWillChange();
    EXPECT_TRUE(refreshed.empty()); // never inside the announcement

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"second", "first"}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"second", "first", "first"}));

    // Gone before its turn: no refresh, nothing left behind.
    auto gone = std::make_unique<QObject>();
    new ViewRefresh(gone.get(), [&] { refreshed.push_back("gone"); });
    gone->findChild<ViewRefresh*>()->schedule();
    later->schedule();
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshed.back(), "second");
    EXPECT_EQ(refreshed.size(), 4u);

    // refreshNow runs at once and drops the pending refresh.
    later->schedule();
    later->refreshNow();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshed.size(), 5u);
}

// A view that observes changes only is not refreshed by a write of the value already held.
TEST(ViewRefresh, ChangesOnlyIgnoresWritesOfTheValueHeld)
{
    struct Model : ObservableObject {
        Published<int> count{this, 1};
    } model;
    QObject view;
    int refreshes = 0;
    (new ViewRefresh(&view, [&] { ++refreshes; }))->observeChanges(model);
    model.count = 1;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 0);
    model.count = 2;
    model.count = 3;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(refreshes, 1);
}
