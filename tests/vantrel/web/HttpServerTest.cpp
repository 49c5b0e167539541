// The HTTP exchange over real loopback sockets, with curl as the client.
#include "web/HttpServer.h"

#include "web/WaveformIdTable.h"
#include "web/WaveformRoutes.h"
#include "web/WebRouter.h"

#include "WebFakes.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include "shared/GzipCodec.h"
#include "shared/SerialQueue.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace vantrel;
using namespace std::chrono_literals;
using vantrel::test::waitUntil;

namespace {

struct CurlResult {
    int exitCode = -1;
    QByteArray output;
};

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool listening = false;
        queue.sync([&] {
            router.setServesPage(true);
            server = std::make_unique<HttpServer>(
                [this](HttpRequest request, HttpResponder responder) {
                    router.route(request, responder);
                },
                scheduler);
            listening = server->listen(QHostAddress::LocalHost, 0);
            port = server->port();
        });
        ASSERT_TRUE(listening);
    }
    void TearDown() override
    {
        queue.sync([&] { server.reset(); });
    }

    int connectionCount()
    {
        int count = 0;
        queue.sync([&] { count = server->connectionCount(); });
        return count;
    }
    // The idle and linger timers run on the web thread's manual scheduler.
    void advance(Scheduler::Duration step)
    {
        queue.sync([&] { scheduler.advance(step); });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }
    static QStringList curlArgs(QStringList args)
    {
        return QStringList{"-s", "--noproxy", "*", "--max-time", "20"} + args;
    }
    CurlResult curl(const QStringList& args)
    {
        QProcess process;
        process.start("curl", curlArgs(args));
        if (!process.waitForFinished(30000))
            return {};
        return {process.exitCode(), process.readAllStandardOutput()};
    }
    static QByteArray headerLine(const QByteArray& response, const QByteArray& name)
    {
        for (const QByteArray& line : response.left(response.indexOf("\r\n\r\n")).split('\n'))
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }
    static QByteArray bodyOf(const QByteArray& response)
    {
        return response.mid(response.indexOf("\r\n\r\n") + 4);
    }
    QString tempFile(const QByteArray& contents)
    {
        auto file = std::make_unique<QTemporaryFile>();
        EXPECT_TRUE(file->open());
        file->write(contents);
        file->flush();
        const QString name = file->fileName();
        m_files.push_back(std::move(file));
        return name;
    }

    test::FakeShow show;
    test::FakeWaveformStore store;
    WaveformIdTable ids;
    WaveformRoutes waveforms{store, ids};
    WebRouter router{show, waveforms};
    test::ManualScheduler scheduler;
    SerialQueue queue{webQueueLabel};
    std::unique_ptr<HttpServer> server;
    quint16 port = 0;

private:
    std::vector<std::unique_ptr<QTemporaryFile>> m_files;
};

QByteArray bigSnapshot()
{
    QByteArray snapshot = R"({"playing":[)";
    for (int i = 0; i < 40; ++i)
        snapshot += R"({"id":"cue","name":"Intro","mark":"play"},)";
    return snapshot + R"({}]})";
}

} // namespace

TEST_F(HttpServerTest, WritesTheHeadersInOrder)
{
    const auto result = curl({"-i", url("/api/ready")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "HTTP/1.1 200 OK\r\n"
                             "Content-Type: application/json; charset=utf-8\r\n"
                             "Content-Length: 11\r\n"
                             "Connection: close\r\n"
                             "Cache-Control: no-store\r\n"
                             "\r\n"
                             R"({"ok":true})");
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 0; }));
}

TEST_F(HttpServerTest, AnswersAnUnchangedStatusWith304AndTheSameTag)
{
    show.setSnapshot(R"({"cue":"Intro"})");
    const auto first = curl({"-i", url("/api/status")});
    const QByteArray tag = headerLine(first.output, "ETag");
    ASSERT_EQ(tag.size(), 18) << first.output.constData();
    EXPECT_EQ(bodyOf(first.output), R"({"cue":"Intro"})");

    const auto second = curl({"-i", "-H", "If-None-Match: " + tag, url("/api/status")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "HTTP/1.1 304 Not Modified\r\n"
                             "Content-Type: application/json; charset=utf-8\r\n"
                             "Content-Length: 0\r\n"
                             "Connection: close\r\n"
                             "Cache-Control: no-store\r\n"
                             "ETag: " + tag + "\r\n"
                             "\r\n");
}

TEST_F(HttpServerTest, CompressesOnlyWhenThatIsShorter)
{
    const QByteArray snapshot = bigSnapshot();
    show.setSnapshot(snapshot);
    const auto raw = curl({"-i", "-H", "Accept-Encoding: gzip", url("/api/status")});
    EXPECT_EQ(headerLine(raw.output, "Content-Encoding"), "gzip");
    EXPECT_EQ(GzipCodec::decompress(bodyOf(raw.output), 1 << 20), snapshot);
    EXPECT_EQ(curl({"--compressed", url("/api/status")}).output, snapshot);

    show.setSnapshot("{}");
    const auto small = curl({"-i", "-H", "Accept-Encoding: gzip", url("/api/status")});
    EXPECT_EQ(headerLine(small.output, "Content-Encoding"), "");
    EXPECT_EQ(bodyOf(small.output), "{}");
}

TEST_F(HttpServerTest, AnEarly400ArrivesIntactWhileTheBodyIsStillComing)
{
    struct Row {
        const char* name;
        const char* path;
        qsizetype bodySize;
    };
    const Row rows[] = {
        {"3 MB to the single upload route", "/api/waveform", 3 * 1024 * 1024},
        {"1,025 bytes to the stopwatch", "/api/timer", 1025},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString body = tempFile(QByteArray(row.bodySize, 'x'));
        const auto result = curl({"-i", "-H", "Expect:", "--data-binary", "@" + body, url(row.path)});
        EXPECT_EQ(result.exitCode, 0) << "the answer must not be lost to a reset";
        EXPECT_TRUE(result.output.startsWith("HTTP/1.1 400 Bad Request\r\n"));
        EXPECT_EQ(bodyOf(result.output), "Bad Request");
    }
    EXPECT_TRUE(store.storedItems.empty());
    EXPECT_TRUE(show.timerActions().empty());
}

TEST_F(HttpServerTest, AnEarly400ReachesAClientThatSendsItsWholeBodyFirst)
{
    // The answer comes after the head; the rest of the 3 MB is still arriving when the server is
    // done. Closed outright, the unread bytes would make the kernel reset the connection and the
    // client would never read its answer.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected());
    const qsizetype bodySize = 3 * 1024 * 1024;
    client.write("POST /api/waveform HTTP/1.1\r\nContent-Length: " + QByteArray::number(bodySize) +
                 "\r\n\r\n");
    client.write(QByteArray(bodySize, 'x'));
    while (client.bytesToWrite() > 0 && client.state() == QAbstractSocket::ConnectedState)
        client.waitForBytesWritten(10000);
    ASSERT_EQ(client.bytesToWrite(), 0) << client.errorString().toStdString();

    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }, 10000));
    answer += client.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request\r\n")) << answer.left(200).constData();
    EXPECT_EQ(bodyOf(answer), "Bad Request");
}

