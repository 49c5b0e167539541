// The timeline and mic-plot crawls of the show model against the QLab stand-in, over real UDP
// sockets, on one manual clock.
#include "StandInFixture.h"

#include <QJsonArray>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;
using qlabsim::FakeQLab;

namespace {

// A cue list holding cue 1, a group G with cues 2a and 2b, and cue 3 (a memo, no file).
const char* const groupShow = R"({
    "uniqueID": "WS-CRAWL", "displayName": "Crawl.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "One", "type": "Audio",
          "fileTarget": "/show/one.wav", "duration": 60 },
        { "uniqueID": "G", "number": "2", "name": "Both", "type": "Group", "cues": [
            { "uniqueID": "C2a", "number": "2a", "name": "Two A", "type": "Audio",
              "fileTarget": "/show/2a.wav", "duration": 4 },
            { "uniqueID": "C2b", "number": "2b", "name": "Two B", "type": "Audio",
              "fileTarget": "/show/2b.wav", "duration": 3 } ] },
        { "uniqueID": "C3", "number": "3", "name": "Three", "type": "Memo" } ] } ] })";

// Two cue lists, groups within groups, a cart and a cue listed nowhere else.
const char* const nestedShow = R"({
    "uniqueID": "WS-NEST", "displayName": "Nested.qlab5",
    "cueLists": [
      { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "A1", "number": "1", "name": "Pre", "type": "Audio",
          "fileTarget": "/show/pre.wav", "duration": 30 },
        { "uniqueID": "G1", "number": "2", "name": "Outer", "type": "Group", "cues": [
            { "uniqueID": "A2", "number": "2.1", "name": "Rain", "type": "Audio",
              "fileTarget": "/show/rain.wav", "duration": 8 },
            { "uniqueID": "G2", "number": "2.2", "name": "Inner", "type": "Group", "cues": [
                { "uniqueID": "A3", "number": "2.2.1", "name": "Thunder", "type": "Audio",
                  "fileTarget": "/show/thunder.wav", "duration": 3 },
                { "uniqueID": "F1", "number": "2.2.2", "name": "Fade rain", "type": "Fade",
                  "cueTarget": "A2", "duration": 2 } ] },
            { "uniqueID": "V1", "number": "2.3", "name": "Clip", "type": "Video",
              "fileTarget": "/show/clip.mov", "duration": 12 } ] },
        { "uniqueID": "M1", "number": "3", "name": "Note", "type": "Memo" },
        { "uniqueID": "A4", "number": "4", "name": "Bows", "type": "Audio",
          "fileTarget": "/show/bows.wav", "duration": 40 } ] },
      { "uniqueID": "L2", "name": "Spot effects", "cues": [
        { "uniqueID": "K1", "number": "", "name": "Cart", "type": "Cart", "cues": [
            { "uniqueID": "A5", "number": "S1", "name": "Doorbell", "type": "Audio",
              "fileTarget": "/show/bell.wav", "duration": 2 } ] },
        { "uniqueID": "A6", "number": "S2", "name": "Phone", "type": "Audio",
          "fileTarget": "/show/phone.wav", "duration": 5 } ] } ] })";

const char* const emptyShow = R"({
    "uniqueID": "WS-EMPTY", "displayName": "Empty.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [] } ] })";

QStringList idsOf(const std::vector<MicPlotCue>& cues)
{
    QStringList ids;
    for (const MicPlotCue& cue : cues)
        ids.append(cue.id);
    return ids;
}

QStringList namesOf(const std::vector<MicPlotCue>& cues)
{
    QStringList names;
    for (const MicPlotCue& cue : cues)
        names.append(cue.name);
    return names;
}

