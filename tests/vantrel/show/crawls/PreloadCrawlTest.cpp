// The waveform preload's walk of the cue tree.
#include "ReplyTestSupport.h"

#include "show/crawls/PreloadCrawl.h"

#include <QJsonArray>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

struct PreloadCrawlTest : ::testing::Test {
    RecordingPreloader preloader;
    PreloadCrawl crawl{preloader};

    static QString cue(const QString& id, const QString& request)
    {
        return "/workspace/W/cue_id/" + id + request;
    }
    // A property reply for a cue, as the router hands it over.
    void reply(const QString& id, const QString& key, const QJsonValue& data)
    {
        crawl.handleProperty(id, cue(id, "/" + key), data);
    }
    // Takes every queued request.
    QStringList drain() { return crawl.takeRequests(1000); }
    // A media cue met by the walk, with its details asked for.
    void meetAudio(const QString& id)
    {
        crawl.handleChildIDs({id});
        reply(id, "type", "Audio");
        drain();
    }
};

} // namespace

TEST_F(PreloadCrawlTest, StartsOncePerWorkspace)
{
    EXPECT_EQ(crawl.start("W"), "/workspace/W/cueLists/uniqueIDs/shallow");
    EXPECT_FALSE(crawl.hasAnswered());
    crawl.handleCueListIDs({"L1"});
    EXPECT_TRUE(crawl.hasAnswered());
    EXPECT_EQ(crawl.start("W"), std::nullopt);
    EXPECT_TRUE(crawl.hasAnswered());
    EXPECT_EQ(crawl.queuedRequests(), QStringList{cue("L1", "/children/uniqueIDs/shallow")});
    EXPECT_EQ(crawl.start("V"), "/workspace/V/cueLists/uniqueIDs/shallow");
    EXPECT_TRUE(crawl.queuedRequests().isEmpty());
    EXPECT_FALSE(crawl.hasAnswered()); // a new walk waits for its own answer
    crawl.handleCueListIDs({});        // an empty workspace answers too
    EXPECT_TRUE(crawl.hasAnswered());
    crawl.reset();
    EXPECT_EQ(crawl.workspaceId(), std::nullopt);
    EXPECT_FALSE(crawl.hasAnswered());
    crawl.handleCueListIDs({"L1"}); // no walk: nothing
    EXPECT_TRUE(crawl.queuedRequests().isEmpty());
    EXPECT_FALSE(crawl.hasAnswered());
}

TEST_F(PreloadCrawlTest, EachCueIsAskedForItsTypeOnce)
{
    crawl.start("W");
    crawl.handleChildIDs({"A", "B", "A"});
    crawl.handleChildIDs({"A", "B"});
    EXPECT_EQ(drain(), (QStringList{cue("A", "/type"), cue("B", "/type")}));
    // Ids that would change the address are passed over.
    crawl.handleChildIDs({"X/stop", "*"});
    crawl.handleCueListIDs({"L/1"});
    EXPECT_TRUE(drain().isEmpty());
}

TEST_F(PreloadCrawlTest, WalksContainersToAnyDepth)
{
    crawl.start("W");
    crawl.handleCueListIDs({"L1"});
    EXPECT_EQ(drain(), QStringList{cue("L1", "/children/uniqueIDs/shallow")});
    QString parent = "G0";
    crawl.handleChildIDs({parent});
    for (int depth = 1; depth <= 20; ++depth) {
        EXPECT_EQ(drain(), QStringList{cue(parent, "/type")});
        reply(parent, "type", depth % 2 ? "Group" : "Playlist");
        EXPECT_EQ(drain(), QStringList{cue(parent, "/children/uniqueIDs/shallow")});
        parent = QString("G%1").arg(depth);
        crawl.handleChildIDs({parent});
    }
    // A memo, and "audio" in the wrong case, end the walk.
    drain();
    crawl.handleChildIDs({"M", "a"});
    drain();
    reply("M", "type", "Memo");
    reply("a", "type", "audio");
    reply("G0", "type", "Group"); // a repeated type expands nothing again
    EXPECT_TRUE(drain().isEmpty());
}

TEST_F(PreloadCrawlTest, MediaFilesAreHandedOverOnceWithTheirTimes)
{
    crawl.start("W");
    crawl.handleChildIDs({"A"});
    drain();
    reply("A", "type", "Audio");
    EXPECT_EQ(drain(),
              (QStringList{cue("A", "/fileTarget"), cue("A", "/startTime"), cue("A", "/endTime")}));
    reply("A", "fileTarget", "/show/a.wav");
    reply("A", "startTime", 0);
    EXPECT_TRUE(preloader.paths().isEmpty()); // the end time is not known yet
    reply("A", "endTime", 0);                 // 0 is a known time
    EXPECT_EQ(preloader.paths(), QStringList{"/show/a.wav"});
    reply("A", "endTime", 0);
    reply("A", "fileTarget", "/show/a.wav");
    EXPECT_EQ(preloader.paths(), QStringList{"/show/a.wav"});
    EXPECT_TRUE(crawl.cue("A")->loaded);

    // Without a file, or with a time that is not a number, nothing is handed over.
    meetAudio("B");
    reply("B", "fileTarget", "");
    reply("B", "startTime", 0);
    reply("B", "endTime", 5);
    meetAudio("C");
    reply("C", "fileTarget", "/show/c.wav");
    reply("C", "startTime", "soon");
    reply("C", "endTime", 5);
    meetAudio("D");
    reply("D", "fileTarget", "/show/d.wav");
    reply("D", "notes", 1);
    EXPECT_EQ(preloader.paths(), QStringList{"/show/a.wav"});

    // A cue the walk never met is not handled; neither is a reply after the walk is forgotten.
    reply("Z", "type", "Audio");
    EXPECT_EQ(crawl.cue("Z"), std::nullopt);
    crawl.reset();
    reply("A", "type", "Audio");
    EXPECT_TRUE(drain().isEmpty());
}

