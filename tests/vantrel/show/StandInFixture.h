#pragma once

#include "ReplyTestSupport.h"

#include "qlab-sim/FakeQLab.h"

#include "show/replies/ReplyHandlers.h"

#include "support/TestUtil.h"

#include <QUdpSocket>

#include <array>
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
    // How long a wait for something that comes may take before the test counts as hung: under
    // the sanitizers, on a busy machine, a show of thousands of cues takes its time.
    static constexpr int hangMs = 60000;

    std::unique_ptr<qlabsim::FakeQLab> qlab;
    OSCManager* model = nullptr;
    quint16 replyPort = 0;
    SyncWatcher sync;
    QUdpSocket testSocket;
    int markers = 0; // sent to the stand-in running now
    int syncs = 0;
    // Off while the stand-in drops every reply: the fixture's sync reply would count as one.
    bool repliesExpected = true;
    // Whether the stand-in also listens for TCP, as QLab does (the crawls then ask there).
    bool standInTcp = true;
    // Whether the stand-in holds its TCP answers (FakeQLab::holdTcpReplies): nothing that goes
    // over TCP is waited for meanwhile.
    bool tcpHeld = false;
    // The model's stream counts when the stand-in (re)started: what went to an earlier one is
    // not this one's.
    QLabStream::Counts streamBase;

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
    // The stand-in on a free port, or again on `port` (as QLab restarted).
    void startStandIn(qlabsim::Workspace workspace, int port = 0)
    {
        QString error;
        // A new stand-in answers on a port of its own; one restarted, where the model listens.
        if (port == 0)
            replyPort = freeUdpPort();
        streamBase = model ? model->link().stream().counts() : QLabStream::Counts();
        markers = 0; // the markers that this stand-in reads
        qlab = qlabsim::FakeQLab::start(std::move(workspace),
                                        {.port = port,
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
        streamBase = QLabStream::Counts(); // a new model's stream starts afresh
        model->installFirstCueReplies(&sync);
        model->qlabHost = "127.0.0.1";
        model->qlabPort = quint16(qlab->port());
        model->reconnect();
        ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); }, hangMs));
        settle();
    }

    int messagesFromModel() const { return qlab->receivedCount() - markers; }

    // Lets every exchange in flight finish, with the clock standing still: the stand-in has
    // answered all the model asked over TCP (the model's stream awaits nothing) and read all it
    // sent over UDP (a marker sent later from another socket has arrived), the model has handled
    // every reply (a sync reply sent later to its reply port has arrived) and the work both
    // posted has run; again, until the model sends nothing more. Each wait is for something that
    // comes, however busy the machine: its bound only ends a test that hangs.
    void settle()
    {
        // At least once: the count is no sign that nothing is under way (a stand-in started
        // again counts afresh).
        int before = 0;
        do {
            before = messagesFromModel();
            runPostedWork();
            // A crawl's answers over TCP bring its next questions without the clock moving: a
            // show of thousands of cues is crawled whole in this wait, which lasts as long as the
            // stream moves.
            ASSERT_TRUE(waitWhileMoving([&] { return streamSettled(); },
                                        [&] { return streamProgress(); }, hangMs))
                << streamReport();
            const std::string marker = "/vantrel-test/marker/" + std::to_string(++markers);
            testSocket.writeDatagram(encodeOSCMessage(QString::fromStdString(marker)),
                                     QHostAddress::LocalHost, quint16(qlab->port()));
            ASSERT_TRUE(waitUntil([&] { return qlab->countReceived(marker) == 1; }, hangMs))
                << "the stand-in never read " << marker << "; " << streamReport();
            if (repliesExpected) {
                const int id = ++syncs;
                testSocket.writeDatagram(
                    jsonText(
                        {{"address", QString("/vantrel-test/sync/%1").arg(id)}, {"status", "ok"}}),
                    QHostAddress::LocalHost, replyPort);
                ASSERT_TRUE(waitUntil([&] { return sync.lastSync == id; }, hangMs))
                    << "the model never read sync " << id << "; " << streamReport();
            }
            runPostedWork();
        } while (before != messagesFromModel());
    }

    // The stand-in's TCP answers held until now go out, to connections that the model may have
    // given up: from here on, what went over those is no longer waited for.
    void releaseTcpReplies()
    {
        qlab->holdTcpReplies(false);
        ASSERT_TRUE(waitUntil(
            [&] { return model->link().stream().state() != QLabStream::State::opening; },
            hangMs));
        ASSERT_TRUE(waitUntil([&] { return qlab->tcpConnectionCount() == 0; }, hangMs))
            << "release only once the model has let its connection go";
        const QLabStream::Counts counts = model->link().stream().counts();
        streamBase.written = counts.written - qlab->tcpMessageCount();
        streamBase.received = counts.received - qlab->tcpReplyCount();
        tcpHeld = false;
    }

    // The stream as both ends count it, for a failure's message.
    std::string streamReport() const
    {
        const QLabStream::Counts c = model->link().stream().counts();
        const auto state = model->link().stream().state();
        return "stream: state " + std::to_string(int(state)) + ", connects " +
               std::to_string(c.connects) + ", losses " + std::to_string(c.losses) +
               ", queued " + std::to_string(c.queued) + ", written " +
               std::to_string(c.written - streamBase.written) + " (stand-in read " +
               std::to_string(qlab->tcpMessageCount()) + "), received " +
               std::to_string(c.received - streamBase.received) + " (stand-in answered " +
               std::to_string(qlab->tcpReplyCount()) + "), UDP drops at the stand-in " +
               std::to_string(qlab->udpReceiveDrops().value_or(0)) + ", last ending \"" +
               model->link().stream().lastEnding().toStdString() + "\"";
    }

    // What has gone over TCP both ways so far.
    std::array<qint64, 4> streamProgress() const
    {
        const QLabStream::Counts counts = model->link().stream().counts();
        return {counts.written, counts.received, qlab->tcpMessageCount(), qlab->tcpReplyCount()};
    }

    // Everything the model sent over TCP has reached the stand-in, and every reply the stand-in
    // sent back has been handed to the model's reply intake. A connection being tried has its
    // answer from the stand-in first (while the stand-in answers at all): before it comes, the
    // crawls ask over UDP, and the clock must not move on meanwhile.
    bool streamSettled() const
    {
        const QLabStream::Counts counts = model->link().stream().counts();
        if (!standInTcp || tcpHeld)
            return counts.queued == 0; // whatever listens there is not the stand-in, or waits
        if (repliesExpected && model->link().stream().state() == QLabStream::State::opening)
            return false;
        return counts.queued == 0 &&
               qlab->tcpMessageCount() == counts.written - streamBase.written &&
               qlab->tcpReplyCount() == counts.received - streamBase.received;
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
