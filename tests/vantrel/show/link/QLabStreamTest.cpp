// The crawls' TCP road to QLab, against the QLab stand-in's TCP port and against peers of the
// test's own (silent, junk, dying, answering big), on a receive queue of its own. Its time rules
// run on a manual clock, with the stream's own waits: the sockets are real.
#include "show/link/QLabStream.h"

#include "show/crawls/QueryPump.h"

#include "shared/OSCMessage.h"
#include "shared/SerialQueue.h"
#include "shared/SlipFraming.h"

#include "qlab-sim/FakeQLab.h"

#include "support/FreePorts.h"
#include "support/TestUtil.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// How long something that comes may take to arrive before the test counts as hung: the sockets
// are real, the machine may be busy.
constexpr int arrivalMs = 30000;

const char* const show = R"({
    "uniqueID": "WS-STREAM", "displayName": "Stream.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "One", "type": "Audio" } ] } ] })";

QString addressOf(const QByteArray& packet)
{
    qsizetype position = 0;
    return readOSCString(packet, position).value_or(QString());
}

// QLab's answer to `address`, framed, its string argument `padding` long.
QByteArray answer(const QString& address, qsizetype padding = 0)
{
    // Built as the bytes they are: every byte is ASCII, so no byte needs escaping, and a big
    // answer costs no more than its copy.
    const auto padded = [](QByteArray bytes) {
        bytes.append(4 - bytes.size() % 4, '\0');
        return bytes;
    };
    static QByteArray argument;
    if (argument.size() != padding)
        argument = padded(QByteArray(padding, 'x'));
    return QByteArray(1, char(0xC0)) + padded(QByteArray("/reply") + address.toUtf8()) +
           padded(",s") + argument + QByteArray(1, char(0xC0));
}

// A TCP peer of the test's own on loopback: for each message that comes on a connection,
// `onMessage` decides what to do with the connection (answer, stay silent, send junk, cut it).
// Lives on the test's thread; its sockets run while the test waits (waitUntil).
struct Peer {
    using OnMessage = std::function<void(QTcpSocket&, const QString& address)>;
    QTcpServer server;
    OnMessage onMessage;
    std::function<void(QTcpSocket&)> onConnect;
    QStringList heard; // every address that came, probes included
    int connections = 0;

    explicit Peer(OnMessage handler, quint16 port = 0)
        : onMessage(std::move(handler))
    {
        server.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                auto decoder = std::make_shared<SlipDecoder>(8 * 1024 * 1024);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, decoder] {
                    for (const QByteArray& packet : decoder->feed(socket->readAll())) {
                        heard.append(addressOf(packet));
                        if (socket->state() == QAbstractSocket::ConnectedState)
                            onMessage(*socket, heard.back());
                    }
                });
                if (onConnect)
                    onConnect(*socket);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
};

// Answers every message it gets, with an answer `padding` long.
Peer::OnMessage answering(qsizetype padding = 0)
{
    return [padding](QTcpSocket& socket, const QString& address) {
        socket.write(answer(address, padding));
    };
}

struct QLabStreamTest : ::testing::Test {
    SerialQueue queue{QStringLiteral("stream-test")};
    ManualClock clock;
    std::mutex mutex;
    QStringList answered;  // the reply addresses handed over
    bool offQueue = false; // a packet handed over on another thread
    std::unique_ptr<QLabStream> stream;

    void TearDown() override
    {
        if (stream)
            queue.sync([this] { stream->shutDown(); });
    }

