// Both cue-tree crawls when the road their questions went on dies: a stream connection that ends
// with questions out, QLab restarting or falling silent. The same rules hold for both, so each
// case runs against each crawl.
#include "show/crawls/TimelineCrawl.h"
#include "show/crawls/TimelineFields.h"
#include "show/mics/MicPlotCrawl.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"

#include "shared/UserDefaults.h"

#include "CrawlTestSupport.h"
#include "support/LinkTestSupport.h"
#include "support/ManualScheduler.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

enum class Crawl { timeline, micPlot };

std::string crawlName(const ::testing::TestParamInfo<Crawl>& info)
{
    return info.param == Crawl::timeline ? "Timeline" : "MicPlot";
}

struct CrawlRoadsTest : ::testing::TestWithParam<Crawl> {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    ObservableObject owner;
    TimelineFields timelineFields{&owner};
    MicPlotFields micPlotFields{&owner};
    ManualScheduler scheduler;
    FakeCrawlLink link;
    ScriptedQLab qlab;
    // What QLab's side does with a question: true loses it.
    std::function<bool(const SentQuery&)> lost;
    MicPlotStore store{micPlotFields, defaults, [this] { return link.link().workspaceId(); }};
    TimelineCrawl timeline{timelineFields, scheduler, TimelineCrawl::Services{link.link(), {}, {}}};
    MicPlotCrawl micPlot{micPlotFields, store, scheduler, MicPlotCrawl::Services{link.link(), {}}};

    CrawlRoadsTest()
    {
        qlab.addSmallShow();
        qlab.lose = [this](const SentQuery& query) { return lost && lost(query); };
    }

    bool isTimeline() const { return GetParam() == Crawl::timeline; }
    void start()
    {
        if (isTimeline())
            timeline.start();
        else
            micPlot.start();
    }
    void roadOpened()
    {
        if (isTimeline())
            timeline.roadOpened();
        else
            micPlot.roadOpened();
    }
    bool loading() const
    {
        return isTimeline() ? timelineFields.timelineLoading.get()
                            : micPlotFields.micPlotLoading.get();
    }
    QString message() const
    {
        return isTimeline() ? timelineFields.timelineMessage.get()
                            : micPlotFields.micPlotMessage.get();
    }
    QStringList ids() const
    {
        QStringList list;
        for (const MicPlotCue& cue :
             isTimeline() ? timelineFields.timelineCues.get() : micPlotFields.micPlotCues.get())
            list.append(cue.id);
        return list;
    }
    // The questions about the cue lists so far: one crawl asks them first, and nothing else does.
    int cueListQuestions() const { return link.count("/workspace/W/cueLists/uniqueIDs/shallow"); }

    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            runPostedWork();
            qlab.answer(link, &timeline, &micPlot);
            runPostedWork();
            if (!link.hasOutbox())
                return;
        }
        FAIL() << "the crawl keeps asking";
    }
    // Moves time on in steps of 0.1 s, answering and publishing in between, for `time` or until
    // `done` holds. Answers how long it took.
    std::chrono::milliseconds pass(std::chrono::milliseconds time,
                                   const std::function<bool()>& done = {})
    {
        auto passed = 0ms;
        for (; passed < time && !(done && done()); passed += 100ms) {
            scheduler.advance(100ms);
            settle();
        }
        return passed;
    }
    bool complete() const { return !loading() && message().isEmpty() && ids().size() == 4; }
    // The stream brings a piece of an answer every 0.1 s, for `time` or until `done` holds.
    // Answers how long it took.
    std::chrono::milliseconds arrive(std::chrono::milliseconds time,
                                     const std::function<bool()>& done = {})
    {
        auto passed = 0ms;
        for (; passed < time && !(done && done()); passed += 100ms) {
            {
                std::lock_guard lock(link.mutex);
                link.streamHeardAt = scheduler.clock().now();
            }
            pass(100ms);
        }
        return passed;
    }
    // What the status line says of the list QLab left unanswered.
    QString listUnanswered() const
    {
        return QStringLiteral("QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，") +
               (isTimeline() ? TimelineCrawl::incompleteText : MicPlotCrawl::incompleteText);
    }
};

const QStringList showCues{"1", "2a", "2b", "3"};

} // namespace

