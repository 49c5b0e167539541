#include "support/LinkTestSupport.h"
#include "support/ShowModelFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSignalSpy>

#include <chrono>
#include <string_view>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Open sockets of this process, by the targets of its file descriptors ("socket:[inode]").
int openSocketCount()
{
    int sockets = 0;
    const QDir fds("/proc/self/fd");
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = fds.filePath(fd).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::string_view(target).starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

} // namespace

using OSCManagerTest = ShowModelFixture;

TEST_F(OSCManagerTest, NewModelShowsTheClosedLink)
{
    const OSCManager& model = build();
    EXPECT_EQ(model.activeCueName.get(), "未连接");
    EXPECT_EQ(model.playheadCueName.get(), "未连接");
    EXPECT_FALSE(model.isConnected);
    EXPECT_TRUE(model.workspaceDisplayName.get().isEmpty());
    EXPECT_TRUE(model.playingCues.get().empty());
    EXPECT_FALSE(model.runningCueListReady);
    EXPECT_EQ(model.showMode.get(), ShowMode::rehearsal);
    EXPECT_EQ(model.micCount.get(), 8);
    EXPECT_TRUE(model.micAssignments.get().isEmpty());
    EXPECT_TRUE(model.markerRecords.get().empty());
    EXPECT_FALSE(model.onMarkerRecorded);
    EXPECT_FALSE(model.micReminderStart.get().has_value());
    EXPECT_EQ(model.timerElapsedTime.get(), 0);
    EXPECT_FALSE(model.isTimerRunning);
    EXPECT_FALSE(model.activeCueDuration.get().has_value());
    EXPECT_FALSE(model.playheadCueArmed.get().has_value());
}

// Building the model opens no socket and so sends nothing; the only thing it leaves running is
// the UI tick, which its destruction stops.
TEST_F(OSCManagerTest, ConstructionStartsOnlyTheUITick)
{
    const int socketsBefore = openSocketCount();
    build();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(1s);
    runPostedWork();
    EXPECT_EQ(openSocketCount(), socketsBefore);
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    manager.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    runPostedWork(); // work posted before destruction is dropped
}

TEST_F(OSCManagerTest, UITickPublishesTheStopwatchEveryTenthOfASecond)
{
    OSCManager& model = build();
    model.startTimer();
    runPostedWork();
    ASSERT_TRUE(model.isTimerRunning);

    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);
    int ticks = 0;
    const Subscription counter = model.timerElapsedTime.subscribe([&](double) { ++ticks; });
    ticks = 0;
    for (int i = 0; i < 5; ++i) {
        scheduler.advance(100ms);
        runPostedWork();
    }
    // Each tick passes into a new tenth, so each publishes the reading once.
    EXPECT_EQ(ticks, 5);
    EXPECT_NEAR(model.timerElapsedTime.get(), 0.5, 1e-9);
    // Besides the reading, a tick assigns only the three active-cue times it always assigns:
    // nothing else changed.
    EXPECT_EQ(willChange.count(), 5 * 4);
}

TEST_F(OSCManagerTest, StopwatchOperationsRunOnTheNextEventLoopTurn)
{
    OSCManager& model = build();
    model.startTimer();
    EXPECT_FALSE(model.isTimerRunning); // returns at once
    runPostedWork();
    EXPECT_TRUE(model.isTimerRunning);

    scheduler.advance(2340ms);
    model.pauseTimer();
    runPostedWork();
    EXPECT_FALSE(model.isTimerRunning);
    EXPECT_DOUBLE_EQ(model.timerElapsedTime.get(), 2.34);

    model.startTimer();
    runPostedWork();
    scheduler.advance(1s);
    runPostedWork();
    EXPECT_NEAR(model.timerElapsedTime.get(), 3.34, 1e-9);

    model.resetTimer();
    runPostedWork();
    EXPECT_EQ(model.timerElapsedTime.get(), 0);
    EXPECT_FALSE(model.isTimerRunning);

    // Work for a model that is gone does nothing.
    model.startTimer();
    manager.reset();
    runPostedWork();
}

TEST_F(OSCManagerTest, TimelineKeysAndTheirJsonTextAgree)
{
    const QJsonArray keys = QJsonDocument::fromJson(OSCManager::timelineValueKeys.toUtf8()).array();
    EXPECT_EQ(keys.toVariantList(), QVariant(OSCManager::timelineKeys).toList());
    EXPECT_EQ(OSCManager::timelineValueKeys.toUtf8().size(), 71);
}

// The UI tick copies the reply cache and publishes the copy one event-loop turn later.
TEST_F(OSCManagerTest, UITickPublishesTheReplyCache)
{
    OSCManager& model = build();
    runPostedWork();
    EXPECT_EQ(model.activeCueName.get(), ""); // the first tick replaced "未连接"

    model.updateDataCache([](CueDataCache& cache) {
        cache.activeCueNameReceived = true;
        cache.activeCueName = "Intro";
        cache.activeCueIsRunning = true;
        cache.activeCueElapsedTime = 2;
        cache.activeCueDuration = 10;
        cache.playheadCueNameReceived = true;
        cache.playheadCueName = "Verse";
        cache.playheadCueID = "P1";
    });
    EXPECT_EQ(model.activeCueName.get(), "");
    scheduler.advance(100ms);
    EXPECT_EQ(model.activeCueName.get(), ""); // copied, not yet published
    runPostedWork();
    EXPECT_EQ(model.activeCueName.get(), "Intro");
    EXPECT_EQ(model.playheadCueName.get(), "Verse");
    EXPECT_EQ(model.playheadCueID.get(), "P1");
    // With no playing-cue list yet, running and paused come from the reply cache.
    EXPECT_TRUE(model.activeCueIsRunning);
    EXPECT_EQ(model.activeCueRemainingTime.get(), 8);
}

