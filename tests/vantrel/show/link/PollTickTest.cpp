// What the poll tick asks QLab, tick by tick.
#include "ReplyTestSupport.h"

#include "show/link/QLabPoller.h"
#include "show/link/QueryBacklog.h"
#include "show/replies/ReplyAddress.h"
#include "show/replies/ReplyHandlers.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QString keys =
    R"(["name","number","uniqueID","type","fileTarget","duration","armed","continueMode"])";

QStringList withPrefix(const QString& prefix, const QStringList& addresses)
{
    QStringList out;
    for (const QString& a : addresses)
        out << prefix + a;
    return out;
}

const QStringList activeCueQueries = withPrefix(
    "/workspace/W/cue/active/",
    {"name", "fileTarget", "actionElapsed", "duration", "isRunning", "isPaused", "isPanicking",
     "continueMode", "infiniteLoop", "percentActionElapsed", "cueTargetNumber"});
const QStringList detailPoll{"/workspace/W/cue/active/uniqueID",
                             "/workspace/W/runningOrPausedCues/uniqueIDs"};
// While cues are listed as playing: also whether a panic fades them out.
const QStringList playingDetailPoll =
    detailPoll + QStringList{"/workspace/W/cue/active/isPanicking"};
const QStringList playheadPoll{"/workspace/W/cue/playhead/uniqueID", "/workspace/W/playheadID",
                               "/workspace/W/cue/playhead/valuesForKeys " + keys};
const QStringList cueTimes = withPrefix(
    "/workspace/W/cue_id/C1/", {"actionElapsed", "percentActionElapsed", "isPaused", "isRunning"});
const QStringList cueDetails = withPrefix(
    "/workspace/W/cue_id/C1/", {"name", "number", "type", "fileTarget", "duration", "startTime",
                                "endTime", "continueMode", "infiniteLoop", "preWait"});

QStringList playheadProperties(const QString& id)
{
    return withPrefix("/workspace/W/cue_id/" + id + "/",
                      {"number", "type", "fileTarget", "duration", "startTime", "endTime", "armed",
                       "continueMode"});
}

struct ScanningTimeline final : TimelineCrawlReplies {
    bool scanning = false;
    bool isTimelineScanning() const override { return scanning; }
};

struct PollTickTest : FollowingModelFixture {
    ScanningTimeline timeline;

    void SetUp() override
    {
        FollowingModelFixture::SetUp();
        model->installTimelineCrawlReplies(&timeline);
    }
    void TearDown() override { model->installTimelineCrawlReplies(nullptr); }

    // One tick; QLab answers every query at once, unless told not to.
    bool qlabAnswers = true;
    QStringList tick()
    {
        scheduler.advance(100ms);
        runPostedWork();
        const QStringList sent = sentSinceLastLook();
        if (qlabAnswers)
            answer(sent);
        return sent;
    }
    void answer(const QStringList& sent)
    {
        for (const QString& address : sent) {
            model->markReplyReceived();
            if (const auto id = cueIDFromAddress(address))
                model->playingCueTracker().applyPlayingCueProperty(*id, address, QJsonValue());
        }
    }
    void knowWorkspace()
    {
        setCache([](CueDataCache& c) { c.workspaceId = "W"; });
    }
    // A cue QLab reports running, as the playing-cue list keeps and publishes it.
    void play(const QString& id, std::optional<qint64> continueMode = std::nullopt)
    {
        PlayingCue cue;
        cue.id = id;
        cue.continueMode = continueMode;
        model->playingCueTracker().with([&](PlayingCueTracker::Bookkeeping& book) {
            book.store.insert(id, cue);
            if (!book.order.contains(id))
                book.order << id;
            if (!book.runningIDs.contains(id))
                book.runningIDs << id;
        });
        model->playingCues = {cue};
    }
};

MicPlotCue micPlotCue(const QString& id, const QString& name = {})
{
    MicPlotCue cue;
    cue.id = id;
    cue.name = name;
    return cue;
}

} // namespace