// The stream connection dies with the crawl's big question out on it (a list's children): it is
// asked again over UDP at once, not after its wait, and without losing a try (the timeline's one
// try at a list's children with their values still goes, rather than its fallback by ids).
TEST_P(CrawlRoadsTest, QuestionsOutOnAStreamThatDiesAreAskedAgainAtOnce)
{
    link.stream = 1;
    lost = [](const SentQuery& query) {
        return query.road == 1 && query.address.contains("/children/");
    };
    start();
    pass(300ms);
    EXPECT_TRUE(loading());

    link.loseStream();
    EXPECT_LE(pass(1s, [&] { return complete(); }), 200ms);
    EXPECT_EQ(ids(), showCues);
    EXPECT_EQ(cueListQuestions(), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/L/children/uniqueIDs/shallow"), isTimeline() ? 0 : 2);
}

// QLab restarting: its stream dies with questions out, UDP cannot carry the big answers (here:
// every child list), and a new stream comes up three seconds later, well within the questions'
// tries: the crawl ends complete on it, without running again.
TEST_P(CrawlRoadsTest, QuestionsOutOnAStreamThatDiesAreAskedOnTheNextOne)
{
    link.stream = 1;
    lost = [&](const SentQuery& query) {
        return query.road == 1 || (query.road == 0 && query.address.contains("/children/"));
    };
    start();
    settle();
    ASSERT_TRUE(loading());
    link.loseStream();
    pass(3s);
    EXPECT_TRUE(loading());
    link.stream = 2;
    pass(5s, [&] { return complete(); });
    EXPECT_EQ(ids(), showCues);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(cueListQuestions(), 2); // on the stream that died, then over UDP: one run
}

// QLab gone for longer than the questions' tries: the crawl ends incomplete and, since a road
// died under it, runs again once QLab answers: at once when QLab answers by then, else when a
// road opens.
TEST_P(CrawlRoadsTest, ACrawlLeftIncompleteByADeadRoadRunsAgainOnceQLabAnswers)
{
    const int tries = QueryPump::Rule().tries;
    for (const bool answersAtTheEnd : {true, false}) {
        SCOPED_TRACE(answersAtTheEnd);
        link.clear();
        link.stream = 1;
        link.answering = false;
        bool down = true;
        lost = [&](const SentQuery&) { return down; };
        start();
        link.loseStream();
        pass(7500ms); // the last try at the cue lists is out
        ASSERT_TRUE(loading());
        ASSERT_EQ(cueListQuestions(), tries + 1);

        if (answersAtTheEnd) {
            // QLab is back just as the last try goes unanswered: the incomplete end is never
            // shown.
            down = false;
            link.answering = true;
            bool shownIncomplete = false;
            pass(3s, [&] {
                shownIncomplete = shownIncomplete || (!message().isEmpty() && !loading());
                return complete();
            });
            EXPECT_FALSE(shownIncomplete);
        } else {
            pass(3s, [&] { return !loading(); });
            EXPECT_TRUE(message().startsWith("QLab 没有")) << message().toStdString();
            pass(2s);
            EXPECT_EQ(cueListQuestions(), tries + 1); // nothing asked while QLab is away
            down = false;
            link.answering = true;
            roadOpened();
        }
        pass(1s, [&] { return complete(); });
        EXPECT_EQ(ids(), showCues);
        EXPECT_EQ(message(), "");
        EXPECT_EQ(cueListQuestions(), tries + 2);
        roadOpened(); // nothing more is owed
        pass(500ms);
        EXPECT_EQ(cueListQuestions(), tries + 2);
    }
}

// Not in a loop against a QLab that keeps dying, nor for a list that truly cannot be read (no
// road died): the incomplete end stays, and says why.
TEST_P(CrawlRoadsTest, RunningAgainIsBounded)
{
    struct Case {
        const char* what;
        bool roadDiesEachRun;
        int runs;
    };
    const Case cases[] = {{"QLab keeps dying", true, 3}, {"no road died", false, 1}};
    const int tries = QueryPump::Rule().tries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.clear();
        lost = [&](const SentQuery&) {
            if (c.roadDiesEachRun) {
                std::lock_guard lock(link.mutex);
                ++link.losses;
            }
            return true;
        };
        start();
        pass(60s, [&] { return !loading(); });
        ASSERT_FALSE(loading());
        EXPECT_EQ(cueListQuestions(), c.runs * tries);
        EXPECT_TRUE(ids().isEmpty());
        EXPECT_EQ(message(), "QLab 没有回答这个工作区有哪些 CUE 列表");
        roadOpened();
        pass(2s);
        EXPECT_FALSE(loading());
        EXPECT_EQ(cueListQuestions(), c.runs * tries);
    }
}

// A QLab slow to answer its first connection: the stream is given up before it came up, and the
// crawl's question for the list's cues goes over UDP, where the big answer cannot come, until it
// is given up. No road died, but the crawl runs again once a stream connection is up (not when
// QLab answers over UDP, where the list still cannot come), and ends complete.
TEST_P(CrawlRoadsTest, AQuestionGivenUpOverUdpRunsAgainOnceAStreamIsUp)
{
    lost = [](const SentQuery& query) {
        return query.road == CrawlLink::datagramRoad && query.address.contains("/children/");
    };
    start();
    pass(15s, [&] { return !loading(); });
    ASSERT_FALSE(loading());
    EXPECT_TRUE(message().startsWith("QLab 没有回答第 1 个 CUE 列表里有哪些 CUE")) << message().toStdString();
    EXPECT_TRUE(ids().isEmpty());
    roadOpened(); // QLab answers over UDP again
    pass(2s);
    EXPECT_EQ(cueListQuestions(), 1);

    link.stream = 1;
    roadOpened();
    pass(1s, [&] { return complete(); });
    EXPECT_EQ(ids(), showCues);
    EXPECT_EQ(cueListQuestions(), 2);
}