TEST_F(HttpServerTest, TakesABatchLargerThanTwoMegabytes)
{
    const QByteArray batch = GzipCodec::compress(QByteArray(3 * 1024 * 1024, ' ')) +
                             QByteArray(2500000, 'p'); // bytes that do not compress
    const auto result = curl({"-H", "Expect:", "--data-binary", "@" + tempFile(batch),
                              url("/api/waveform/batch")});
    EXPECT_EQ(result.output, R"({"ok":true})");
    ASSERT_EQ(store.batchBodies.size(), 1u);
    EXPECT_EQ(store.batchBodies[0], batch);
}

TEST_F(HttpServerTest, ClosesAClientThatSendsNothingAfter30Seconds)
{
    QProcess idle; // curl's telnet mode connects and sends nothing until its input does
    idle.start("curl", curlArgs({"telnet://127.0.0.1:" + QString::number(port)}));
    ASSERT_TRUE(idle.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));

    advance(29s);
    EXPECT_EQ(connectionCount(), 1);
    EXPECT_EQ(idle.state(), QProcess::Running);

    advance(1s);
    EXPECT_EQ(connectionCount(), 0);
    ASSERT_TRUE(idle.waitForFinished(10000));
    EXPECT_EQ(idle.exitCode(), 0);
    EXPECT_TRUE(idle.readAllStandardOutput().isEmpty()) << "closed without an answer";
}

TEST_F(HttpServerTest, AnswersNothingToAPeerThatFinishesWithoutARequest)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected());
    client.write("GET /api/ready HTTP/1.1\r\n"); // no blank line
    client.flush();
    ::shutdown(int(client.socketDescriptor()), SHUT_WR);
    ASSERT_TRUE(client.waitForDisconnected(10000) || client.state() == QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(client.readAll().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 0; }));
}

TEST_F(HttpServerTest, AnswersOnlyTheFirstOfPipelinedRequests)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected());
    client.write("GET /api/ready HTTP/1.1\r\n\r\nGET /api/ready HTTP/1.1\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        client.waitForReadyRead(10);
        received += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }, 10000));
    received += client.readAll();
    EXPECT_EQ(received.count("HTTP/1.1"), 1);
    EXPECT_TRUE(received.endsWith(R"({"ok":true})"));
}

TEST_F(HttpServerTest, AnswersWhenTheSnapshotComesBackFromAnotherThread)
{
    show.setSnapshot(R"({"late":true})");
    show.holdSnapshots(true);
    QProcess client;
    client.start("curl", curlArgs({url("/api/status")}));
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 1; }));
    show.answerHeld(); // on this thread, as the main thread would
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(client.readAllStandardOutput(), R"({"late":true})");

    client.start("curl", curlArgs({url("/api/status")}));
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 1; }));
    show.dropHeld(); // the hop never runs
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(client.exitCode(), 52) << "curl: empty reply from server";
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 0; }));
}

TEST_F(HttpServerTest, ServesAtMost64ConnectionsAtOnce)
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(idle.back()->waitForConnected());
    }
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 64; }));

    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, port); // completes in the listen backlog
    ASSERT_TRUE(waiting.waitForConnected());
    waiting.write("GET /api/ready HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waiting.waitForBytesWritten());
    EXPECT_EQ(connectionCount(), 64);
    EXPECT_EQ(waiting.bytesAvailable(), 0);

    idle.front()->abort();
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        waiting.waitForReadyRead(10);
        answer += waiting.readAll();
        return answer.endsWith(R"({"ok":true})");
    }, 10000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK"));
}

TEST_F(HttpServerTest, ReportsAPortInUse)
{
    bool listening = true;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    queue.sync([&] {
        HttpServer second([](HttpRequest, HttpResponder) {});
        listening = second.listen(QHostAddress::LocalHost, port);
        error = second.error();
    });
    EXPECT_FALSE(listening);
    EXPECT_EQ(error, QAbstractSocket::AddressInUseError);
}