TEST_F(PollTickTest, BeforeTheWorkspaceIsKnown)
{
    QStringList first;
    for (const QByteArray& message : sender().sentMessages())
        first << describe(message);
    const QStringList light{"/cue/active/uniqueID", "/cue/active/name"};
    EXPECT_EQ(first, light); // the tick at once, when the sender became ready
    EXPECT_EQ(tick(), light);

    setCache([](CueDataCache& c) {
        c.activeCueTargetNumber = "4";
        c.playheadCueTargetNumber = "5";
    });
    EXPECT_EQ(tick(), (QStringList{"/cue/active/name",
                                   "/cue/playhead/uniqueID",
                                   "/cue/active/fileTarget",
                                   "/cue/playhead/fileTarget",
                                   "/cue/playhead/armed",
                                   "/cue/active/actionElapsed",
                                   "/cue/active/duration",
                                   "/cue/active/isRunning",
                                   "/cue/active/isPaused",
                                   "/cue/active/isPanicking",
                                   "/cue/active/continueMode",
                                   "/cue/active/infiniteLoop",
                                   "/cue/active/percentActionElapsed",
                                   "/cue/active/cueTargetNumber",
                                   "/cue/playhead/cueTargetNumber",
                                   "/cue/playhead/duration",
                                   "/cue/playhead/type",
                                   "/cue/playhead/continueMode",
                                   "/cue/playhead/uniqueID",
                                   "/cue/4/startTime",
                                   "/cue/4/endTime",
                                   "/cue/5/actionElapsed",
                                   "/cue/5/startTime",
                                   "/cue/5/endTime"}));
    EXPECT_EQ(tick(), light);
}

// Nothing plays: two light ticks, then a full one; the running cues are asked every tick.
TEST_F(PollTickTest, NothingPlaying)
{
    knowWorkspace();
    setCache([](CueDataCache& c) {
        c.activeCueTargetNumber = "4";
        c.playheadCueTargetNumber = "5";
        c.playheadCueID = "C5";
    });
    const QStringList light = detailPoll;
    EXPECT_EQ(tick(), light); // the second tick since the sender became ready
    // Full: the running cues, the playhead (its properties: the id is new to the poll), the
    // active cue, then the start and end times on this first playhead poll of five.
    EXPECT_EQ(tick(),
              (detailPoll + playheadPoll + QStringList{"/workspace/W/cue_id/C5/name"} +
               playheadProperties("C5") + activeCueQueries +
               QStringList{"/cue/4/startTime", "/cue/4/endTime", "/workspace/W/cue/5/actionElapsed",
                           "/cue/5/startTime", "/cue/5/endTime"}));
    EXPECT_EQ(tick(), light);
    EXPECT_EQ(tick(), light);
    EXPECT_EQ(tick(), (detailPoll + playheadPoll + QStringList{"/workspace/W/cue_id/C5/name"} +
                       activeCueQueries + QStringList{"/workspace/W/cue/5/actionElapsed"}));
}

// A cue plays: every tick is full, its times are asked every tick and its details on detail
// polls 1, 11, 21, ...; the active cue's own queries give way to them, but for whether it panics.
TEST_F(PollTickTest, OneCuePlaying)
{
    knowWorkspace();
    play("C1");
    for (int poll = 1; poll <= 21; ++poll) {
        SCOPED_TRACE(poll);
        QStringList expected = playingDetailPoll + cueTimes;
        if (poll % 10 == 1)
            expected += cueDetails;
        EXPECT_EQ(tick(), expected + playheadPoll);
    }
}