// A big answer on a slow link: the answer for the list's cues is arriving on the stream for 15 s
// (the stream tells that it keeps bringing news). It is neither asked again nor given up meanwhile,
// and the crawl ends complete once it has come; nothing else is asked twice.
TEST_P(CrawlRoadsTest, AnAnswerArrivingOnALiveStreamIsWaitedFor)
{
    link.stream = 1;
    std::vector<SentQuery> arriving;
    lost = [&](const SentQuery& query) {
        if (!query.address.contains("/cue_id/L/children/"))
            return false;
        arriving.push_back(query);
        return true;
    };
    start();
    for (auto passed = 0ms; passed < 15s; passed += 100ms) {
        link.streamHeardAt = scheduler.clock().now();
        pass(100ms);
    }
    EXPECT_TRUE(loading());
    ASSERT_EQ(arriving.size(), 1u);
    qlab.reply(arriving.front(), &timeline, &micPlot);
    pass(1s, [&] { return complete(); });
    EXPECT_EQ(ids(), showCues);
    EXPECT_EQ(arriving.size(), 1u);
    const QStringList asked = link.addresses();
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()).size(), asked.size());
}

// A very slow link (24 KiB/s): the answer for the list's cues arrives on the stream for a minute
// and a half, past the time after which a crawl whose QLab no longer answers ends (42 s without
// progress, 30 s without news). It is neither asked again nor given up meanwhile, and the crawl
// ends complete once it has come.
TEST_P(CrawlRoadsTest, AnAnswerArrivingPastTheLimitsIsWaitedFor)
{
    link.stream = 1;
    std::vector<SentQuery> arriving;
    lost = [&](const SentQuery& query) {
        if (!query.address.contains("/cue_id/L/children/"))
            return false;
        arriving.push_back(query);
        return true;
    };
    start();
    arrive(90s, [&] { return !loading(); });
    EXPECT_TRUE(loading());
    EXPECT_EQ(message(),
              isTimeline() ? TimelineCrawl::readingNamesText : MicPlotCrawl::scanningText);
    ASSERT_EQ(arriving.size(), 1u);
    qlab.reply(arriving.front(), &timeline, &micPlot);
    pass(1s, [&] { return complete(); });
    EXPECT_EQ(ids(), showCues);
    EXPECT_EQ(arriving.size(), 1u);
    EXPECT_EQ(cueListQuestions(), 1);
}

// The answer arrives for 50 s and then stops coming, the stream still up: the crawl no longer
// waits for it, and soon ends naming the list.
TEST_P(CrawlRoadsTest, AnAnswerThatStopsArrivingEndsTheCrawl)
{
    link.stream = 1;
    lost = [](const SentQuery& query) { return query.address.contains("/cue_id/L/children/"); };
    start();
    arrive(50s);
    ASSERT_TRUE(loading());
    EXPECT_LE(pass(60s, [&] { return !loading(); }), 15s);
    EXPECT_FALSE(loading());
    EXPECT_EQ(message().toStdString(), listUnanswered().toStdString());
    EXPECT_TRUE(ids().isEmpty());
}

// A QLab whose answer trickles for ever, its stream slow to come up at first (the questions went
// over UDP meanwhile, where the list cannot come): the crawl ends by itself once the answer has
// held it CrawlNews::answerUnderWayLimit past its last whole answer, and is not run again on the
// stream that had its chance.
TEST_P(CrawlRoadsTest, AnAnswerThatTricklesForEverEndsTheCrawlByItself)
{
    lost = [](const SentQuery& query) { return query.address.contains("/cue_id/L/children/"); };
    start();
    pass(2s);
    link.stream = 1;
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(CrawlNews::answerUnderWayLimit);
    const auto took = 2s + arrive(limit + 2min, [&] { return !loading(); });
    EXPECT_GE(took, limit);
    EXPECT_LE(took, limit + 1min);
    EXPECT_FALSE(loading());
    EXPECT_EQ(message().toStdString(), listUnanswered().toStdString());
    arrive(1min);
    roadOpened();
    arrive(1s);
    EXPECT_FALSE(loading());
    EXPECT_EQ(cueListQuestions(), 1);
}

INSTANTIATE_TEST_SUITE_P(Crawls, CrawlRoadsTest, ::testing::Values(Crawl::timeline, Crawl::micPlot),
                         crawlName);
