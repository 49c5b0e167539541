// The timeline and mic-plot crawls of the show model against the QLab stand-in, over real
// sockets, on one manual clock: with the stand-in's TCP port open, as QLab's is (the crawls ask
// there), and with UDP alone.
#include "StandInFixture.h"

#include "shared/SlipFraming.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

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

// One flat cue list of `count` cues, as bench/generated-workspace.py writes a big show: every
// fifth a fade, the others audio cues.
QByteArray flatShow(int count)
{
    QJsonArray cues;
    for (int i = 0; i < count; ++i) {
        QJsonObject cue{
            {"uniqueID",
             QStringLiteral("B%1-0000-4000-8000-000000000000").arg(i, 7, 10, QChar('0'))},
            {"number", QString::number(i + 1)},
            {"name", QStringLiteral("Cue %1 of the generated show").arg(i + 1)},
            {"type", i % 5 == 4 ? "Fade" : "Audio"},
            {"duration", i == 0 ? 600.0 : 2.0 + i % 23}};
        if (i % 5 != 4)
            cue["fileTarget"] = QStringLiteral("/show/audio/generated %1.wav").arg(i + 1);
        cues.append(cue);
    }
    return QJsonDocument(
               QJsonObject{{"uniqueID", "BE000000-0000-4000-8000-000000000000"},
                           {"displayName", "Generated.qlab5"},
                           {"cueLists", QJsonArray{QJsonObject{
                                            {"uniqueID", "BA000000-0000-4000-8000-000000000000"},
                                            {"name", "Main Cue List"},
                                            {"cues", cues}}}}})
        .toJson(QJsonDocument::Compact);
}

// Where the stand-in listens.
enum class Ports { tcpAndUdp, udpOnly };

std::string transportName(const ::testing::TestParamInfo<Ports>& info)
{
    return info.param == Ports::tcpAndUdp ? "TcpAndUdp" : "UdpOnly";
}

// The model following the stand-in through its crawls, on the fixture's manual clock.
struct StandInCrawls : StandInFixture {
    // The stand-in playing `show`, losing replies as `prepare` says, and a model whose link to it
    // is open and polling.
    void connect(const QByteArray& show, const std::function<void(FakeQLab&)>& prepare = {})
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

struct CrawlQLabTest : StandInCrawls, ::testing::WithParamInterface<Ports> {
    CrawlQLabTest() { standInTcp = GetParam() == Ports::tcpAndUdp; }
};

} // namespace

TEST_P(CrawlQLabTest, AGroupsCuesAreListedAndTheGroupIsNot)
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

TEST_P(CrawlQLabTest, AnEmptyCueListSaysSo)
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
TEST_P(CrawlQLabTest, BothCrawlsFinishWhenAFifthOfTheRepliesAreLost)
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
        // Over TCP nothing is lost; over UDP the crawls lose replies too.
        EXPECT_GT(qlab->droppedReplyCount(), GetParam() == Ports::udpOnly ? 20 : 0);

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

// A lost cue-list reply is asked for again (a second later), so the crawl ends; the playing
// cues are polled all along.
TEST_P(CrawlQLabTest, TheTimelineRecoversFromLostCueListReplies)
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
TEST_P(CrawlQLabTest, AGroupListedAmongItsOwnChildren)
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

INSTANTIATE_TEST_SUITE_P(Transports, CrawlQLabTest,
                         ::testing::Values(Ports::tcpAndUdp, Ports::udpOnly), transportName);