// A QLab that reads slower than it is asked, or not at all, leaves its queries unanswered: the
// poll then asks only what tells it the running cues, and again all once QLab answers.
TEST_F(PollTickTest, AQLabThatLeavesQueriesUnansweredIsAskedLittle)
{
    knowWorkspace();
    for (int i = 1; i <= 100; ++i)
        play("C" + QString::number(i));
    EXPECT_GE(tick().size(), 40); // all answered: the budget's questions and the rest
    qlabAnswers = false;
    for (int i = 0; i < 10; ++i)
        tick();
    int sent = 0;
    int light = 0;
    for (int i = 0; i < 10; ++i) {
        const QStringList queries = tick();
        sent += int(queries.size());
        light += queries == detailPoll;
    }
    // Over a second, whatever the cues playing: the limit, and what one tick asks beside the
    // running cues' questions.
    EXPECT_LE(sent, QueryBacklog::limit + 20);
    EXPECT_GE(light, 5);
    qlabAnswers = true;
    answer(sentSinceLastLook()); // late, but answered
    int full = 0;
    for (int i = 0; i < 12; ++i)
        full += tick().size() >= 40;
    EXPECT_GE(full, 8);
}

// A QLab that reads slower than it is asked has the rest wait in its receive buffer, a couple of
// hundred datagrams: however long a hundred cues play, the poll never leaves more waiting than
// that, and still follows the first cue. QLab reads in the order sent, much slower (the backlog
// of a second shows it) or a little (only how late its answers come does).
TEST_F(PollTickTest, AQLabThatReadsSlowerThanItIsAskedIsNeverFlooded)
{
    knowWorkspace();
    for (int i = 1; i <= 100; ++i)
        play("C" + QString::number(i));
    qlabAnswers = false;
    for (const int readPerTick : {25, 40}) {
        SCOPED_TRACE(readPerTick);
        QStringList waiting;
        qsizetype most = 0;
        int followed = 0;
        for (int i = 0; i < 100; ++i) {
            const QStringList sent = tick();
            followed += int(sent.filter("/cue_id/C1/actionElapsed").size());
            waiting += sent;
            most = std::max(most, waiting.size());
            const QStringList read =
                waiting.first(std::min<qsizetype>(readPerTick, waiting.size()));
            waiting.remove(0, read.size());
            answer(read);
        }
        EXPECT_LE(most, QueryBacklog::limit + 40);
        EXPECT_GE(followed, 30); // three times a second
        answer(waiting);
    }
}

// A QLab that answers every query late but keeps up (a show machine on Wi-Fi, or busy): the
// link's own delay is no queue, so the poll keeps its pace. Eight cues play: the followed cue's
// progress is asked at least five times a second, the next cue on every tick, and every cue's
// name about once a second.
TEST_F(PollTickTest, AQLabThatAnswersLateButKeepsUpIsAskedAtThePollsPace)
{
    knowWorkspace();
    for (int i = 1; i <= 8; ++i)
        play("C" + QString::number(i));
    qlabAnswers = false; // below, late
    std::deque<std::pair<Clock::TimePoint, QStringList>> onTheirWay;
    // The link becomes slower: after a while (the fastest answers of the last seconds are what
    // it takes now) it keeps the pace again.
    for (const auto delay : {250ms, 500ms}) {
        SCOPED_TRACE(delay.count());
        QStringList sent; // over the last five seconds
        for (int step = 1; step <= 1100; ++step) {
            scheduler.advance(10ms);
            runPostedWork();
            const Clock::TimePoint now = scheduler.manualClock().now();
            const QStringList asked = sentSinceLastLook();
            onTheirWay.emplace_back(now, asked);
            while (now - onTheirWay.front().first >= delay) {
                answer(onTheirWay.front().second);
                onTheirWay.pop_front();
            }
            if (step > 600)
                sent += asked;
        }
        EXPECT_GE(sent.filter("/cue_id/C1/actionElapsed").size(), 25);
        EXPECT_GE(sent.filter("/cue/playhead/valuesForKeys").size(), 48);
        for (int i = 1; i <= 8; ++i)
            EXPECT_GE(sent.filter(QString("/cue_id/C%1/name").arg(i)).size(), 3) << i;
    }
}