// QLab restarted, or fell silent a while: what the walk asked then was lost, and is not asked
// again on its own. Asked once more, it asks what the walk still lacks, and nothing it has.
TEST_F(PreloadCrawlTest, AskingAgainAsksWhatTheWalkLacks)
{
    EXPECT_EQ(crawl.askAgain(), std::nullopt); // no walk
    crawl.start("W");
    crawl.handleChildIDs({"G", "A", "B", "C", "M"});
    reply("G", "type", "Group");
    reply("A", "type", "Audio");
    reply("A", "fileTarget", "/show/a.wav");
    reply("A", "startTime", 0);
    reply("A", "endTime", 3);
    reply("B", "type", "Audio");
    reply("B", "fileTarget", "/show/b.wav");
    reply("M", "type", "Memo");
    drain(); // all sent; the answers for C, B's times and G's children were lost
    ASSERT_EQ(preloader.paths(), QStringList{"/show/a.wav"});

    EXPECT_EQ(crawl.askAgain(), "/workspace/W/cueLists/uniqueIDs/shallow");
    QStringList asked = drain();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{cue("B", "/endTime"), cue("B", "/startTime"), cue("C", "/type"),
                                  cue("G", "/children/uniqueIDs/shallow")}));
    reply("B", "startTime", 1);
    reply("B", "endTime", 2);
    EXPECT_EQ(preloader.paths(), (QStringList{"/show/a.wav", "/show/b.wav"}));
}

namespace {

struct PreloadPumpTest : FollowingModelFixture {
    // The model follows workspace W and its walk has `count` requests queued.
    void queueRequests(int count)
    {
        receive(oscReply("/cue/active/name", {{"workspace_id", "W"}, {"status", "error"}}));
        QJsonArray ids;
        for (int i = 0; i < count; ++i)
            ids.append(QString("C%1").arg(i));
        receive(jsonText(
            {{"address", "/workspace/W/cue_id/L1/children/uniqueIDs/shallow"}, {"data", ids}}));
        sentSinceLastLook();
    }
    // The preload requests of the next `ticks` ticks, one count per tick; QLab answers each
    // query (with nothing the walk reads) while `answering`.
    bool answering = true;
    std::vector<int> preloadsPerTick(int ticks)
    {
        std::vector<int> counts;
        for (int i = 0; i < ticks; ++i) {
            scheduler.advance(100ms);
            runPostedWork();
            const QStringList sent = sentSinceLastLook();
            for (qsizetype n = 0; answering && n < sent.size(); ++n)
                model->markReplyReceived();
            counts.push_back(int(sent.filter(QRegularExpression("/type$")).size()));
        }
        return counts;
    }
};

} // namespace

// While nothing plays, a detail poll comes every third tick; each sends a dozen requests.
TEST_F(PreloadPumpTest, ADozenPerDetailPoll)
{
    queueRequests(30);
    EXPECT_EQ(preloadsPerTick(9), (std::vector<int>{0, 12, 0, 0, 12, 0, 0, 6, 0}));
}

// A link that failed keeps its queue; a reconnect goes on where the walk stood, and a
// disconnect starts it again from the top.
TEST_F(PreloadPumpTest, FailedLinkKeepsTheWalk)
{
    answering = false; // (an answer would open the road again, which asks what the failure lost)
    queueRequests(14);
    sender().report(OscSender::State::failed);
    runPostedWork();
    EXPECT_EQ(preloadsPerTick(6), (std::vector<int>(6, 0)));
    EXPECT_EQ(model->preloadCrawl().queuedRequests().size(), 14);

    model->reconnect(); // the same workspace: the walk goes on
    sender().report(OscSender::State::ready);
    runPostedWork();
    seen = 0; // a new sender
    EXPECT_EQ(preloadsPerTick(6), (std::vector<int>{12, 0, 0, 2, 0, 0}));

    model->disconnect();
    EXPECT_EQ(model->preloadCrawl().workspaceId(), std::nullopt);
    model->reconnect();
    sender().report(OscSender::State::ready);
    runPostedWork();
    seen = 0;
    sentSinceLastLook();
    receive(oscReply("/cue/active/name", {{"workspace_id", "W"}, {"status", "error"}}));
    EXPECT_EQ(sentSinceLastLook(),
              (QStringList{"/workspace/W/cueLists/uniqueIDs/shallow", "/workspaces"}));
}
