#pragma once

#include "ReplyTestSupport.h"

#include "qlab-sim/FakeQLab.h"

#include "show/replies/ReplyHandlers.h"

#include "support/TestUtil.h"

#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace vantrel::test {

// Sees every reply first; the fixture's own sync replies stop here.
struct SyncWatcher final : FirstCueReplies {
    std::atomic<int> lastSync{0};
    bool handleFirstCueReply(const QString& address, const QJsonValue&, bool) override
    {
        static const QString prefix = "/vantrel-test/sync/";
        if (!address.startsWith(prefix))
            return false;
        lastSync = address.mid(prefix.size()).toInt();
        return true;
    }
};

// The show model following the QLab stand-in over real UDP sockets, both on the fixture's
// manual clock: the stand-in plays its show while the model polls it tick by tick.
struct StandInFixture : ShowModelFixture {
    std::unique_ptr<qlabsim::FakeQLab> qlab;
    OSCManager* model = nullptr;
    quint16 replyPort = 0;
    SyncWatcher sync;
    QUdpSocket testSocket;
    int markers = 0;
    int syncs = 0;
    // Off while the stand-in drops every reply: the fixture's sync reply would count as one.
    bool repliesExpected = true;
    // Whether the stand-in also listens for TCP, as QLab does (the crawls then ask there).
    bool standInTcp = true;

    void SetUp() override { testSocket.bind(QHostAddress::LocalHost, 0); }
    void TearDown() override
    {
        if (model)
            model->installFirstCueReplies(nullptr);
    }

    // The stand-in with the demo show.
    void startDemoStandIn()
    {
        QString error;
        auto workspace = qlabsim::Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        startStandIn(std::move(*workspace));
    }
    void startStandIn(qlabsim::Workspace workspace)
    {
        QString error;
        replyPort = freeUdpPort();
        qlab = qlabsim::FakeQLab::start(std::move(workspace),
                                        {.port = 0,
                                         .replyPort = replyPort,
                                         .clock = &scheduler.manualClock(),
                                         .record = true,
                                         .tcp = standInTcp},
                                        &error);
        ASSERT_TRUE(qlab) << error.toStdString();
    }

    // A model whose link to the stand-in is open and polling.
    void connectModel()
    {
        using namespace std::chrono_literals;
        model = &build(OSCManager::LinkOptions{replyPort, 3s, {}});
        model->installFirstCueReplies(&sync);
        model->qlabHost = "127.0.0.1";
        model->qlabPort = quint16(qlab->port());
        model->reconnect();
        ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); }));
        settle();
    }

    int messagesFromModel() const { return qlab->receivedCount() - markers; }

    // Lets every exchange in flight finish, with the clock standing still: the stand-in has
    // answered all the model asked over TCP (the model's stream awaits nothing) and read all it
    // sent over UDP (a marker sent later from another socket has arrived), the model has handled
    // every reply (a sync reply sent later to its reply port has arrived) and the work both
    // posted has run; again, until the model sends nothing more.
    void settle()
    {
        int before = -1;
        while (before != messagesFromModel()) {
            before = messagesFromModel();
            runPostedWork();
            // Generous: under the sanitizers a show of thousands of cues takes its time.
            ASSERT_TRUE(waitUntil([&] { return streamSettled(); }, 60000));
            const std::string marker = "/vantrel-test/marker/" + std::to_string(++markers);
            testSocket.writeDatagram(encodeOSCMessage(QString::fromStdString(marker)),
                                     QHostAddress::LocalHost, quint16(qlab->port()));
            ASSERT_TRUE(waitUntil([&] { return qlab->countReceived(marker) == 1; }));
            if (repliesExpected) {
                const int id = ++syncs;
                testSocket.writeDatagram(
                    jsonText(
                        {{"address", QString("/vantrel-test/sync/%1").arg(id)}, {"status", "ok"}}),
                    QHostAddress::LocalHost, replyPort);
                ASSERT_TRUE(waitUntil([&] { return sync.lastSync == id; }));
            }
            runPostedWork();
        }
    }

    // Everything the model sent over TCP has reached the stand-in, and every reply the stand-in
    // sent back has been handed to the model's reply intake.
    bool streamSettled() const
    {
        const QLabStream::Counts counts = model->link().stream().counts();
        return counts.queued == 0 && qlab->tcpMessageCount() == counts.written &&
               qlab->tcpReplyCount() == counts.received;
    }

    // One poll tick (and UI tick) with everything it caused.
    void tick()
    {
        using namespace std::chrono_literals;
        scheduler.advance(100ms);
        settle();
        model->uiTick();
        runPostedWork();
    }

    QString cueName(const std::optional<std::string>& id) const
    {
        if (!id)
            return {};
        return qlab->cueProperty(*id, "name").value_or(QJsonValue()).toString();
    }
};

} // namespace vantrel::test