// A timeline scan holds the waveform preload back, but not the playing cues: a cue that starts
// while the scan runs shows at once.
TEST_F(PollTickTest, TimelineScanHoldsThePreloadButNotTheRunningCues)
{
    knowWorkspace();
    play("C1");
    timeline.scanning = true;
    model->startWaveformPreload("W");
    receive(jsonText(
        {{"address", "/workspace/W/cueLists/uniqueIDs/shallow"}, {"data", QJsonArray{"L1"}}}));
    sentSinceLastLook();
    EXPECT_EQ(tick(), playingDetailPoll + cueTimes + cueDetails + playheadPoll);
    EXPECT_EQ(model->preloadCrawl().queuedRequests().size(), 1);

    timeline.scanning = false;
    EXPECT_EQ(tick(),
              (playingDetailPoll + cueTimes +
               QStringList{"/workspace/W/cue_id/L1/children/uniqueIDs/shallow"} + playheadPoll));
}

// An unchanged next cue: its name every poll, its properties on playhead polls 1, 6, 11, ...;
// a new one at once.
TEST_F(PollTickTest, PlayheadPropertiesCadence)
{
    knowWorkspace();
    play("C1");
    setCache([](CueDataCache& c) { c.playheadCueID = "C5"; });
    for (int poll = 1; poll <= 12; ++poll) {
        SCOPED_TRACE(poll);
        if (poll == 8)
            setCache([](CueDataCache& c) { c.playheadCueID = "C6"; });
        const QString id = poll < 8 ? "C5" : "C6";
        QStringList expected = playheadPoll + QStringList{"/workspace/W/cue_id/" + id + "/name"};
        if (poll % 5 == 1 || poll == 8)
            expected += playheadProperties(id);
        const QStringList sent = tick();
        EXPECT_EQ(sent.mid(sent.indexOf(playheadPoll.first())), expected);
    }
}

// The first playing cue auto-follows: the next cue shown is the one after it in the mic plot's
// order, not QLab's playhead; after the last cue there is none.
TEST_F(PollTickTest, FollowNextMode)
{
    knowWorkspace();
    play("C1", 2);
    model->micPlotCues = {micPlotCue("C0", "Zero"), micPlotCue("c1", "One"),
                          micPlotCue("C2", "Two")};
    setCache([](CueDataCache& c) {
        c.playheadCueID = "C9";
        c.playheadCueName = "QLab's next";
        c.playheadCueNameReceived = true;
    });

    QStringList sent = tick();
    EXPECT_EQ(sent.mid(sent.indexOf("/workspace/W/cue_id/C2/valuesForKeys " + keys)),
              (QStringList{"/workspace/W/cue_id/C2/valuesForKeys " + keys,
                           "/workspace/W/cue_id/C2/name"} +
               playheadProperties("C2")));
    CueDataCache c = cache();
    EXPECT_TRUE(c.followNextActive);
    EXPECT_EQ(c.followNextCueID, "C2");
    EXPECT_EQ(c.playheadCueID, "C2");
    EXPECT_EQ(c.playheadCueName, std::nullopt);
    EXPECT_FALSE(c.playheadCueNameReceived);

    // The follow-next cue stays: its properties again when the playhead poll first sees it,
    // then on one poll in five.
    sent = tick();
    EXPECT_EQ(sent.mid(sent.indexOf("/workspace/W/cue_id/C2/name")),
              (QStringList{"/workspace/W/cue_id/C2/name"} + playheadProperties("C2")));
    sent = tick();
    EXPECT_EQ(sent.mid(sent.indexOf("/workspace/W/cue_id/C2/valuesForKeys " + keys)),
              (QStringList{"/workspace/W/cue_id/C2/valuesForKeys " + keys,
                           "/workspace/W/cue_id/C2/name"}));

    // The playing cue is the last one: no next cue, nothing asked, and it stays so.
    model->micPlotCues = {micPlotCue("C0", "Zero"), micPlotCue("C1", "One")};
    for (int i = 0; i < 3; ++i) {
        sent = tick();
        EXPECT_EQ(sent, playingDetailPoll + cueTimes);
        c = cache();
        EXPECT_TRUE(c.followNextActive);
        EXPECT_EQ(c.followNextCueID, std::nullopt);
        EXPECT_EQ(c.playheadCueID, std::nullopt);
    }

    // It no longer auto-follows: QLab's playhead again.
    play("C1", 0);
    sent = tick();
    EXPECT_EQ(sent, playingDetailPoll + cueTimes + playheadPoll);
    EXPECT_FALSE(cache().followNextActive);
}