    void make(QLabStream::Options options = {})
    {
        stream =
            std::make_unique<QLabStream>(queue, clock, options, [this](const QByteArray& packet) {
                std::lock_guard lock(mutex);
                offQueue |= !queue.isCurrent();
                answered.append(addressOf(packet));
            });
    }
    void open(quint16 port) { stream->open(QHostAddress::LocalHost, port); }
    std::uint64_t ask(const QString& address) { return stream->send(encodeOSCMessage(address)); }
    QStringList answers()
    {
        std::lock_guard lock(mutex);
        return answered;
    }
    // Moves the clock on in steps of 0.1 s, as the poll tick runs the stream's time rules.
    void pass(std::chrono::milliseconds time)
    {
        for (auto done = 0ms; done < time; done += 100ms) {
            clock.advance(std::chrono::nanoseconds(100ms));
            stream->tick();
        }
    }
    bool becomes(QLabStream::State state)
    {
        return waitUntil([&] { return stream->state() == state; }, arrivalMs);
    }
};

} // namespace

TEST_F(QLabStreamTest, HandsEveryAnswerOverOnTheReceiveQueue)
{
    QString error;
    auto workspace = qlabsim::Workspace::fromJson(show, &error);
    ASSERT_TRUE(workspace) << error.toStdString();
    auto qlab = qlabsim::FakeQLab::start(std::move(*workspace), {}, &error);
    ASSERT_TRUE(qlab) << error.toStdString();
    make();
    EXPECT_EQ(ask("/workspaces"), 0u); // not opened: no
    open(quint16(qlab->port()));
    ASSERT_TRUE(becomes(QLabStream::State::up));
    const std::uint64_t connection = stream->liveConnection();
    EXPECT_NE(connection, 0u);
    EXPECT_EQ(ask("/workspaces"), connection);
    EXPECT_EQ(ask("/workspace/WS-STREAM/cue_id/C1/name"), connection);
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 2; }, arrivalMs));
    // The probe's answer stayed in the stream.
    EXPECT_EQ(answers(),
              (QStringList{"/reply/workspaces", "/reply/workspace/WS-STREAM/cue_id/C1/name"}));
    EXPECT_FALSE(offQueue);
    const QLabStream::Counts counts = stream->counts();
    EXPECT_EQ(counts.written, 3);
    EXPECT_EQ(counts.received, 3);
    EXPECT_EQ(counts.handedOver, 2);
    EXPECT_EQ(counts.connects, 1);
    EXPECT_EQ(qlab->tcpMessageCount(), 3);

    // QLab answers in order: an answer settles the questions asked before it, so one that QLab
    // ignores (about a workspace it does not have) holds nothing up.
    EXPECT_NE(ask("/workspace/ANOTHER/cue_id/C1/name"), 0u);
    EXPECT_NE(ask("/workspace/WS-STREAM/cue_id/C1/number"), 0u);
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 3; }, arrivalMs));
    pass(20s);
    EXPECT_EQ(stream->liveConnection(), connection);

    // Closed with the link: nothing goes out or comes in any more.
    stream->close();
    EXPECT_EQ(stream->state(), QLabStream::State::closed);
    EXPECT_EQ(ask("/workspaces"), 0u);
    ASSERT_TRUE(waitUntil([&] { return qlab->tcpConnectionCount() == 0; }, arrivalMs));
    EXPECT_EQ(answers().size(), 3);
    EXPECT_EQ(stream->counts().losses, 0);
}