struct CrawlQLabTest : StandInFixture {
    // The stand-in playing `show`, losing replies as `prepare` says, and a model whose link to it
    // is open and polling.
    void connect(const char* show, const std::function<void(FakeQLab&)>& prepare = {})
    {
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(show, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        startStandIn(std::move(*workspace));
        ASSERT_FALSE(HasFatalFailure());
        if (prepare)
            prepare(*qlab);
        connectModel();
    }

    // Poll ticks (and UI ticks) with everything they cause, for `time`, or until `done`.
    void run(std::chrono::milliseconds time, const std::function<bool()>& done = {})
    {
        for (auto passed = 0ms; passed < time; passed += 100ms) {
            if (done && done())
                return;
            scheduler.advance(100ms);
            settle();
            if (HasFatalFailure())
                return;
            model->uiTick();
            runPostedWork();
        }
    }

    bool micPlotDone() const
    {
        return !model->micPlotLoading.get() && !model->micPlotCues.get().empty();
    }
    bool timelineDone() const
    {
        return !model->isTimelineScanning() && !model->timelineLoading.get();
    }
    std::string ws(const std::string& address) const
    {
        return "/workspace/" + qlab->workspace().uniqueID() + address;
    }
};

} // namespace

TEST_F(CrawlQLabTest, AGroupsCuesAreListedAndTheGroupIsNot)
{
    connect(groupShow);
    ASSERT_FALSE(HasFatalFailure());
    // The followed workspace's mic plot was crawled without being asked.
    run(1s, [&] { return micPlotDone(); });
    EXPECT_EQ(idsOf(model->micPlotCues), (QStringList{"C1", "C2a", "C2b", "C3"}));
    EXPECT_EQ(namesOf(model->micPlotCues), (QStringList{"One", "Two A", "Two B", "Three"}));
    EXPECT_EQ(model->micPlotCues.get()[1].duration, 4.0);
    EXPECT_EQ(model->micPlotMessage.get(), "");
    EXPECT_EQ(qlab->countReceived(ws("/cue_id/G/duration")), 0);

    model->startTimelineScan();
    EXPECT_TRUE(model->timelineLoading);
    run(1s, [&] { return timelineDone(); });
    EXPECT_EQ(idsOf(model->timelineCues), (QStringList{"C1", "C2a", "C2b", "C3"}));
    const MicPlotCue& twoB = model->timelineCues.get()[2];
    EXPECT_EQ(twoB.name, "Two B");
    EXPECT_EQ(twoB.number, "2b");
    EXPECT_EQ(twoB.type, "Audio");
    EXPECT_EQ(twoB.duration, 3.0);
    EXPECT_EQ(twoB.filePath, "/show/2b.wav");
    EXPECT_FALSE(twoB.colorName);
    EXPECT_EQ(model->timelineMessage.get(), "");
    // The group's children came with their values: no cue was asked for its own.
    EXPECT_EQ(qlab->countReceived(ws("/cue_id/G/children/valuesForKeys")), 1);
    EXPECT_EQ(qlab->countReceived(ws("/cue_id/C2a/valuesForKeys")), 0);
}

TEST_F(CrawlQLabTest, AnEmptyCueListSaysSo)
{
    connect(emptyShow);
    ASSERT_FALSE(HasFatalFailure());
    run(1s, [&] { return !model->micPlotLoading.get() && !model->micPlotMessage.get().isEmpty(); });
    EXPECT_TRUE(model->micPlotCues.get().empty());
    EXPECT_EQ(model->micPlotMessage.get(), "这个工作区里没有播放 CUE");

    model->startTimelineScan();
    run(1s, [&] { return timelineDone(); });
    EXPECT_TRUE(model->timelineCues.get().empty());
    EXPECT_FALSE(model->timelineLoading);
    EXPECT_EQ(model->timelineMessage.get(), "这个工作区里没有 CUE");
}

