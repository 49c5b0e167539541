#include "support/LinkTestSupport.h"

#include "show/link/QLabLink.h"

#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;
using State = OscSender::State;

namespace {

struct QLabLinkTest : ::testing::Test {
    ManualScheduler scheduler;
    ObservableObject owner;
    Published<bool> isConnected{&owner, false};
    std::vector<bool> connectedWrites;
    Subscription connectedLog =
        isConnected.subscribe([this](bool v) { connectedWrites.push_back(v); });
    FakeSenders senders;
    std::vector<QString> statuses;
    int readies = 0;
    int polls = 0;
    int silences = 0;
    std::mutex datagramMutex;
    std::vector<QByteArray> datagrams;
    quint16 replyPort = freeUdpPort();
    std::unique_ptr<QLabLink> link;

    void SetUp() override
    {
        QLabLink::Hooks hooks;
        hooks.connectionReady = [this] { ++readies; };
        hooks.pollTick = [this] {
            ++polls;
            link->send("poll");
        };
        hooks.showStatus = [this](const QString& text) { statuses.push_back(text); };
        hooks.fellSilent = [this] { ++silences; };
        hooks.datagramReceived = [this](const QByteArray& datagram) {
            std::lock_guard lock(datagramMutex);
            datagrams.push_back(datagram);
        };
        link = std::make_unique<QLabLink>(
            scheduler, isConnected, QLabLink::Options{replyPort, 3s, senders.factory()}, hooks);
        connectedWrites.clear();
    }

    // Opens the link and lets its sender become ready.
    SenderProbe& openReady()
    {
        link->reconnect("qlab.example", 53000);
        senders.last().report(State::ready);
        return senders.last();
    }

    void expireHandshake()
    {
        scheduler.advance(3s);
        runPostedWork();
    }

    std::size_t datagramCount()
    {
        std::lock_guard lock(datagramMutex);
        return datagrams.size();
    }
};

// A UDP socket on loopback that sends datagrams to a port.
struct Peer {
    QUdpSocket socket;
    explicit Peer(const QHostAddress& from = QHostAddress::LocalHost) { socket.bind(from, 0); }
    void send(const QByteArray& datagram, quint16 port,
              const QHostAddress& to = QHostAddress::LocalHost)
    {
        socket.writeDatagram(datagram, to, port);
    }
};

} // namespace