namespace {

struct FlatShowTest : CrawlQLabTest {
    // Ticks of 0.1 s on the manual clock, the timeline asked for once the workspace is known (as
    // the window does when it opens), until both crawls have ended and `more` (when given, asked
    // at every tick) says enough. Answers when the crawls had ended, from connecting.
    std::chrono::milliseconds crawlBoth(const std::function<bool()>& more = {})
    {
        const Clock::TimePoint start = scheduler.clock().now();
        bool asked = false;
        std::optional<std::chrono::milliseconds> ended;
        run(60s, [&] {
            if (!asked && model->dataCache().workspaceId) {
                model->startTimelineScan();
                asked = true;
            }
            const bool done = asked && !model->micPlotLoading.get() && timelineDone();
            if (done && !ended)
                ended = std::chrono::duration_cast<std::chrono::milliseconds>(
                    scheduler.clock().now() - start);
            const bool goOn = more && more(); // asked at every tick, also while they crawl
            return done && !goOn;
        });
        return ended.value_or(60s);
    }
    // The UDP datagrams the stand-in's socket dropped.
    std::uint64_t lostDatagrams() const
    {
        const auto drops = qlab->udpReceiveDrops();
        EXPECT_TRUE(drops) << "the stand-in's socket is not in /proc/net/udp";
        return drops.value_or(0);
    }
};

} // namespace

// One flat cue list of thousands of cues answers in more than a datagram holds: over TCP both
// crawls list every cue at once, and the questions never overflow the stand-in's socket.
TEST_P(FlatShowTest, ThousandsOfCuesInOneListReachBothCrawls)
{
    const std::vector<int> counts =
        GetParam() == Ports::udpOnly ? std::vector<int>{2000} : std::vector<int>{2000, 5000};
    for (const int count : counts) {
        SCOPED_TRACE(count);
        connect(flatShow(count));
        ASSERT_FALSE(HasFatalFailure());
        const auto took = crawlBoth();
        ASSERT_FALSE(HasFailure());
        if (GetParam() == Ports::udpOnly) {
            // Where only UDP reaches QLab, the list cannot come; both say so, and which list.
            EXPECT_LE(took, 10s);
            EXPECT_TRUE(model->timelineCues.get().empty());
            EXPECT_EQ(model->timelineMessage.get(),
                      "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
            EXPECT_TRUE(model->micPlotCues.get().empty());
            EXPECT_EQ(model->micPlotMessage.get(),
                      "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，播放 CUE 不完整");
        } else {
            EXPECT_LE(took, 3s);
            ASSERT_EQ(int(model->timelineCues.get().size()), count) << streamReport();
            EXPECT_EQ(model->timelineCues.get().back().name,
                      QStringLiteral("Cue %1 of the generated show").arg(count));
            EXPECT_EQ(model->timelineCues.get()[1].filePath, "/show/audio/generated 2.wav");
            EXPECT_EQ(model->timelineMessage.get(), "");
            ASSERT_EQ(int(model->micPlotCues.get().size()), count) << streamReport();
            EXPECT_EQ(model->micPlotCues.get()[4].type, "Fade");
            EXPECT_EQ(model->micPlotMessage.get(), "");
            // The timeline needed no cue's own query: the children came with their values.
            EXPECT_EQ(qlab->countReceived(ws("/cue_id/B0000001-0000-4000-8000-000000000000/"
                                             "valuesForKeys")),
                      0)
                << streamReport();
        }
        EXPECT_EQ(lostDatagrams(), 0u);
        model->disconnect();
        manager.reset();
        model = nullptr;
        qlab.reset();
    }
}

// A fifth of QLab's UDP replies lost: both crawls of the 2,000-cue show still end complete
// within 10 s, and a cue started every 1.5 s from connecting on, while they run and after,
// shows within a second each time: the poll is never starved.
TEST_P(FlatShowTest, LostRepliesDelayNeitherTheCrawlsNorThePlayingCue)
{
    if (GetParam() == Ports::udpOnly)
        GTEST_SKIP() << "the flat list cannot come over UDP at all";
    connect(flatShow(2000), [](FakeQLab& fake) {
        fake.setReplyDropRate(0.2, 7, qlabsim::DropDraw::PerAddress);
        fake.go(); // cue 1 plays from the start
    });
    ASSERT_FALSE(HasFatalFailure());
    const Clock::TimePoint connectedAt = scheduler.clock().now();
    Clock::TimePoint startedAt = connectedAt;
    std::optional<QString> started = QStringLiteral("B0000000-0000-4000-8000-000000000000");
    std::vector<std::chrono::milliseconds> shownAfter;
    const auto took = crawlBoth([&] {
        const Clock::TimePoint now = scheduler.clock().now();
        if (started) {
            const auto& playing = model->playingCues.get();
            if (std::any_of(playing.begin(), playing.end(),
                            [&](const PlayingCue& cue) { return cue.id == *started; })) {
                shownAfter.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt));
                started.reset();
            } else {
                EXPECT_LT(now - startedAt, 1s) << started->toStdString() << " not shown";
            }
        } else if (now - startedAt >= 1500ms) {
            started = QString::fromStdString(qlab->playheadCueId().value_or(""));
            startedAt = now;
            qlab->go();
        }
        return now - connectedAt < 12s;
    });
    ASSERT_FALSE(HasFailure());
    EXPECT_LE(took, 10s);
    EXPECT_EQ(model->timelineCues.get().size(), 2000u);
    EXPECT_EQ(model->timelineMessage.get(), "");
    EXPECT_EQ(model->micPlotCues.get().size(), 2000u);
    EXPECT_EQ(model->micPlotMessage.get(), "");
    EXPECT_GE(shownAfter.size(), 7u);
    for (const auto after : shownAfter)
        EXPECT_LT(after, 1s);
    EXPECT_GT(qlab->droppedReplyCount(), 0);
    EXPECT_EQ(lostDatagrams(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, FlatShowTest,
                         ::testing::Values(Ports::tcpAndUdp, Ports::udpOnly), transportName);

namespace {

// What listens on QLab's TCP port when QLab's own transport does not.
enum class Foreign { silent, junk };

std::string foreignName(const ::testing::TestParamInfo<Foreign>& info)
{
    return info.param == Foreign::silent ? "Silent" : "Junk";
}

// The stand-in on UDP only, and beside it, on the same port number's TCP side, a program that
// accepts connections and never answers as QLab (a stuck or foreign program, a half-open
// middlebox): it reads and stays silent, or sends junk.
struct ForeignTcpPortTest : StandInCrawls, ::testing::WithParamInterface<Foreign> {
    QTcpServer foreign;
    int connections = 0;
    QByteArray heard;

    ForeignTcpPortTest() { standInTcp = false; }

    void listenBeside(FakeQLab& fake)
    {
        ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost, quint16(fake.port())));
        QObject::connect(&foreign, &QTcpServer::newConnection, &foreign, [this] {
            while (QTcpSocket* socket = foreign.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    heard += socket->readAll();
                    if (GetParam() == Foreign::junk) {
                        socket->write(slipEncode("junk"));
                        socket->write(QByteArray(100, 'j'));
                    }
                });
            }
        });
    }
};

} // namespace