// One reply in five is lost; which ones depends only on the address and how often it was
// asked, so each seed loses the same replies on every run.
TEST_F(CrawlQLabTest, BothCrawlsFinishWhenAFifthOfTheRepliesAreLost)
{
    const QStringList playable = {"A1", "A2", "A3", "F1", "V1", "M1", "A4", "A5", "A6"};
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        connect(nestedShow, [seed](FakeQLab& fake) {
            fake.setReplyDropRate(0.2, seed, qlabsim::DropDraw::PerAddress);
        });
        ASSERT_FALSE(HasFatalFailure());
        run(5s, [&] { return model->dataCache().workspaceId.has_value(); });
        model->startTimelineScan();
        run(120s, [&] { return micPlotDone() && timelineDone(); });
        EXPECT_GT(qlab->droppedReplyCount(), 20);

        const QStringList names = {"Pre",  "Rain", "Thunder",  "Fade rain", "Clip",
                                   "Note", "Bows", "Doorbell", "Phone"};
        EXPECT_EQ(idsOf(model->micPlotCues), playable);
        EXPECT_EQ(namesOf(model->micPlotCues), names);
        EXPECT_EQ(idsOf(model->timelineCues), playable);
        EXPECT_EQ(namesOf(model->timelineCues), names);
        EXPECT_FALSE(model->timelineLoading);
        EXPECT_EQ(model->timelineMessage.get(), "");
        model->disconnect();
        manager.reset();
        model = nullptr;
        qlab.reset();
    }
}

// A lost cue-list reply is asked for again (a second later), so the crawl ends and the
// running-cue polls, which wait while it scans, come back.
TEST_F(CrawlQLabTest, TheTimelineRecoversFromLostCueListReplies)
{
    connect(groupShow);
    ASSERT_FALSE(HasFatalFailure());
    run(1s, [&] { return micPlotDone(); });
    qlab->go(); // cue 1 plays
    run(1s, [&] { return !model->playingCues.get().empty(); });
    ASSERT_EQ(model->playingCues.get().size(), 1u);

    qlab->dropNextReplies("/cueLists/uniqueIDs/shallow", 2);
    const int asked = qlab->countReceived(ws("/cueLists/uniqueIDs/shallow"));
    model->startTimelineScan();
    run(1500ms);
    EXPECT_TRUE(model->isTimelineScanning());
    EXPECT_EQ(model->timelineMessage.get(), "正在读取名称和时长…");
    run(2s, [&] { return timelineDone(); });
    EXPECT_EQ(qlab->countReceived(ws("/cueLists/uniqueIDs/shallow")), asked + 3);
    EXPECT_EQ(idsOf(model->timelineCues), (QStringList{"C1", "C2a", "C2b", "C3"}));

    // The running cues are polled again: the next GO shows in the playing-cue list.
    qlab->setPlayhead("G");
    qlab->go();
    run(2s, [&] { return model->playingCues.get().size() >= 3; });
    QStringList playing;
    for (const PlayingCue& cue : model->playingCues.get())
        playing.append(cue.id);
    EXPECT_TRUE(playing.contains("C1"));
    EXPECT_TRUE(playing.contains("C2a"));
    EXPECT_TRUE(playing.contains("C2b"));
}

// QLab never lists a group inside itself; if a reply does, both crawls still end.
TEST_F(CrawlQLabTest, AGroupListedAmongItsOwnChildren)
{
    connect(groupShow, [](FakeQLab& fake) {
        fake.overrideReplyData(
            "/cue_id/G/children/uniqueIDs/shallow",
            QJsonArray{QJsonObject{{"uniqueID", "G"}}, QJsonObject{{"uniqueID", "C2a"}}});
        fake.overrideReplyData(
            "/cue_id/G/children/valuesForKeys",
            QJsonArray{QJsonObject{{"uniqueID", "C2a"}, {"name", "Two A"}, {"type", "Audio"}},
                       QJsonObject{{"uniqueID", "G"}, {"name", "Both"}, {"type", "Group"}},
                       QJsonObject{{"uniqueID", "L1"}, {"name", "Main"}, {"type", "Cue List"}}});
    });
    ASSERT_FALSE(HasFatalFailure());
    run(2s, [&] { return micPlotDone(); });
    EXPECT_EQ(idsOf(model->micPlotCues), (QStringList{"C1", "C2a", "C3"}));

    model->startTimelineScan();
    run(60s, [&] { return timelineDone(); });
    EXPECT_EQ(idsOf(model->timelineCues), (QStringList{"C1", "C2a", "C3"}));
    EXPECT_FALSE(model->timelineLoading);
}
