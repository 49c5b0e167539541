// The browse monitor over scripted browse events and a scripted resolution, on a manual clock.
#include "uploader/VantrelBrowseMonitor.h"

#include "SenderTestSupport.h"

#include "shared/NotificationCenter.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;
using Event = BrowseBackend::Event;

namespace {

// Drives the browse monitor without a network. The browser keeps the monitor's event callback for
// the tests to call, the fixture answers each resolution itself, and a manual scheduler moves the
// polls and the age of resolved targets. Tests feed records in as events or as whole sets, let the
// Qt event loop run, then compare the record version, the notifications and the number of
// resolutions. That last number tells a reused answer from a fresh one.
class ScriptedBrowser : public BrowseBackend {
public:
    void start(std::function<void(const Event&)> onEvent) override
    {
        ++starts;
        deliver = std::move(onEvent);
    }
    std::function<void(const Event&)> deliver;
    int starts = 0;
};

// The interface is part of a record's identity, so the default keeps plain records equal and a
// second value makes another record of the same name.
ServiceRecord record(const QString& name, const QString& interfaceName = "v0")
{
    return {name, "_vantrel._tcp", "local", interfaceName};
}

// Everything derives from the name, so two resolutions of one name give equal targets, which the
// monitor can merge.
VantrelTarget targetOf(const QString& name)
{
    return {name + ":8787", name, QUrl("http://" + name + ":8787/api/waveform")};
}

class VantrelBrowseMonitorTest : public ::testing::Test {
protected:
    VantrelBrowseMonitorTest()
    {
        changed = notifications.addObserver(VantrelBrowseMonitor::targetsDidChange,
                                            [this](const vantrel::Notification&) { ++changes; });
    }

    // Resolution as the test scripts it: at once from `known`, or held until the test answers.
    QFuture<std::optional<VantrelTarget>> targetFor(const ServiceRecord& r)
    {
        // Counted before the answer is chosen, so held and empty resolutions count too; a target
        // reused by the monitor never gets here.
        ++resolutions;
        // Shared because a QPromise cannot be copied, while the list of held ones needs elements
        // that can.
        auto promise = std::make_shared<QPromise<std::optional<VantrelTarget>>>();
        promise->start();
        if (hold) {
            held << promise;
            // The most resolutions that were open at one time, which answerHeld() does not reset.
            peak = std::max(peak, int(held.size()));
            return promise->future();
        }
        promise->addResult(known.contains(r.name) ? std::optional(known.value(r.name))
                                                  : std::nullopt);
        promise->finish();
        return promise->future();
    }
    void answerHeld()
    {
        // The list is emptied first, because finishing a promise can make the monitor start the
        // next resolutions, which add to it.
        for (const auto& promise : std::exchange(held, {})) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    }
    QList<VantrelTarget> query()
    {
        auto future = monitor.targets();
        // targets() only begins the query; its first poll has to be run on the manual clock before
        // waiting for the future makes sense.
        timers.runDue();
        return test::await(future);
    }
    void settle() { QCoreApplication::processEvents(); }

