// The web page's view of a show that the QLab stand-in plays: the show model linked to the
// stand-in over loopback UDP, the web service in front of it, all in this process.
#include "show/cues/CueText.h"

#include "WebTestSupport.h"

#include "support/WebServiceFixture.h"

#include "qlab-sim/FakeQLab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;
using qlabsim::FakeQLab;
using test::httpGet;
using test::httpPost;
using test::waitUntil;

namespace {

const QByteArray workspaceJson = R"({
    "uniqueID": "WS-WEB", "displayName": "Web Test.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "Intro", "type": "Audio",
          "fileTarget": "/show/intro.wav", "duration": 30 },
        { "uniqueID": "C2", "number": "2", "name": "Storm", "type": "Audio",
          "fileTarget": "/show/storm.wav", "duration": 20 } ] } ] })";

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

class QLabSimServiceTest : public test::WebServiceFixture {
protected:
    void SetUp() override
    {
        const quint16 replyPort = freeUdpPort();
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(workspaceJson, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        qlab = FakeQLab::start(*workspace, {.port = 0, .replyPort = replyPort, .clock = &qlabClock},
                               &error);
        ASSERT_TRUE(qlab) << error.toStdString();

        model = &show.buildSettled(OSCManager::LinkOptions{replyPort, 3s, {}});
        model->qlabHost = QStringLiteral("127.0.0.1");
        model->qlabPort = quint16(qlab->port());
        connectedLog = model->isConnected.subscribe([this](bool c) { connectedWrites << c; });

        show.store.setBool(WebStatusServer::enabledKey, true);
        makeServer();
        attachAndWait();
    }
    void TearDown() override
    {
        server.reset();
        show.manager.reset();
        qlab.reset();
    }

    QJsonObject status()
    {
        return QJsonDocument::fromJson(httpGet(server->port(), "/api/status").body).object();
    }
    // The show model's ticks: the poll every 0.1 s and the UI tick that publishes its replies.
    void tick(std::chrono::milliseconds span)
    {
        for (auto t = 0ms; t < span; t += 100ms) {
            show.scheduler.advance(100ms);
            QCoreApplication::processEvents();
        }
    }

    ManualClock qlabClock;
    std::unique_ptr<FakeQLab> qlab;
    QList<bool> connectedWrites;
    Subscription connectedLog;
};

} // namespace

TEST_F(QLabSimServiceTest, ConnectsTheLinkFromThePage)
{
    EXPECT_EQ(status()["connected"], false);

    EXPECT_EQ(httpPost(server->port(), "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); })) << "the link opened";
    // QLab's first answer makes the link count as connected.
    model->requestWorkspaces();
    ASSERT_TRUE(waitUntil([&] { return model->isConnected(); }));
    EXPECT_EQ(status()["connected"], true);

    // An established link is never reopened from the page.
    connectedWrites.clear();
    EXPECT_EQ(httpPost(server->port(), "/api/connect", {}).status, 204);
    EXPECT_EQ(httpGet(server->port(), "/api/ready").status, 200); // the command's hop has run
    QCoreApplication::processEvents();
    EXPECT_TRUE(connectedWrites.isEmpty());
    EXPECT_TRUE(model->isConnected());
}

// The page as a browser sees it while the stand-in plays: the model polls QLab on its ticks and
// each status request shows the cue playing now.
TEST_F(QLabSimServiceTest, StatusFollowsTheCueTheStandInPlays)
{
    EXPECT_EQ(httpPost(server->port(), "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        return model->isConnected();
    }));
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        return status()["next"].toObject()["name"] == "Intro";
    }));

    qlab->go();
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        const QJsonObject json = status();
        return json["playingStatus"] == "play" &&
               json["playing"][0].toObject()["name"] == "Intro";
    }));
    // The playhead moves on to the next cue. The first cue's card may show unnamed for a tick
    // when the running-cue list takes over from the active cue before its details are in.
    QJsonObject json;
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        json = status();
        return json["next"].toObject()["name"] == "Storm" &&
               json["playing"][0].toObject()["name"] == "Intro";
    })) << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(json["connected"], true);
    EXPECT_EQ(json["next"].toObject()["number"], "#2");

    // As the cue plays on, the page's labels follow (the model may predict a tenth or so ahead
    // of QLab's last reply). A sample that knows the cue's duration has all three labels.
    qlabClock.advance(std::chrono::nanoseconds(5s));
    QJsonObject cue;
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        cue = status()["playing"][0].toObject();
        return cue["elapsedLabel"].toString().startsWith("0:05.") && cue.contains("durationLabel");
    })) << QJsonDocument(cue).toJson(QJsonDocument::Compact).toStdString();
    const double shown = cue["elapsedLabel"].toString().mid(2).toDouble();
    EXPECT_EQ(cue["durationLabel"], "0:30.0");
    EXPECT_EQ(cue["remainingLabel"].toString(), u'-' + formatTenths(30 - shown))
        << QJsonDocument(cue).toJson(QJsonDocument::Compact).toStdString();
}

// QLab lists a running cue list with all its cues: the page lists only the one that plays.
TEST_F(QLabSimServiceTest, StatusListsOnlyThePlayingCueOfAWholeList)
{
    qlab->setContainersListAllChildren(true);
    EXPECT_EQ(httpPost(server->port(), "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        return model->isConnected();
    }));
    // Neither the idle cue nor the list itself ever shows (the reply's own form tells a list).
    QJsonObject json;
    const auto names = [&] {
        json = status();
        QStringList shown;
        for (const QJsonValue& cue : json["playing"].toArray())
            shown << cue.toObject()["name"].toString();
        EXPECT_FALSE(shown.contains("Storm"));
        EXPECT_FALSE(shown.contains("Main"));
        return shown;
    };
    qlab->go();
    const auto wholeListSeen = [&] {
        return model->playingCueTracker().with(
            [](PlayingCueTracker::Bookkeeping& book) { return book.store.contains("C2"); });
    };
    // Until the running-cue list is in, the card is the active cue's; the list's own card may
    // show unnamed for a tick while the first cue's details are on their way.
    ASSERT_TRUE(waitUntil([&] {
        tick(100ms);
        return wholeListSeen() && names() == QStringList{"Intro"} && json["playingReady"] == true;
    }));
    for (int i = 0; i < 20; ++i) {
        tick(100ms);
        EXPECT_EQ(names(), QStringList{"Intro"});
    }
}
