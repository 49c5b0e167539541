/*
 * Checks what a write to a Published value does, and in which order: the owner's signals go out
 * first, then the subscribers are called, then the value is stored, and last comes the optional
 * step given at construction. The tests log strings or counts from callbacks and compare them with
 * an exact sequence. Subscribing delivers the current value at once, so expected counts include
 * that call unless the log is cleared after it. A subscription lasts only as long as its handle,
 * which is why the handles are kept in named variables.
 */
#include "shared/Published.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

struct Model : ObservableObject {
    Published<int> count{this, 1};
};

} // namespace

TEST(Published, NotifiesOwnerThenSubscribersInOrderThenStores)
{
    Model model;
    std::vector<std::string> log;
    // Reads the value from inside the signal, so the log shows what was stored at that moment.
    QObject::connect(&model, &ObservableObject::objectWillChange,
                     [&] { log.push_back("willChange stored=" + std::to_string(model.count())); });
    auto first = model.count.subscribe([&](int v) {
        log.push_back("first " + std::to_string(v) + " stored=" + std::to_string(model.count()));
    });
    auto second = model.count.subscribe([&](int v) { log.push_back("second " + std::to_string(v)); });
    // Both subscriptions have already logged their first delivery of 1; only the write below
    // should remain.
    log.clear();

    model.count = 5;

    // While 5 is being delivered, count() still returns 1, so a subscriber that needs the new
    // value must use its argument.
    EXPECT_EQ(log, (std::vector<std::string>{"willChange stored=1", "first 5 stored=1", "second 5"}));
    EXPECT_EQ(model.count(), 5);
}

TEST(Published, NewSubscriberGetsCurrentValueAtOnce)
{
    Model model;
    model.count = 7;
    std::vector<int> seen;
    auto subscription = model.count.subscribe([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<int>{7});
}

// Every write notifies; valueWillChange tells the writes that change the value, before it is
// stored, and a value without equality counts every write as a change.
TEST(Published, UnchangedWriteStillNotifiesButChangesNoValue)
{
    Model model;
    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);
    std::vector<int> storedAtValueChange;
    QObject::connect(&model, &ObservableObject::valueWillChange,
                     [&] { storedAtValueChange.push_back(model.count()); });
    int calls = 0;
    auto subscription = model.count.subscribe([&](int) { ++calls; });
    // The value starts at 1, so of the writes 1, 1, 2, 2 only the third changes it, and 1 is still
    // stored when that change is announced.
    model.count = 1;
    model.count = 1;
    model.count = 2;
    model.count = 2;
    EXPECT_EQ(willChange.count(), 4);
    EXPECT_EQ(calls, 5); // once at subscription, once per write
    EXPECT_EQ(storedAtValueChange, std::vector<int>{1});

    struct Opaque : ObservableObject {
        Published<std::function<void()>> action{this};
    } opaque;
    QSignalSpy opaqueChanges(&opaque, &ObservableObject::valueWillChange);
    // Two std::function objects cannot be compared, so even this write of an empty function is
    // announced as a change.
    opaque.action = {};
    EXPECT_EQ(opaqueChanges.count(), 1);
}

TEST(Published, EndedSubscriptionReceivesNothing)
{
    Model model;
    int calls = 0;
    {
        auto subscription = model.count.subscribe([&](int) { ++calls; });
    }
    model.count = 2;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.count.subscriberCount(), 0u);
}

TEST(Published, SubscriptionMayOutliveThePublishedValue)
{
    // Declared outside the block so that the handle is still there after the model has gone.
    Subscription subscription;
    {
        Model model;
        subscription = model.count.subscribe([](int) {});
    }
    subscription.reset(); // must not touch the destroyed value
    SUCCEED();
}

TEST(Published, ReentrantWriteFromSubscriberWinsEverywhere)
{
    Model model;
    std::vector<std::string> log;
    // Writing 50 calls clamp, which writes 10 from inside that delivery. The inner write runs to
    // its end first, so the outer one must then neither reach the observer nor store 50 over the
    // 10.
    auto clamp = model.count.subscribe([&](int v) {
        log.push_back("clamp " + std::to_string(v));
        if (v > 10)
            model.count = 10;
    });
    auto observer = model.count.subscribe([&](int v) { log.push_back("observer " + std::to_string(v)); });
    log.clear();

    model.count = 50;

    // The clamped write reaches every subscriber; the overtaken write reaches no later one.
    EXPECT_EQ(log, (std::vector<std::string>{"clamp 50", "clamp 10", "observer 10"}));
    EXPECT_EQ(model.count(), 10);
}

TEST(Published, SubscriberRemovedDuringDeliveryIsSkipped)
{
    Model model;
    // Declared before the first subscription, whose callback captures it and already runs, with 1,
    // while subscribing.
    Subscription second;
    int secondCalls = 0;
    auto first = model.count.subscribe([&](int v) {
        if (v == 3)
            second.reset();
    });
    second = model.count.subscribe([&](int) { ++secondCalls; });
    model.count = 3;
    EXPECT_EQ(secondCalls, 1); // only the initial delivery
}

TEST(Published, AfterChangeStepRunsAfterEveryStoredWriteButNotAtStart)
{
    // The log comes before the value, so it is constructed before the step that appends to it and
    // destroyed after it.
    struct Setting : ObservableObject {
        std::vector<std::string> log;
        Published<int> value{this, 1, [this](const int& v) {
                                 log.push_back("didSet " + std::to_string(v) +
                                               " stored=" + std::to_string(value()));
                             }};
    } setting;
    auto subscription =
        setting.value.subscribe([&](int v) { setting.log.push_back("sub " + std::to_string(v)); });
    // Nothing ran for the initial value.
    EXPECT_EQ(setting.log, (std::vector<std::string>{"sub 1"}));
    setting.log.clear();

    setting.value = 2;
    setting.value = 2; // unchanged: the step runs again
    EXPECT_EQ(setting.log, (std::vector<std::string>{"sub 2", "didSet 2 stored=2", "sub 2",
                                                     "didSet 2 stored=2"}));

    // A subscriber's newer write takes over: only its step runs.
    setting.log.clear();
    // Subscribing calls this with the current 2, which is not negative, so nothing is written yet.
    auto corrector = setting.value.subscribe([&](int v) {
        if (v < 0)
            setting.value = 0;
    });
    setting.value = -1;
    EXPECT_EQ(setting.value(), 0);
    EXPECT_EQ(setting.log, (std::vector<std::string>{"sub -1", "sub 0", "didSet 0 stored=0"}));
}