// A number for the next cue shows at once, through one extra tick; a value that is not a
// finite number changes nothing.
TEST_F(OSCManagerTest, PlayheadNumbersShowWithoutWaitingForTheTick)
{
    OSCManager& model = build();
    runPostedWork();
    model.storePlayheadDuration(QJsonValue("12.5"));
    model.storePlayheadContinueMode(QJsonValue(2.7));
    runPostedWork(); // the extra tick, which posts its publishing in turn
    EXPECT_EQ(model.playheadCueDuration.get(), 12.5);
    EXPECT_EQ(model.playheadCueContinueMode.get(), 2);

    model.storePlayheadDuration(QJsonValue("inf"));
    model.storePlayheadContinueMode(QJsonValue("soon"));
    EXPECT_EQ(model.dataCache().playheadCueDuration, 12.5);
    EXPECT_EQ(model.dataCache().playheadCueContinueMode, 2);
    model.storePlayheadDuration(QJsonValue(0));
    EXPECT_EQ(model.dataCache().playheadCueDuration, std::nullopt);

    model.storeStartEndTime("/cue/playhead/startTime", 1.5);
    EXPECT_EQ(model.dataCache().playheadCueStartTime, 1.5);
}

// Closing the link forgets the show: the names read "未连接" at once, and from the next tick on
// the names are empty and the times zero.
TEST_F(OSCManagerTest, DisconnectForgetsTheShow)
{
    OSCManager& model = build();
    model.updateDataCache([](CueDataCache& cache) {
        cache.workspaceId = "W1";
        cache.activeCueNameReceived = true;
        cache.activeCueName = "Intro";
        cache.activeCueIsRunning = true;
        cache.activeCueElapsedTime = 2;
        cache.activeCueDuration = 10;
        cache.activeCueContinueMode = 1;
        cache.activeCueInfiniteLoop = true;
        cache.activeCuePercentElapsed = 0.2;
        cache.playheadCueNameReceived = true;
        cache.playheadCueName = "Verse";
        cache.playheadCueID = "P1";
        cache.playheadCueDuration = 4;
        cache.playheadCueContinueMode = 2;
    });
    scheduler.advance(100ms);
    runPostedWork();
    ASSERT_EQ(model.activeCueName.get(), "Intro");
    ASSERT_TRUE(model.activeCueHasLoop);

    model.disconnect();
    EXPECT_EQ(model.activeCueName.get(), "未连接");
    EXPECT_EQ(model.playheadCueName.get(), "未连接");
    EXPECT_EQ(model.activeCueElapsedTimeDisplay.get(), 0);
    EXPECT_EQ(model.activeCueRemainingTime.get(), 0);
    EXPECT_FALSE(model.activeCueHasAutoContinue);
    EXPECT_FALSE(model.activeCueHasLoop);
    EXPECT_EQ(model.activeCuePercentElapsed.get(), 0);
    EXPECT_EQ(model.playheadCueID.get(), std::nullopt);
    EXPECT_EQ(model.playheadCueDuration.get(), std::nullopt);
    EXPECT_EQ(model.playheadCueContinueMode.get(), std::nullopt);
    EXPECT_EQ(model.dataCache().workspaceId, std::nullopt);
    EXPECT_EQ(model.workspaceAddress("/go"), "/go");

    scheduler.advance(100ms);
    runPostedWork();
    EXPECT_EQ(model.activeCueName.get(), "");
    EXPECT_EQ(model.playheadCueName.get(), "");
    EXPECT_EQ(model.activeCueElapsedTime.get(), 0);
    EXPECT_EQ(model.activeCueElapsedTimeDisplay.get(), 0);
    EXPECT_EQ(model.activeCueRemainingTime.get(), 0);
    EXPECT_FALSE(model.activeCueIsRunning);
    EXPECT_EQ(model.activeCueDuration.get(), std::nullopt);
}

// The link reads QLab's host and port when it opens; changing them reopens nothing.
TEST_F(OSCManagerTest, HostAndPortAreReadWhenTheLinkOpens)
{
    FakeSenders senders;
    OSCManager& model = build(OSCManager::LinkOptions{freeUdpPort(), 3s, senders.factory()});
    model.qlabHost = "10.0.0.5";
    model.qlabPort = 53100;
    EXPECT_TRUE(senders.probes.empty());
    model.reconnect();
    ASSERT_EQ(senders.probes.size(), 1u);
    EXPECT_EQ(senders.last().host, "10.0.0.5");
    EXPECT_EQ(senders.last().port, 53100);

    model.qlabHost = "qlab.local";
    model.qlabPort = 53000;
    EXPECT_EQ(senders.probes.size(), 1u);
    model.reconnect();
    EXPECT_EQ(senders.last().host, "qlab.local");
    EXPECT_EQ(senders.last().port, 53000);
}

TEST_F(OSCManagerTest, MicReminderFiresAtTheSchedulersTime)
{
    OSCManager& model = build();
    EXPECT_EQ(&model.scheduler(), &scheduler); // views time their work on the model's scheduler
    scheduler.advance(7s);
    const Clock::TimePoint fired = scheduler.clock().now();
    scheduler.advance(1s);

    model.fireMicReminder({3, 5});
    EXPECT_EQ(model.micReminderNumbers.get(), (std::vector<qint64>{3, 5}));
    EXPECT_EQ(model.micReminderStart.get(), fired + 1s);
}
