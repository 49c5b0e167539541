#include "shared/OscStreamConnection.h"

#include "support/FreePorts.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// The connection to a peer of the test's own on loopback, and all it reported.
struct OscStreamConnectionTest : ::testing::Test {
    ManualScheduler scheduler;
    QTcpServer server;
    QTcpSocket* peer = nullptr; // the server's end
    QByteArray received;        // by the peer
    std::vector<QByteArray> packets;
    std::vector<OscStreamConnection::Failure> failures;
    bool connected = false;
    std::unique_ptr<OscStreamConnection> connection;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer,
                             [this] { received += peer->readAll(); });
        });
    }

    void open(OscStreamConnection::Limits limits = {}, quint16 port = 0)
    {
        connection = std::make_unique<OscStreamConnection>(
            scheduler, limits,
            OscStreamConnection::Handlers{
                [this] { connected = true; },
                [this](const QByteArray& packet) { packets.push_back(packet); },
                [this](OscStreamConnection::Failure failure, const QString&) {
                    failures.push_back(failure);
                }});
        connection->open(QStringLiteral("127.0.0.1"), port ? port : server.serverPort());
    }
};

TEST_F(OscStreamConnectionTest, PacketsGoFramedBothWaysInOrder)
{
    open();
    // Sent before the connection is made: it goes out once it is.
    connection->send("first");
    ASSERT_TRUE(waitUntil([&] { return peer && connected; }));
    connection->send(QByteArray("with \xC0 END", 10));
    const QByteArray expected = slipEncode("first") + slipEncode(QByteArray("with \xC0 END", 10));
    ASSERT_TRUE(waitUntil([&] { return received == expected; }));

    // Frames split anywhere arrive whole, in order.
    const QByteArray stream = slipEncode("one") + slipEncode("two") + slipEncode("three");
    peer->write(stream.left(5));
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    peer->write(stream.mid(5));
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 3; }));
    EXPECT_EQ(packets, (std::vector<QByteArray>{"one", "two", "three"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(connection->isConnected());
}

// Each way a connection ends is told once, and nothing comes after it.
TEST_F(OscStreamConnectionTest, EachEndIsToldOnce)
{
    using Failure = OscStreamConnection::Failure;
    struct Case {
        const char* what;
        Failure failure;
        OscStreamConnection::Limits limits;
        std::function<void(OscStreamConnectionTest&)> cause;
    };
    const Case cases[] = {
        {"nothing listens", Failure::refused, {}, nullptr},
        {"the peer closes",
         Failure::refused,
         {},
         [](OscStreamConnectionTest& t) { t.peer->disconnectFromHost(); }},
        {"a packet too large",
         Failure::packetTooLarge,
         {16, 1000},
         [](OscStreamConnectionTest& t) { t.peer->write(slipEncode(QByteArray(17, 'x'))); }},
        {"too much in all",
         Failure::readTooLarge,
         {16, 100},
         [](OscStreamConnectionTest& t) {
             for (int i = 0; i < 10; ++i)
                 t.peer->write(slipEncode(QByteArray(12, 'x')));
         }},
        {"the deadline",
         Failure::deadline,
         {},
         [](OscStreamConnectionTest& t) {
             t.connection->armDeadline(toDuration(2s));
             t.scheduler.advance(1s);
             t.connection->armDeadline(toDuration(2s)); // armed again: counts from now
             t.scheduler.advance(1500ms);
             EXPECT_TRUE(t.failures.empty());
             t.scheduler.advance(500ms);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        packets.clear();
        connected = false;
        peer = nullptr;
        if (!c.cause) {
            open({}, freeTcpPort());
        } else {
            open(c.limits);
            ASSERT_TRUE(waitUntil([&] { return peer && connected; }));
            c.cause(*this);
        }
        ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
        EXPECT_EQ(failures, std::vector<Failure>{c.failure});
        EXPECT_TRUE(connection->hasEnded());
        EXPECT_FALSE(connection->isConnected());
        connection->send("after the end"); // dropped
        connection->armDeadline(toDuration(1s));
        scheduler.advance(2s);
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(failures.size(), 1u);
    }
}

TEST_F(OscStreamConnectionTest, ClosingTellsNothing)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return peer && connected; }));
    connection->armDeadline(toDuration(1s));
    connection->close();
    peer->write(slipEncode("late"));
    peer->disconnectFromHost();
    scheduler.advance(2s);
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(connection->hasEnded());
}

// A connection that carries read after read (an answer to each question) bounds each of them:
// what one read may take in counts from the owner's last restart, in whatever pieces the bytes
// come (several packets in one piece, a packet split over two).
TEST_F(OscStreamConnectionTest, TheReadLimitCountsFromTheLastRestart)
{
    connection = std::make_unique<OscStreamConnection>(
        scheduler, OscStreamConnection::Limits{16, 40},
        OscStreamConnection::Handlers{
            [this] { connected = true; },
            [this](const QByteArray& packet) {
                packets.push_back(packet);
                connection->restartRead(); // each packet is a read of its own
            },
            [this](OscStreamConnection::Failure failure, const QString&) {
                failures.push_back(failure);
            }});
    connection->open(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return peer && connected; }));
    QByteArray stream;
    for (int i = 0; i < 20; ++i)
        stream += slipEncode(QByteArray(12, char('a' + i)));
    peer->write(stream.left(150)); // many reads' worth at once
    peer->flush();
    waitUntil([&] { return packets.size() >= 10; });
    peer->write(stream.mid(150));
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 20; }));
    EXPECT_TRUE(failures.empty());

    // A read that never brings a packet (only empty frames) is still bounded.
    for (int i = 0; i < 4; ++i)
        peer->write(QByteArray(12, char(0xC0)));
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<OscStreamConnection::Failure>{
                            OscStreamConnection::Failure::readTooLarge});
}

} // namespace
