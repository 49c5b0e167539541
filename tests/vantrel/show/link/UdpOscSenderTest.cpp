/*
 * Runs UdpOscSender over real loopback sockets and checks both the states it reports and the
 * datagrams that arrive. A test hands the sender a StateLog's handler, then turns the event loop
 * until a state is logged, because the outcome comes from the loop and not from start(). A
 * Receiver bound to the port the sender was given shows what was really sent.
 */
#include "support/LinkTestSupport.h"

#include "show/link/UdpOscSender.h"

#include "support/TestUtil.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using State = OscSender::State;

namespace {

struct Receiver {
    QUdpSocket socket;
    // Port 0 lets the system pick a free port, which port() then tells; a given port is for a
    // receiver that must appear where a sender already points.
    Receiver(quint16 port = 0) { socket.bind(QHostAddress::LocalHost, port); }
    quint16 port() const { return socket.localPort(); }
    // The next datagram, waiting for it on the event loop.
    QByteArray next()
    {
        // If the wait runs out, the caller's comparison fails on this text instead of on an empty
        // datagram.
        if (!waitUntil([&] { return socket.hasPendingDatagrams(); }))
            return "(nothing)";
        return socket.receiveDatagram().data();
    }
};

struct StateLog {
    std::vector<State> states;
    OscSender::StateHandler handler()
    {
        // The handler points at this log, so the log must stay in place as long as a report can
        // still come.
        return [this](State state) { states.push_back(state); };
    }
};

} // namespace

TEST(UdpOscSenderTest, BecomesReadyAfterResolvingAndSendsFromAnyThread)
{
    Receiver receiver;
    UdpOscSender sender("localhost", receiver.port());
    StateLog log;
    sender.start(log.handler());
    sender.send("too early");        // dropped: not ready yet
    EXPECT_TRUE(log.states.empty()); // reported later, never from inside start()
    EXPECT_EQ(sender.state(), State::preparing);

    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
    EXPECT_EQ(log.states, std::vector<State>{State::ready});
    ASSERT_TRUE(sender.peerAddress());
    EXPECT_TRUE(sender.peerAddress()->isLoopback());

    sender.send("from main");
    EXPECT_EQ(receiver.next(), "from main");
    // The main thread sits in join() and runs no events meanwhile, so send() has to return without
    // help from the main event loop.
    std::thread other([&] { sender.send("from another thread"); });
    other.join();
    EXPECT_EQ(receiver.next(), "from another thread");
}

// Nothing listening on QLab's port makes the kernel report ECONNREFUSED on a later send; the
// sender stays ready, so a QLab that starts later is reached.
TEST(UdpOscSenderTest, UnreachablePortIsNotAFailure)
{
    const quint16 port = freeUdpPort();
    UdpOscSender sender("127.0.0.1", port);
    StateLog log;
    sender.start(log.handler());
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
    for (int i = 0; i < 5; ++i) {
        sender.send("nobody there");
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(sender.state(), State::ready);
    EXPECT_EQ(log.states, std::vector<State>{State::ready});

    Receiver late(port);
    // Had something else taken the port since, the bind would fail and the port read 0.
    ASSERT_EQ(late.port(), port);
    sender.send("now QLab runs");
    EXPECT_EQ(late.next(), "now QLab runs");
}

TEST(UdpOscSenderTest, UnresolvableHostFails)
{
    // The top-level name "invalid" is reserved and never resolves.
    UdpOscSender sender("no-such-host.invalid", 53000);
    StateLog log;
    sender.start(log.handler());
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }, 15000));
    EXPECT_EQ(log.states, std::vector<State>{State::failed});
    EXPECT_EQ(sender.state(), State::failed);
    EXPECT_FALSE(sender.peerAddress());
}

TEST(UdpOscSenderTest, CancelledSenderReportsNothingAndSendsNothing)
{
    Receiver receiver;
    StateLog log;
    {
        UdpOscSender sender("127.0.0.1", receiver.port());
        sender.start(log.handler());
        sender.cancel();
        EXPECT_EQ(sender.state(), State::cancelled);
        sender.send("after cancel");
        // Run once with the sender alive and again after its end, so a late report from either
        // time would reach the log, which outlives both.
        runPostedWork();
    }
    runPostedWork();
    EXPECT_TRUE(log.states.empty());

    // Cancelled once ready: sends stop.
    UdpOscSender sender("127.0.0.1", receiver.port());
    sender.start(log.handler());
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
    sender.cancel();
    sender.send("after cancel");
    EXPECT_FALSE(sender.peerAddress());
    // Silence can't be waited for, so a marker is sent last: a datagram that either cancelled
    // sender let out would be queued before it and read first.
    QUdpSocket().writeDatagram("marker", QHostAddress::LocalHost, receiver.port());
    EXPECT_EQ(receiver.next(), "marker");
}