TEST_F(QLabLinkTest, ReadySenderStartsPollingAndTheHandshakeWait)
{
    link->reconnect("qlab.example", 53123);
    ASSERT_EQ(senders.probes.size(), 1u);
    EXPECT_EQ(senders.last().host, "qlab.example");
    EXPECT_EQ(senders.last().port, 53123);
    EXPECT_TRUE(link->isListening());
    EXPECT_FALSE(link->isPolling());
    EXPECT_EQ(connectedWrites, std::vector<bool>{false}); // published even though it was false

    senders.last().report(State::ready);
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(polls, 1); // the first poll at once
    EXPECT_TRUE(link->isHandshakePending());
    scheduler.advance(200ms);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(senders.last().sentMessages().size(), 3u);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(QLabLinkTest, SilentPeerEndsTheLinkThreeSecondsAfterReady)
{
    SenderProbe& sender = openReady();
    scheduler.advance(2900ms);
    runPostedWork();
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(link->hasSender());

    scheduler.advance(100ms);
    runPostedWork();
    EXPECT_EQ(statuses, std::vector<QString>{"未收到 QLab 回复"});
    EXPECT_FALSE(isConnected);
    EXPECT_FALSE(link->isPolling());
    EXPECT_FALSE(link->hasSender());
    EXPECT_TRUE(link->isListening()); // left open until the next reconnect or disconnect

    // Nothing leaves afterwards: no more polls, and a send finds no sender.
    const int pollsAtExpiry = polls;
    const auto sentAtExpiry = sender.sentMessages().size();
    link->send("late");
    scheduler.advance(1s);
    EXPECT_EQ(polls, pollsAtExpiry);
    EXPECT_EQ(sender.sentMessages().size(), sentAtExpiry);
}

TEST_F(QLabLinkTest, FirstReplyConnectsAndEndsTheHandshakeWait)
{
    openReady();
    link->markReplyReceived();
    EXPECT_FALSE(isConnected); // set on the main thread's next turn
    runPostedWork();
    EXPECT_TRUE(isConnected);
    EXPECT_FALSE(link->isHandshakePending());

    // Further replies do not write the flag again.
    connectedWrites.clear();
    link->markReplyReceived();
    runPostedWork();
    EXPECT_TRUE(connectedWrites.empty());
    EXPECT_TRUE(statuses.empty());
}

// Connected, then no reply for the handshake's wait: not connected any more, its text shown,
// polling on; the next reply connects again.
TEST_F(QLabLinkTest, SilenceAfterRepliesEndsTheConnectedStateUntilTheNextReply)
{
    SenderProbe& sender = openReady();
    link->markReplyReceived();
    runPostedWork();
    scheduler.advance(1s);
    link->markReplyReceived(); // the wait counts from here
    runPostedWork();
    scheduler.advance(2900ms);
    runPostedWork();
    EXPECT_TRUE(isConnected);
    EXPECT_FALSE(link->isSilent());
    EXPECT_TRUE(statuses.empty());

    scheduler.advance(100ms);
    runPostedWork();
    EXPECT_FALSE(isConnected);
    EXPECT_TRUE(link->isSilent());
    EXPECT_EQ(statuses, std::vector<QString>{"未收到 QLab 回复"});
    EXPECT_EQ(silences, 1);
    // Unlike the handshake, the link stays open and keeps asking.
    EXPECT_TRUE(link->isPolling());
    EXPECT_TRUE(link->hasSender());
    EXPECT_TRUE(link->isListening());
    const int pollsAtSilence = polls;
    const auto sentAtSilence = sender.sentMessages().size();
    scheduler.advance(10s);
    runPostedWork();
    EXPECT_EQ(polls, pollsAtSilence + 100);
    EXPECT_EQ(sender.sentMessages().size(), sentAtSilence + 100);
    EXPECT_EQ(silences, 1); // said once

    link->markReplyReceived();
    runPostedWork();
    EXPECT_TRUE(isConnected);
    EXPECT_FALSE(link->isSilent());
    // Watched again from that reply on.
    scheduler.advance(3s);
    runPostedWork();
    EXPECT_FALSE(isConnected);
    EXPECT_EQ(silences, 2);
}

// Reconnect, disconnect and a failure of the sender during the silence do what they always do.
TEST_F(QLabLinkTest, SilenceEndsWithReconnectDisconnectAndFailure)
{
    const auto silent = [this]() -> SenderProbe& {
        SenderProbe& sender = openReady();
        link->markReplyReceived();
        runPostedWork();
        scheduler.advance(3s);
        runPostedWork();
        EXPECT_TRUE(link->isSilent());
        statuses.clear();
        return sender;
    };

    silent();
    link->disconnect();
    EXPECT_FALSE(link->isSilent());
    EXPECT_FALSE(link->isPolling());
    EXPECT_FALSE(link->hasSender());
    scheduler.advance(10s);
    runPostedWork();
    EXPECT_TRUE(statuses.empty());

    silent();
    link->reconnect("qlab.example", 53000);
    EXPECT_FALSE(link->isSilent());
    EXPECT_FALSE(isConnected);
    senders.last().report(State::ready);
    EXPECT_TRUE(link->isHandshakePending());
    expireHandshake(); // no reply: the handshake gives up as it always does
    EXPECT_EQ(statuses, std::vector<QString>{"未收到 QLab 回复"});
    EXPECT_FALSE(link->isPolling());
    EXPECT_FALSE(link->isSilent());

    statuses.clear();
    silent().report(State::failed);
    EXPECT_FALSE(link->isSilent());
    EXPECT_EQ(statuses, std::vector<QString>{"连接失败"});
    EXPECT_EQ(silences, 3);
}

// A reply that arrives once the link has given up, or while its sender has failed, must not
// show the link as live: nothing would be polled.
TEST_F(QLabLinkTest, ReplyWithoutALiveSenderDoesNotConnect)
{
    openReady();
    expireHandshake();
    link->markReplyReceived();
    runPostedWork();
    EXPECT_FALSE(isConnected);

    link->reconnect("qlab.example", 53000);
    senders.last().report(State::failed);
    link->markReplyReceived();
    runPostedWork();
    EXPECT_FALSE(isConnected);
}

TEST_F(QLabLinkTest, FailedSenderShowsItsTextAndDropsSends)
{
    SenderProbe& sender = openReady();
    sender.report(State::failed);
    EXPECT_EQ(statuses, std::vector<QString>{"连接失败"});
    EXPECT_FALSE(isConnected);
    EXPECT_FALSE(link->isHandshakePending());
    // The failed sender stays, and so does polling, with its sends dropped.
    EXPECT_TRUE(link->hasSender());
    EXPECT_TRUE(link->isPolling());
    const auto sentBefore = sender.sentMessages().size();
    scheduler.advance(1s);
    runPostedWork();
    EXPECT_EQ(sender.sentMessages().size(), sentBefore);
    EXPECT_EQ(statuses.size(), 1u); // no handshake expiry on top
}

TEST_F(QLabLinkTest, ReconnectWhileConnectedStartsAfresh)
{
    SenderProbe& first = openReady();
    link->markReplyReceived();
    runPostedWork();
    ASSERT_TRUE(isConnected);

    link->reconnect("other.example", 53001);
    EXPECT_FALSE(isConnected); // at once
    EXPECT_TRUE(first.cancelled);
    EXPECT_FALSE(link->isPolling());
    EXPECT_FALSE(link->isHandshakePending());
    EXPECT_EQ(senders.last().host, "other.example");

    senders.last().report(State::ready);
    link->markReplyReceived();
    runPostedWork();
    EXPECT_TRUE(isConnected);
}

// The handshake check is posted when its time comes; a reconnect before it runs must not let
// the old link's check close the new one.
TEST_F(QLabLinkTest, HandshakeCheckOfAnEarlierLinkIsIgnored)
{
    openReady();
    scheduler.advance(3s); // the check is on its way
    link->reconnect("qlab.example", 53000);
    senders.last().report(State::ready);
    runPostedWork();
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(link->hasSender());
    EXPECT_TRUE(link->isHandshakePending());
}

TEST_F(QLabLinkTest, DisconnectTwiceSetsTheSameState)
{
    SenderProbe& sender = openReady();
    connectedWrites.clear();
    link->disconnect();
    EXPECT_TRUE(sender.cancelled);
    EXPECT_FALSE(link->hasSender());
    EXPECT_FALSE(link->isListening());
    EXPECT_FALSE(link->isPolling());
    EXPECT_FALSE(link->isHandshakePending());
    link->disconnect();
    EXPECT_EQ(connectedWrites, (std::vector<bool>{false, false}));
    EXPECT_FALSE(link->hasSender());
    EXPECT_TRUE(statuses.empty()); // "未连接" is the model's to write

    scheduler.advance(5s);
    runPostedWork();
    EXPECT_TRUE(statuses.empty());
}

TEST_F(QLabLinkTest, TakenReplyPortFailsTheListenerButStillOpensTheSender)
{
    // A socket that holds the port without letting others share it.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(replyPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    link->reconnect("qlab.example", 53000);
    ::close(holder);
    EXPECT_EQ(statuses, std::vector<QString>{"监听器启动失败"});
    EXPECT_FALSE(isConnected);
    EXPECT_FALSE(link->isListening());
    EXPECT_TRUE(link->hasSender());
    // Queries still go out, but no reply can come: the handshake then gives up.
    senders.last().report(State::ready);
    expireHandshake();
    EXPECT_EQ(statuses.back(), "未收到 QLab 回复");
}

// Only the QLab machine may answer: a datagram from another address never reaches the reply
// intake, and neither does an empty one.
TEST_F(QLabLinkTest, OnlyDatagramsFromTheQLabMachineAreHandedOver)
{
    const auto lanAddress = nonLoopbackIPv4();
    if (!lanAddress)
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    link->reconnect("qlab.example", 53000);
    senders.last().peer = *lanAddress;
    senders.last().report(State::ready);

    Peer stranger(QHostAddress::LocalHost);
    Peer qlab(*lanAddress);
    stranger.send("from a stranger", replyPort);
    qlab.send("", replyPort, *lanAddress);
    qlab.send("from QLab", replyPort, *lanAddress);
    // One socket receives them in order: once QLab's is in, the others have been seen.
    ASSERT_TRUE(waitUntil([&] { return datagramCount() >= 1; }));
    std::lock_guard lock(datagramMutex);
    EXPECT_EQ(datagrams, std::vector<QByteArray>{"from QLab"});
}

TEST(ReplySourceTest, AcceptsOnlyThePeerOrLoopbackForALoopbackPeer)
{
    struct Row {
        const char* peer;
        const char* source;
        bool accepted;
    };
    const Row rows[] = {
        {"192.168.1.20", "192.168.1.20", true},
        {"192.168.1.20", "::ffff:192.168.1.20", true}, // as a dual-stack socket reports it
        {"192.168.1.20", "192.168.1.21", false},
        {"192.168.1.20", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", true},
        {"127.0.0.1", "::1", true},
        {"::1", "::ffff:127.0.0.1", true},
        {"127.0.0.1", "192.168.1.20", false},
        {"fe80::1", "fe80::2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.peer) + " <- " + row.source);
        EXPECT_EQ(acceptsReplyFrom(QHostAddress(row.peer), QHostAddress(row.source)), row.accepted);
    }
}