// The crawls never wait on it: they ask over UDP from the first question on, and end as fast as
// with no TCP port at all.
TEST_P(ForeignTcpPortTest, TheCrawlsDoNotWaitOnIt)
{
    connect(nestedShow, [this](FakeQLab& fake) { listenBeside(fake); });
    ASSERT_FALSE(HasFatalFailure());
    const Clock::TimePoint connectedAt = scheduler.clock().now();
    run(5s, [&] { return model->dataCache().workspaceId.has_value(); });
    model->startTimelineScan();
    run(5s, [&] { return micPlotDone() && timelineDone(); });
    EXPECT_LE(scheduler.clock().now() - connectedAt, 1s);
    const QStringList playable = {"A1", "A2", "A3", "F1", "V1", "M1", "A4", "A5", "A6"};
    EXPECT_EQ(idsOf(model->micPlotCues), playable);
    EXPECT_EQ(model->micPlotMessage.get(), "");
    EXPECT_EQ(idsOf(model->timelineCues), playable);
    EXPECT_EQ(model->timelineMessage.get(), "");

    // It was tried, asked only whether it is QLab, and is not the crawls' road.
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(heard, slipEncode(encodeOSCMessage(QLabStream::probeAddress)));
    EXPECT_NE(model->link().stream().state(), QLabStream::State::up);
    EXPECT_EQ(model->link().stream().counts().handedOver, 0);
    // Given up after its wait, and not tried again while refreshes come, for some seconds.
    for (int refresh = 0; refresh < 4; ++refresh) {
        model->startTimelineScan();
        run(2s, [&] { return timelineDone(); });
        EXPECT_EQ(idsOf(model->timelineCues), playable);
    }
    EXPECT_EQ(connections, 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, ForeignTcpPortTest,
                         ::testing::Values(Foreign::silent, Foreign::junk), foreignName);

namespace {

// A port held while its program is away, so that no other program (another test run at the
// same time) takes it: UDP sent there goes unread, and TCP is refused, as where nothing listens.
struct HeldPort {
    QUdpSocket udp;
    QTcpSocket tcp;

    explicit HeldPort(quint16 port)
    {
        udp.bind(QHostAddress::AnyIPv4, port);
        // The stand-in's closed connections wait out their TIME_WAIT on this port.
        tcp.bind(QHostAddress::LocalHost, port, QAbstractSocket::ReuseAddressHint);
    }
    bool isHeld() const
    {
        return udp.state() == QAbstractSocket::BoundState &&
               tcp.state() == QAbstractSocket::BoundState;
    }
};

struct QLabRestartTest : StandInCrawls {
    // The stand-in gone for `time`: the poll ticks on, and whatever the model tries meets a
    // closed port.
    void runWithoutStandIn(std::chrono::milliseconds time)
    {
        for (auto passed = 0ms; passed < time; passed += 100ms) {
            scheduler.advance(100ms);
            runPostedWork();
            // The connection the stand-in dropped is seen to end (what it had sent taken in
            // first), and one tried now is refused.
            ASSERT_TRUE(waitUntil(
                [&] { return model->link().stream().state() == QLabStream::State::down; }, hangMs));
            model->uiTick();
            runPostedWork();
        }
    }
};

} // namespace

// QLab quit and started again while both crawls read a flat 2,000-cue list, with their questions
// out on its TCP stream: back for a moment, or only after the questions have been given up.
// Without a refresh both crawls end complete soon after QLab is back.
TEST_F(QLabRestartTest, BothCrawlsEndCompleteWithoutARefresh)
{
    for (const auto away : {2s, 12s}) {
        SCOPED_TRACE(away.count());
        connect(flatShow(2000), [](FakeQLab& fake) {
            // The big answers are not yet given when QLab goes.
            fake.dropNextReplies("/children/uniqueIDs/shallow", 1);
            fake.dropNextReplies("/children/valuesForKeys", 1);
        });
        ASSERT_FALSE(HasFatalFailure());
        run(5s, [&] { return model->dataCache().workspaceId.has_value(); });
        model->startTimelineScan();
        run(300ms);
        ASSERT_TRUE(model->link().stream().isUp());
        ASSERT_GE(qlab->countReceived(ws("/cue_id/BA000000-0000-4000-8000-000000000000/children/"
                                         "valuesForKeys")),
                  1);
        ASSERT_TRUE(model->micPlotLoading.get());
        ASSERT_TRUE(model->timelineLoading.get());

        const int port = qlab->port();
        qlab.reset();
        {
            const HeldPort held{quint16(port)};
            ASSERT_TRUE(held.isHeld())
                << held.udp.errorString().toStdString() << held.tcp.errorString().toStdString();
            runWithoutStandIn(away);
            ASSERT_FALSE(HasFatalFailure());
        }
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(flatShow(2000), &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        startStandIn(std::move(*workspace), port);
        ASSERT_FALSE(HasFatalFailure());
        const Clock::TimePoint backAt = scheduler.clock().now();
        run(30s, [&] {
            return !model->micPlotLoading.get() && timelineDone() &&
                   model->micPlotCues.get().size() == 2000 &&
                   model->timelineCues.get().size() == 2000;
        });
        EXPECT_LE(scheduler.clock().now() - backAt, 15s);
        EXPECT_EQ(model->micPlotCues.get().size(), 2000u);
        EXPECT_EQ(model->micPlotMessage.get(), "");
        EXPECT_EQ(model->timelineCues.get().size(), 2000u);
        EXPECT_EQ(model->timelineMessage.get(), "");
        model->disconnect();
        manager.reset();
        model = nullptr;
        qlab.reset();
    }
}

// QLab slow to answer its first TCP question (a packet lost on Wi-Fi, a QLab busy at connect):
// its first answers come 2.5 s late, past the 2 s the stream waits for them, so the stream is
// given up before it ever came up, and the crawls ask over UDP, where the flat list cannot come.
// Both end complete without a refresh once the stream's next connection is up.
TEST_F(QLabRestartTest, AFirstAnswerHeldPastItsWaitCostsNeitherCrawl)
{
    tcpHeld = true;
    connect(flatShow(2000), [](FakeQLab& fake) { fake.holdTcpReplies(true); });
    ASSERT_FALSE(HasFatalFailure());
    const Clock::TimePoint connectedAt = scheduler.clock().now();
    run(5s, [&] { return model->dataCache().workspaceId.has_value(); });
    model->startTimelineScan(); // the window opens
    run(2500ms, [&] { return scheduler.clock().now() - connectedAt >= 2500ms; });
    ASSERT_EQ(model->link().stream().state(), QLabStream::State::down);
    releaseTcpReplies();
    ASSERT_FALSE(HasFatalFailure());

    run(30s, [&] {
        return !model->micPlotLoading.get() && timelineDone() &&
               model->micPlotCues.get().size() == 2000 &&
               model->timelineCues.get().size() == 2000;
    });
    EXPECT_LE(scheduler.clock().now() - connectedAt, 15s);
    EXPECT_EQ(model->micPlotCues.get().size(), 2000u);
    EXPECT_EQ(model->micPlotMessage.get(), "");
    EXPECT_EQ(model->timelineCues.get().size(), 2000u);
    EXPECT_EQ(model->timelineMessage.get(), "");
    EXPECT_EQ(model->link().stream().counts().connects, 2);
}

namespace {

struct StreamLinkTest : StandInFixture {};

} // namespace

// Only the poll's UDP replies tell that the link lives and which workspace it follows: where they
// cannot arrive (another program holds the reply port, a firewall), answers over TCP do not show
// the display as live.
TEST_F(StreamLinkTest, AnswersOverTcpAreNoSignOfLife)
{
    startDemoStandIn();
    ASSERT_FALSE(HasFatalFailure());
    qlab->setReplyPort(freeUdpPort()); // the UDP replies go where no one listens
    repliesExpected = false;
    connectModel();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return model->link().stream().isUp(); }));
    // The timeline crawls over TCP, and its answers come.
    model->updateDataCache([&](CueDataCache& cache) {
        cache.workspaceId = QString::fromStdString(qlab->workspace().uniqueID());
    });
    model->startTimelineScan();
    ASSERT_TRUE(waitUntil([&] { return model->link().stream().counts().handedOver >= 1; }));
    runPostedWork();
    EXPECT_FALSE(model->isConnected());
    for (int i = 0; i < 31; ++i)
        tick();
    EXPECT_FALSE(model->timelineCues.get().empty());
    EXPECT_FALSE(model->isConnected());
    EXPECT_FALSE(model->link().hasSender()); // the handshake gave up
    // Nor do they name the workspace: the reply to each would ask QLab for its workspaces (the
    // stream asks once over TCP, when it opens, whether QLab answers there).
    EXPECT_EQ(qlab->countReceived("/workspaces", qlabsim::Transport::Udp), 0);
    // Closed with the link's sender.
    EXPECT_EQ(model->link().stream().state(), QLabStream::State::closed);
}