    ScriptedBrowser browser;
    vantrel::test::ManualScheduler timers;
    vantrel::NotificationCenter notifications;
    QHash<QString, VantrelTarget> known;
    bool hold = false;
    QList<std::shared_ptr<QPromise<std::optional<VantrelTarget>>>> held;
    int peak = 0;
    int resolutions = 0;
    int changes = 0;
    vantrel::Subscription changed;
    // Declared last, so it goes before the browser, the timers and the notifications it points to.
    VantrelBrowseMonitor monitor{{&browser, [this](const ServiceRecord& r) { return targetFor(r); },
                                  &timers, &notifications}};
};

TEST_F(VantrelBrowseMonitorTest, EventsBecomeFullSets)
{
    monitor.ensureBrowsing();
    // A repeated call must not start a second browse.
    monitor.ensureBrowsing();
    ASSERT_EQ(browser.starts, 1);

    browser.deliver({true, record("A")});
    settle();
    EXPECT_EQ(monitor.records(), QList<ServiceRecord>{record("A")});
    EXPECT_EQ(monitor.recordsVersion(), 1);
    EXPECT_EQ(changes, 1);

    // The third field says that more events follow, so B is held back until C arrives. Both then
    // make one new set: the version goes from 1 to 2, with a single notification.
    browser.deliver({true, record("B"), true});
    settle();
    EXPECT_EQ(monitor.recordsVersion(), 1); // more are coming
    browser.deliver({true, record("C")});
    settle();
    EXPECT_EQ(monitor.records(), (QList<ServiceRecord>{record("A"), record("B"), record("C")}));
    EXPECT_EQ(monitor.recordsVersion(), 2);
    EXPECT_EQ(changes, 2);

    browser.deliver({false, record("B")});
    settle();
    EXPECT_EQ(monitor.records(), (QList<ServiceRecord>{record("A"), record("C")}));
    EXPECT_EQ(changes, 3);

    // One name on a second interface is a record of its own.
    browser.deliver({true, record("A", "v1")});
    settle();
    EXPECT_EQ(monitor.records().size(), 3);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(record("A", "v1").description(), "A._vantrel._tcp.local%v1");
}

TEST_F(VantrelBrowseMonitorTest, AnIdenticalResultPostsNothingButIsResolvedAgain)
{
    known["A"] = targetOf("A");
    monitor.handleResults({record("A"), record("B")});
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    // One resolution for each record; B is not in `known` and gives no target.
    EXPECT_EQ(resolutions, 2);

    monitor.handleResults({record("A"), record("B")});
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    // The same set is no news for observers, but it does end the reuse of the earlier answers: 2 +
    // 2 resolutions.
    EXPECT_EQ(resolutions, 4);

    monitor.handleResults({record("B"), record("A")});
    settle();
    // The same records in another order count as a change, since the sets are compared as lists.
    EXPECT_EQ(changes, 2);
}

TEST_F(VantrelBrowseMonitorTest, OneServiceOnTwoInterfacesIsOneTarget)
{
    known["A"] = targetOf("A");
    monitor.handleResults({record("A", "v0"), record("A", "v1")});
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    // Both interfaces are resolved, and the equal targets are merged afterwards.
    EXPECT_EQ(resolutions, 2);
}

TEST_F(VantrelBrowseMonitorTest, AResolutionIsReusedForFortyFiveSeconds)
{
    known["A"] = targetOf("A");
    monitor.handleResults({record("A")});
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    timers.advance(44s);
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    // At 44 s the first answer still serves. At exactly 45 s it no longer does, so the limit
    // itself is outside the span.
    EXPECT_EQ(resolutions, 1);
    timers.advance(1s);
    EXPECT_EQ(query(), QList<VantrelTarget>{targetOf("A")});
    EXPECT_EQ(resolutions, 2);
    // Resolving again does not raise the version: it follows the set of records, which was given
    // once.
    EXPECT_EQ(monitor.resolvedVersion(), 1);
}

TEST_F(VantrelBrowseMonitorTest, AnEmptyResolutionIsNeverReused)
{
    monitor.handleResults({record("gone")});
    EXPECT_EQ(query(), QList<VantrelTarget>());
    EXPECT_EQ(query(), QList<VantrelTarget>());
    // A service that did not resolve is tried again by the very next query, with no time passing
    // between the two.
    EXPECT_EQ(resolutions, 2);
}

TEST_F(VantrelBrowseMonitorTest, WithoutAnyResultTheQueryEndsAfterTwoSeconds)
{
    // Tells "nothing resolved yet" from any version of a real set.
    EXPECT_EQ(monitor.resolvedVersion(), -1);
    auto future = monitor.targets();
    timers.advance(1950ms);
    settle();
    EXPECT_FALSE(future.isFinished());
    timers.advance(50ms);
    // 1950 ms and 50 ms make the full two seconds, and the query ends with an empty list rather
    // than an error.
    EXPECT_EQ(test::await(future), QList<VantrelTarget>());
    // No poll may stay scheduled once the query has ended.
    EXPECT_EQ(timers.pendingCount(), 0u);

    // A first result ends the wait at the next poll.
    VantrelBrowseMonitor fresh{{&browser, [this](const ServiceRecord& r) { return targetFor(r); },
                                &timers, &notifications}};
    known["A"] = targetOf("A");
    auto waiting = fresh.targets();
    timers.advance(100ms);
    // The record arrives while the query is already waiting, so the answer comes after 150 ms
    // instead of two seconds.
    fresh.handleResults({record("A")});
    timers.advance(50ms);
    EXPECT_EQ(test::await(waiting), QList<VantrelTarget>{targetOf("A")});
}

TEST_F(VantrelBrowseMonitorTest, AThousandRecordsResolveSixteenAtATimeSixtyFourAQuery)
{
    QList<ServiceRecord> many;
    for (int i = 0; i < 1000; ++i)
        many << record(QString("Vantrel %1").arg(i));
    monitor.handleResults(many);
    // Set before the query starts, so that no resolution finishes by itself and the open ones pile
    // up to the limit.
    hold = true;
    auto future = monitor.targets();
    timers.runDue();
    // Each round answers all that is open, and settle() lets the monitor go on to the next ones.
    // The loop ends when none follow: after 64 resolutions, at most 16 at a time, with 936 records
    // left untouched.
    while (!held.isEmpty()) {
        EXPECT_LE(held.size(), VantrelBrowseMonitor::maxResolving);
        answerHeld();
        settle();
    }
    EXPECT_EQ(test::await(future), QList<VantrelTarget>());
    // Exactly 16, so the limit is not only kept but also used in full.
    EXPECT_EQ(peak, 16);
    EXPECT_EQ(resolutions, 64);
}

} // namespace
