// The crawls' TCP road to QLab, against the QLab stand-in's TCP port (and a bare listener), on
// a receive queue of its own and real time.
#include "show/link/QLabStream.h"

#include "shared/OSCMessage.h"
#include "shared/SerialQueue.h"

#include "qlab-sim/FakeQLab.h"

#include "support/FreePorts.h"
#include "support/TestUtil.h"

#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const char* const show = R"({
    "uniqueID": "WS-STREAM", "displayName": "Stream.qlab5",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "One", "type": "Audio" } ] } ] })";

struct QLabStreamTest : ::testing::Test {
    SerialQueue queue{QStringLiteral("stream-test")};
    std::mutex mutex;
    QStringList answered;  // the reply addresses handed over
    bool offQueue = false; // a packet handed over on another thread
    std::unique_ptr<qlabsim::FakeQLab> qlab;
    std::unique_ptr<QLabStream> stream;

    void SetUp() override
    {
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(show, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        qlab = qlabsim::FakeQLab::start(std::move(*workspace), {}, &error);
        ASSERT_TRUE(qlab) << error.toStdString();
    }
    void TearDown() override
    {
        if (stream)
            queue.sync([this] { stream->shutDown(); });
    }

    void make(QLabStream::Options options = {})
    {
        stream = std::make_unique<QLabStream>(queue, options, [this](const QByteArray& packet) {
            std::lock_guard lock(mutex);
            offQueue |= !queue.isCurrent();
            qsizetype position = 0;
            answered.append(readOSCString(packet, position).value_or(QString()));
        });
    }
    bool ask(const QString& address) { return stream->send(encodeOSCMessage(address)); }
    QStringList answers()
    {
        std::lock_guard lock(mutex);
        return answered;
    }
};

TEST_F(QLabStreamTest, HandsEveryAnswerOverOnTheReceiveQueue)
{
    make();
    EXPECT_FALSE(ask("/workspaces")); // not opened: no
    stream->open(QHostAddress::LocalHost, quint16(qlab->port()));
    ASSERT_TRUE(waitUntil([&] { return stream->isUp(); }));
    EXPECT_TRUE(ask("/workspaces"));
    EXPECT_TRUE(ask("/workspace/WS-STREAM/cue_id/C1/name"));
    EXPECT_EQ(stream->state(), QLabStream::State::up);
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers(),
              (QStringList{"/reply/workspaces", "/reply/workspace/WS-STREAM/cue_id/C1/name"}));
    EXPECT_FALSE(offQueue);
    const QLabStream::Counts counts = stream->counts();
    EXPECT_EQ(counts.written, 2);
    EXPECT_EQ(counts.handedOver, 2);
    EXPECT_EQ(qlab->tcpMessageCount(), 2);

    // Closed with the link: nothing goes out or comes in any more.
    stream->close();
    EXPECT_EQ(stream->state(), QLabStream::State::closed);
    EXPECT_FALSE(ask("/workspaces"));
    ASSERT_TRUE(waitUntil([&] { return qlab->tcpConnectionCount() == 0; }));
    EXPECT_EQ(answers().size(), 2);
}

// Where nothing listens, the crawls ask over UDP; the stream is tried again on demand, once its
// wait is over.
TEST_F(QLabStreamTest, ARefusedStreamIsTriedAgainAfterItsWait)
{
    QLabStream::Options options;
    options.retryAfter = toDuration(1s);
    make(options);
    const quint16 port = freeTcpPort();
    stream->open(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return stream->state() == QLabStream::State::down; }));
    // Refused: it says no, and a send before the wait is over tries nothing.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, port));
    EXPECT_FALSE(ask("/workspaces"));
    EXPECT_EQ(stream->state(), QLabStream::State::down);
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(listener.hasPendingConnections());

    QThread::msleep(1000);
    EXPECT_FALSE(ask("/workspaces")); // this one starts the connection, and goes over UDP
    ASSERT_TRUE(waitUntil([&] { return stream->isUp(); }));
    EXPECT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(1000));
    EXPECT_TRUE(ask("/workspaces"));
}

// QLab answers in order: an answer settles the questions asked before it, so one that QLab
// ignores holds nothing up; a stream on which nothing is answered ends after the deadline.
TEST_F(QLabStreamTest, AStreamThatStopsAnsweringEnds)
{
    QLabStream::Options options;
    options.answerDeadline = toDuration(1s);
    options.retryAfter = toDuration(60s);
    make(options);
    stream->open(QHostAddress::LocalHost, quint16(qlab->port()));
    ASSERT_TRUE(waitUntil([&] { return stream->isUp(); }));

    ASSERT_TRUE(ask("/workspace/ANOTHER/cue_id/C1/name")); // not this QLab's: never answered
    ASSERT_TRUE(ask("/workspace/WS-STREAM/cue_id/C1/name"));
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 1; }));
    waitUntil([] { return false; }, 2500);
    EXPECT_TRUE(stream->isUp());

    ASSERT_TRUE(ask("/workspace/ANOTHER/cue_id/C1/name"));
    EXPECT_TRUE(waitUntil([&] { return stream->state() == QLabStream::State::down; }));
    EXPECT_FALSE(ask("/workspaces")); // down, and not tried again before its wait
    EXPECT_EQ(stream->state(), QLabStream::State::down);
}

} // namespace