TEST_F(PollTickTest, FollowNextLookup)
{
    const ContainerCues containers;
    QLabPoller poller(*model, model->playingCueTracker(), containers);
    using Kind = QLabPoller::FollowNext::Kind;
    PlayingCue first;
    first.id = "B";
    first.continueMode = 2;
    model->micPlotCues = {micPlotCue("a"), micPlotCue("b"), micPlotCue("c")};
    EXPECT_EQ(poller.followNextTarget().kind, Kind::none); // nothing plays
    model->playingCues = {first};
    EXPECT_EQ(poller.followNextTarget(), (QLabPoller::FollowNext{Kind::next, "c"}));
    first.id = "C";
    model->playingCues = {first};
    EXPECT_EQ(poller.followNextTarget().kind, Kind::endOfList);
    first.id = "D";
    model->playingCues = {first};
    EXPECT_EQ(poller.followNextTarget().kind, Kind::none); // not in the mic plot
    first.id = "B";
    first.continueMode.reset();
    model->playingCues = {first};
    EXPECT_EQ(poller.followNextTarget().kind, Kind::none);
}

TEST_F(PollTickTest, ActiveCueThatNeverAnswered)
{
    setCache([](CueDataCache& c) { c.activeCueName = "Shown"; });
    tick();
    tick();
    EXPECT_EQ(cache().activeCueName, "Shown"); // 0.2 s after the sender became ready
    tick();
    EXPECT_EQ(cache().activeCueName, std::nullopt);
}

TEST_F(PollTickTest, ActiveCueThatStoppedAnswering)
{
    const Clock::TimePoint answered = scheduler.clock().now();
    setCache([answered](CueDataCache& c) {
        c.activeCueName = "Intro";
        c.activeCueNameReceived = true;
        c.lastActiveCueResponseTime = answered;
        c.activeCueElapsedTime = 3;
        c.lastElapsedTimeUpdate = answered;
        c.activeCueDuration = 10;
        c.activeCueIsRunning = true;
        c.activeCueIsPaused = false;
        c.activeCueContinueMode = 2;
        c.activeCueTargetNumber = "4";
        c.activeCuePercentElapsed = 0.3;
    });
    tick(); // no poll since the answer yet
    EXPECT_EQ(cache().activeCueName, "Intro");
    tick();
    const CueDataCache c = cache();
    EXPECT_EQ(c.activeCueName, std::nullopt);
    EXPECT_FALSE(c.activeCueNameReceived);
    EXPECT_EQ(c.activeCueElapsedTime, 0);
    EXPECT_EQ(c.lastElapsedTimeUpdate, std::nullopt);
    EXPECT_EQ(c.activeCueDuration, std::nullopt);
    EXPECT_EQ(c.lastActiveCueResponseTime, std::nullopt);
    EXPECT_EQ(c.activeCueContinueMode, std::nullopt);
    EXPECT_EQ(c.activeCuePercentElapsed, 0);
    EXPECT_EQ(c.activeCueIsRunning, true);
    EXPECT_EQ(c.activeCueIsPaused, false);
    EXPECT_EQ(c.activeCueTargetNumber, "4");
}

TEST_F(PollTickTest, PlayheadValueKeysAreEightyTwoBytes)
{
    EXPECT_EQ(QLabPoller::playheadValueKeys.toUtf8().size(), 82);
}