// A port that takes the connection but where no QLab answers (a stuck or foreign program, a
// half-open middlebox, junk) never becomes the crawls' road: they ask over UDP from the first
// question on. It is given up after the probe's wait and not tried again before the longer wait
// after silence, which doubles while it stays so.
TEST_F(QLabStreamTest, APortWhereNoQLabAnswersIsNeverTheRoad)
{
    struct Case {
        const char* what;
        Peer::OnMessage onMessage;
        std::function<void(QTcpSocket&)> onConnect;
    };
    const Case cases[] = {
        {"silent", [](QTcpSocket&, const QString&) {}, nullptr},
        {"junk frames",
         [](QTcpSocket& socket, const QString&) {
             socket.write(slipEncode("junk"));
             socket.write(slipEncode(encodeOSCMessage("/reply/something/else")));
         },
         [](QTcpSocket& socket) { socket.write(slipEncode("hello")); }},
        {"junk without frames",
         [](QTcpSocket& socket, const QString&) { socket.write(QByteArray(4096, 'j')); },
         [](QTcpSocket& socket) { socket.write(QByteArray(4096, 'j')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer(c.onMessage);
        peer.onConnect = c.onConnect;
        answered.clear();
        make();
        open(peer.port());
        ASSERT_TRUE(waitUntil([&] { return peer.heard.contains("/workspaces"); }, arrivalMs));
        waitUntil([] { return false; }, 100); // what the peer sends back arrives
        EXPECT_NE(stream->state(), QLabStream::State::up);
        EXPECT_EQ(ask("/workspace/W/cueLists/uniqueIDs/shallow"), 0u); // over UDP
        pass(1900ms);
        EXPECT_EQ(stream->liveConnection(), 0u);
        pass(100ms);
        EXPECT_EQ(stream->state(), QLabStream::State::down);

        // Wanted all along, but tried again only 10 s after, then 20 s after that.
        for (int i = 0; i < 99; ++i) {
            pass(100ms);
            ask("/workspace/W/cueLists/uniqueIDs/shallow");
        }
        EXPECT_EQ(stream->counts().connects, 1);
        pass(100ms);
        EXPECT_EQ(stream->counts().connects, 2);
        ASSERT_TRUE(waitUntil([&] { return peer.connections == 2; }, arrivalMs));
        pass(2s);
        EXPECT_EQ(stream->state(), QLabStream::State::down);
        ask("/workspace/W/cueLists/uniqueIDs/shallow");
        pass(19900ms);
        EXPECT_EQ(stream->counts().connects, 2);
        pass(100ms);
        EXPECT_EQ(stream->counts().connects, 3);

        EXPECT_TRUE(answers().isEmpty()); // nothing it said reached the show
        EXPECT_EQ(stream->counts().losses, 0);
        EXPECT_FALSE(peer.heard.contains("/workspace/W/cueLists/uniqueIDs/shallow"));
        queue.sync([this] { stream->shutDown(); });
        stream.reset();
    }
}

// A connection that answered and then falls silent with questions out stops being the road well
// inside the time in which a crawl's question is given up (its tries, a second each), so that the
// crawl asks them again over UDP in time. Junk meanwhile keeps nothing alive.
TEST_F(QLabStreamTest, AConnectionThatFallsSilentStopsBeingTheRoad)
{
    const QLabStream::Options defaults;
    const QueryPump::Rule resend;
    EXPECT_LE(defaults.probeWait * 2, resend.wait * resend.tries);
    EXPECT_LE(defaults.answerWait * 2, resend.wait * resend.tries);

    bool answers = true;
    Peer peer([&](QTcpSocket& socket, const QString& address) {
        if (answers || address == QLabStream::probeAddress)
            socket.write(answer(address));
        else
            socket.write(slipEncode("junk"));
    });
    make();
    open(peer.port());
    ASSERT_TRUE(becomes(QLabStream::State::up));
    const std::uint64_t connection = stream->liveConnection();
    // Answers that take their time, each within the wait, keep it.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ask(QStringLiteral("/q/%1").arg(i)), connection);
        ASSERT_TRUE(waitUntil([&] { return this->answers().size() == i + 1; }, arrivalMs));
        pass(2900ms);
    }
    EXPECT_EQ(stream->liveConnection(), connection);

    answers = false;
    ASSERT_EQ(ask("/q/silent"), connection);
    ASSERT_TRUE(waitUntil([&] { return peer.heard.contains("/q/silent"); }, arrivalMs));
    pass(1s);
    ASSERT_EQ(ask("/q/after"), connection); // a second question brings junk too
    ASSERT_TRUE(waitUntil([&] { return peer.heard.contains("/q/after"); }, arrivalMs));
    waitUntil([] { return false; }, 100);
    pass(1900ms);
    EXPECT_EQ(stream->liveConnection(), connection);
    pass(100ms);
    EXPECT_EQ(stream->liveConnection(), 0u);
    EXPECT_EQ(stream->state(), QLabStream::State::down);
    EXPECT_EQ(stream->counts().losses, 1);
    // The stream let the connection go.
    ASSERT_TRUE(waitUntil(
        [&] {
            return peer.server.findChildren<QTcpSocket*>().front()->state() !=
                   QAbstractSocket::ConnectedState;
        },
        arrivalMs));

    // Lost with questions out: tried again, without a send, once the wait after silence is over;
    // the new connection has a number of its own.
    answers = true;
    pass(9900ms);
    EXPECT_EQ(stream->counts().connects, 1);
    pass(100ms);
    ASSERT_TRUE(becomes(QLabStream::State::up));
    EXPECT_NE(stream->liveConnection(), connection);
}

// QLab restarting: the connection dies with questions out. It is given up at once (the crawls ask
// again on the next road), and tried again a second later, then after 2, 4 and 8 s while QLab
// refuses, never faster; the next connection that answers is the road again.
TEST_F(QLabStreamTest, AConnectionThatDiesIsTriedAgainSoon)
{
    auto peer = std::make_unique<Peer>([](QTcpSocket& socket, const QString& address) {
        if (address == QLabStream::probeAddress)
            socket.write(answer(address));
        else
            socket.abort(); // reset mid-answer
    });
    const quint16 port = peer->port();
    make();
    open(port);
    ASSERT_TRUE(becomes(QLabStream::State::up));
    const std::uint64_t first = stream->liveConnection();
    ASSERT_EQ(ask("/q/1"), first);
    ASSERT_TRUE(becomes(QLabStream::State::down));
    EXPECT_EQ(stream->liveConnection(), 0u);
    EXPECT_EQ(stream->counts().losses, 1);

    peer.reset(); // QLab is gone: refused from now on
    for (const auto wait : {1s, 2s, 4s, 8s, 8s}) {
        const qint64 connects = stream->counts().connects;
        pass(std::chrono::duration_cast<std::chrono::milliseconds>(wait) - 100ms);
        EXPECT_EQ(stream->counts().connects, connects);
        pass(100ms);
        EXPECT_EQ(stream->counts().connects, connects + 1);
        ASSERT_TRUE(becomes(QLabStream::State::down));
        ask("/q/again"); // the crawl asks again, over UDP, and wants the stream
    }

    Peer back(answering(), port);
    ASSERT_TRUE(back.server.isListening());
    pass(8s);
    ASSERT_TRUE(becomes(QLabStream::State::up));
    const std::uint64_t next = stream->liveConnection();
    EXPECT_GT(next, first);
    EXPECT_EQ(ask("/q/2"), next);
    ASSERT_TRUE(waitUntil([&] { return answers() == QStringList{"/reply/q/2"}; }, arrivalMs));
}

// What a connection may take in is bounded per answer (and per backlog between answers), not over
// its life: one that lives through a hundred refreshes of a big show carries far more.
TEST_F(QLabStreamTest, ALongLivedConnectionCarriesMoreThanItsLimitOverManyAnswers)
{
    // Answers of 60 KiB: more of them, each cheap to make and take in.
    constexpr qsizetype answerBytes = 60 * 1024;
    constexpr int answerCount = 1150;
    static_assert(answerCount * answerBytes > OscStreamConnection::defaultMaxReadBytes);
    Peer peer(answering(answerBytes));
    make();
    open(peer.port());
    ASSERT_TRUE(becomes(QLabStream::State::up));
    const std::uint64_t connection = stream->liveConnection();
    for (int i = 0; i < answerCount; ++i)
        ASSERT_EQ(ask(QStringLiteral("/q/%1").arg(i)), connection);
    ASSERT_TRUE(waitWhileMoving([&] { return answers().size() == answerCount; },
                                [&] { return answers().size(); }, arrivalMs));
    EXPECT_EQ(stream->liveConnection(), connection);
    EXPECT_EQ(stream->counts().connects, 1);

    // A backlog with no answer in it is still bounded.
    QTcpSocket* socket = peer.server.findChildren<QTcpSocket*>().front();
    const QByteArray junk = slipEncode(QByteArray(answerBytes, 'j'));
    for (int i = 0; i < answerCount && socket->state() == QAbstractSocket::ConnectedState; ++i) {
        socket->write(junk);
        if (socket->bytesToWrite() > 4 * 1024 * 1024)
            waitUntil([&] { return socket->bytesToWrite() < 1024 * 1024; }, 1000);
    }
    EXPECT_TRUE(waitWhileMoving([&] { return stream->state() == QLabStream::State::down; },
                                [&] { return stream->counts().received; }, arrivalMs));
    EXPECT_EQ(answers().size(), answerCount);
}

// An answer that is arriving is not silence: a big answer on a slow link keeps its connection
// the road as long as it comes at the least rate, well-formed so far, and the connection tells
// the crawls when it last brought something. One that trickles slower, junk at any rate, or an
// answer to nothing asked is given up after the answer wait, as a connection that brings
// nothing.
TEST_F(QLabStreamTest, AnAnswerArrivingAtTheLeastRateKeepsItsConnection)
{
    const QLabStream::Options defaults;
    const qsizetype slowLink = 200 * 1024 / 10; // a poor Wi-Fi's tenth of a second
    const qsizetype trickle = qsizetype(defaults.leastAnswerRate / 20);
    const QByteArray big = answer("/q/big", 3 * 1024 * 1024);
    struct Case {
        const char* what;
        QByteArray bytes;
        qsizetype perTenth;
        bool kept;
    };
    const Case cases[] = {
        {"a big answer on a slow link", big, slowLink, true},
        {"a trickle", big, trickle, false},
        {"junk", QByteArray(1, char(0xC0)) + QByteArray(3 * 1024 * 1024, 'j'), slowLink, false},
        {"an answer to nothing asked", answer("/q/other", 3 * 1024 * 1024), slowLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket* asked = nullptr;
        Peer peer([&](QTcpSocket& socket, const QString& address) {
            if (address == QLabStream::probeAddress)
                socket.write(answer(address));
            else
                asked = &socket;
        });
        answered.clear();
        make();
        open(peer.port());
        ASSERT_TRUE(becomes(QLabStream::State::up));
        const std::uint64_t connection = stream->liveConnection();
        const qint64 before = stream->counts().bytesIn;
        ASSERT_EQ(ask("/q/big"), connection);
        ASSERT_TRUE(waitUntil([&] { return asked != nullptr; }, arrivalMs));

        // Ten seconds of it, a tenth at a time, each piece taken in before the clock moves.
        qsizetype sent = 0;
        int tenths = 0;
        for (; tenths < 100 && stream->liveConnection() == connection; ++tenths) {
            asked->write(c.bytes.mid(sent, c.perTenth));
            sent += c.perTenth;
            ASSERT_TRUE(waitUntil([&] { return stream->counts().bytesIn - before >= sent - 1; },
                                  arrivalMs)); // the frame's first END is not a packet's byte
            if (c.kept) {
                EXPECT_EQ(stream->live().heardAt, clock.now());
            }
            pass(100ms);
        }
        if (c.kept) {
            EXPECT_EQ(tenths, 100);
            EXPECT_EQ(stream->liveConnection(), connection);
            asked->write(c.bytes.mid(sent));
            ASSERT_TRUE(waitUntil([&] { return answers() == QStringList{"/reply/q/big"}; },
                                  arrivalMs));
            EXPECT_EQ(stream->liveConnection(), connection);
            EXPECT_EQ(stream->counts().losses, 0);
        } else {
            EXPECT_EQ(tenths, 30); // the answer wait, as if nothing came
            EXPECT_EQ(stream->state(), QLabStream::State::down);
            EXPECT_TRUE(answers().isEmpty());
        }
        queue.sync([this] { stream->shutDown(); });
        stream.reset();
    }
}
