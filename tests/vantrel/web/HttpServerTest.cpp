// The HTTP exchange over real loopback sockets, with curl as the client.
#include "web/HttpServer.h"

#include "web/WaveformIdTable.h"
#include "web/WaveformRoutes.h"
#include "web/WebRouter.h"

#include "WebFakes.h"
#include "WebTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/OwnNetwork.h"
#include "support/TestUtil.h"

#include "shared/GzipCodec.h"
#include "shared/SerialQueue.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <future>
#include <limits>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    void SetUp() override { serve(portableSettings()); }
    // The server's settings without the kernel's help: every connection is taken in as soon as
    // it is made, as on systems without TCP_DEFER_ACCEPT, so the server's own rules meet silent
    // peers.
    static HttpServer::Settings portableSettings()
    {
        HttpServer::Settings settings;
        settings.deferAccept = false;
        return settings;
    }
    // (Re)starts the server with these settings, on a new port.
    void serve(HttpServer::Settings settings)
    {
        bool listening = false;
        queue.sync([&] {
            server.reset();
            router.setServesPage(true);
            server = std::make_unique<HttpServer>(
                [this](HttpRequest request, HttpResponder responder) {
                    router.route(request, responder);
                },
                scheduler, settings);
            listening = server->listen(QHostAddress::Any, 0);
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
    int uploadCount()
    {
        int count = 0;
        queue.sync([&] { count = server->uploadCount(); });
        return count;
    }
    std::int64_t bufferedBytes()
    {
        std::int64_t bytes = 0;
        queue.sync([&] { bytes = server->bufferedBytes(); });
        return bytes;
    }
    std::int64_t receivedBytes()
    {
        std::int64_t bytes = 0;
        queue.sync([&] { bytes = server->receivedBytes(); });
        return bytes;
    }
    // A raw client from a loopback address of its own (any of 127.0.0.0/8, or an IPv6 address
    // of the loopback interface), to 127.0.0.1 or ::1.
    std::unique_ptr<QTcpSocket> connectFrom(const QString& address)
    {
        const QHostAddress source(address);
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(source)) << address.toStdString();
        socket->connectToHost(source.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QHostAddress::LocalHostIPv6
                                  : QHostAddress::LocalHost,
                              port);
        EXPECT_TRUE(socket->waitForConnected()) << address.toStdString();
        return socket;
    }
    // Connects the socket to the server from an IPv4 loopback address of its own.
    void connectFrom(int fd, const char* address) const
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &from.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    // A raw client from an IPv4 loopback address, so that it can read its answer to the end
    // and keep its end open; reads time out after 10 s.
    int rawFrom(const char* address) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        connectFrom(fd, address);
        return fd;
    }
    // A client that asks for request with a receive buffer of buffer bytes (at least what the
    // kernel allows), so that the kernel takes in little of an answer that it does not read;
    // non-blocking.
    int slowReaderFrom(const char* address, const QByteArray& request, int buffer = 4096) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // Acknowledged at once, not a delayed acknowledgement's 40 ms later: no more than a
        // moment of the test's own time passes before the server's clock moves on.
        const int quick = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
        connectFrom(fd, address);
        EXPECT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }
    // Reads `bytes` bytes from a slow reader; how many came: fewer when the connection ends
    // first or nothing comes for 10 s.
    static std::int64_t readFrom(int fd, std::int64_t bytes)
    {
        std::int64_t read = 0;
        char buffer[65536];
        waitUntil(
            [&] {
                const auto wanted = std::min<std::int64_t>(sizeof buffer, bytes - read);
                const ssize_t count = ::recv(fd, buffer, size_t(wanted), 0);
                if (count > 0)
                    read += count;
                return read >= bytes || count == 0 || (count < 0 && errno != EAGAIN);
            },
            10000);
        return read;
    }
    // Whether the connection is still open at both ends.
    static bool established(int fd)
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_state == TCP_ESTABLISHED;
    }
    // Asks for readiness and reads the answer up to the server's end.
    static QByteArray askAndReadToEnd(int fd)
    {
        const QByteArray request = "GET /api/ready HTTP/1.1\r\n\r\n";
        EXPECT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
        QByteArray answer;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, count);
        return answer;
    }
    static void send(QTcpSocket& socket, const QByteArray& bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
        }
    }
    // What the server sent until it closed the connection.
    static QByteArray readToEnd(QTcpSocket& socket)
    {
        QByteArray received;
        waitUntil(
            [&] {
                socket.waitForReadyRead(10);
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        return received + socket.readAll();
    }
    // The idle and linger timers run on the web thread's manual scheduler.
    void advance(Scheduler::Duration step)
    {
        queue.sync([&] { scheduler.advance(step); });
    }
    QByteArray askReady(const QString& address);
    void expectReadyWhileSlowBodiesHoldEveryUploadPlace(const QStringList& addresses,
                                                        const QString& prober);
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
                             "X-Frame-Options: DENY\r\n"
                             "Content-Security-Policy: frame-ancestors 'none'\r\n"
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
                             "X-Frame-Options: DENY\r\n"
                             "Content-Security-Policy: frame-ancestors 'none'\r\n"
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

TEST_F(HttpServerTest, ClosesAClientThatSendsNothingTenSecondsAfterItsAccept)
{
    QProcess idle; // curl's telnet mode connects and sends nothing until its input does
    idle.start("curl", curlArgs({"telnet://127.0.0.1:" + QString::number(port)}));
    ASSERT_TRUE(idle.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));

    advance(9999ms);
    EXPECT_EQ(connectionCount(), 1);
    EXPECT_EQ(idle.state(), QProcess::Running);

    advance(1ms);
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

const QByteArray readyRequest = "GET /api/ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// The head of a batch upload and the first byte of its body.
const QByteArray slowBody =
    "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 25165824\r\n\r\n{";

// A peer connects from address and asks for readiness; its answer.
QByteArray HttpServerTest::askReady(const QString& address)
{
    const auto client = connectFrom(address);
    send(*client, readyRequest);
    return readToEnd(*client);
}

// Four addresses at their cap of silent connections: 64 of the 256 slots.
TEST_F(HttpServerTest, SilentPeersOfFourAddressesLeaveRoomForAFifth)
{
    EXPECT_GT(server->capacity(), 64);
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 16; ++i)
            silent.push_back(connectFrom(address));
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 64; }));

    EXPECT_TRUE(askReady("127.0.0.6").endsWith(R"({"ok":true})"));
    advance(10s);
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 0; }));
    for (const auto& peer : silent)
        EXPECT_TRUE(readToEnd(*peer).isEmpty()) << "closed without an answer";
}

TEST_F(HttpServerTest, AFullServerClosesThePeerThatHasWaitedLongestForItsHead)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 6;
    serve(settings);
    show.holdSnapshots(true);
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (const char* address : {"127.0.0.4", "127.0.0.5", "127.0.0.4", "127.0.0.5"}) {
        silent.push_back(connectFrom(address));
        ASSERT_TRUE(waitUntil([&] { return connectionCount() == int(silent.size()); }));
    }
    send(*silent[1], "GET /api/ready HT"); // a head begun is still no head
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() > 0; }));
    advance(500ms); // past the time a newcomer's request is given to arrive
    // Then a peer waiting for its answer, and one mid-body; neither may make way.
    const auto waiting = connectFrom("127.0.0.2");
    send(*waiting, "GET /api/status HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 1; }));
    const auto uploading = connectFrom("127.0.0.3");
    send(*uploading, "POST /api/timer HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
    ASSERT_TRUE(waitUntil([&] { return bufferedBytes() > 0 && connectionCount() == 6; }));

    // Each newcomer takes the place of the silent peer accepted first, and keeps it: it waits
    // for its answer.
    std::vector<std::unique_ptr<QTcpSocket>> asking;
    for (std::size_t dropped = 0; dropped < silent.size(); ++dropped) {
        SCOPED_TRACE(dropped);
        asking.push_back(connectFrom("127.0.0.6"));
        send(*asking.back(), "GET /api/status HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return show.heldCount() == dropped + 2; }));
        EXPECT_TRUE(readToEnd(*silent[dropped]).isEmpty()) << "closed without an answer";
        for (std::size_t later = dropped + 1; later < silent.size(); ++later)
            EXPECT_EQ(silent[later]->state(), QAbstractSocket::ConnectedState);
    }
    EXPECT_EQ(waiting->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(uploading->state(), QAbstractSocket::ConnectedState);

    // Every slot held by a peer whose head is in and whose body, if any, keeps the least rate
    // (the clock has not moved since its byte came): the next one waits in the backlog.
    const auto newcomer = connectFrom("127.0.0.7");
    send(*newcomer, "GET /api/ready HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(newcomer->waitForReadyRead(200));
    EXPECT_EQ(connectionCount(), 6);
    EXPECT_EQ(uploading->state(), QAbstractSocket::ConnectedState);

    // Its one byte behind the rate, the body makes way then, without another peer coming.
    advance(1ms);
    EXPECT_TRUE(readToEnd(*newcomer).endsWith(R"({"ok":true})"));
    EXPECT_TRUE(readToEnd(*uploading).isEmpty()) << "closed without an answer";
    EXPECT_EQ(waiting->state(), QAbstractSocket::ConnectedState);
    show.answerHeld();
}

// A flood of connections that send nothing, more than every slot, keeps no phone waiting: silent
// peers make way for every peer that comes, oldest first, however new, so the backlog is taken
// in as fast as it fills; and the phone's connection, taken in amid the flood before its request
// has been read, is read before it could be taken for a silent one. The server's clock stands
// still all along: no newcomer time has to pass. With the kernel holding back connections that
// have sent nothing (where it can: it hands them over a second later all the same), and without.
TEST_F(HttpServerTest, AFloodOfSilentConnectionsKeepsNoPhoneWaiting)
{
    for (const bool deferAccept : {false, true}) {
        SCOPED_TRACE(deferAccept ? "the kernel holds back silent peers" : "the server alone");
        HttpServer::Settings settings = portableSettings();
        settings.maxConnections = 16;
        settings.deferAccept = deferAccept;
        serve(settings);
        // The web thread is held while the flood and the phone queue up in the backlog, so the
        // server finds them all at once: 16 silent peers, the phone with its request, then 32
        // more silent peers.
        std::promise<void> release;
        queue.async([held = release.get_future().share()] { held.wait(); });
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 16; ++i)
            flood.push_back(connectFrom("127.0.0.2"));
        const auto phone = connectFrom("127.0.0.9");
        send(*phone, readyRequest);
        for (const char* address : {"127.0.0.3", "127.0.0.4"})
            for (int i = 0; i < 16; ++i)
                flood.push_back(connectFrom(address));
        release.set_value();

        EXPECT_TRUE(readToEnd(*phone).endsWith(R"({"ok":true})"));
        // Every silent peer is taken in (the held back ones too, in time); all but the last 16
        // made way, closed without an answer.
        const auto closedFlood = [&] {
            int closed = 0;
            for (const auto& peer : flood)
                closed += peer->state() == QAbstractSocket::UnconnectedState;
            return closed;
        };
        EXPECT_TRUE(waitUntil([&] { return closedFlood() == 32; }, 10000)) << closedFlood();
        EXPECT_EQ(connectionCount(), 16);
        for (const auto& peer : flood)
            EXPECT_TRUE(peer->readAll().isEmpty()) << "closed without an answer";
        if (!deferAccept) { // taken in in the order they came
            for (std::size_t i = 0; i < flood.size(); ++i)
                EXPECT_EQ(flood[i]->state() == QAbstractSocket::UnconnectedState, i < 32) << i;
        }
    }
}

// A silent newcomer makes way last: for a peer that comes to a full server, a body that has
// fallen behind its rate gives its place before a silent peer that came earlier; once nothing
// else may, the silent one does, its newcomer time not yet passed.
TEST_F(HttpServerTest, ASilentNewcomerMakesWayOnlyWhenNothingElseMay)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 3;
    serve(settings);
    show.holdSnapshots(true);
    const auto silent = connectFrom("127.0.0.2");
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));
    const auto upload = connectFrom("127.0.0.3");
    send(*upload, slowBody);
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == slowBody.size(); }));
    const auto waiting = connectFrom("127.0.0.4");
    send(*waiting, "GET /api/status HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 1; }));
    advance(1ms); // a byte of body keeps the least rate for 31 us

    const auto next = connectFrom("127.0.0.5");
    send(*next, "GET /api/status HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 2; }));
    EXPECT_TRUE(readToEnd(*upload).isEmpty()) << "closed without an answer";
    EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);

    const auto last = connectFrom("127.0.0.6");
    send(*last, readyRequest);
    EXPECT_TRUE(readToEnd(*last).endsWith(R"({"ok":true})"));
    EXPECT_TRUE(readToEnd(*silent).isEmpty()) << "closed without an answer";
    EXPECT_EQ(waiting->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
    show.answerHeld();
}

// A reader that takes in its answer above the least rate (2 KiB/s) keeps its place while a
// phone waits for one, though the kernel, holding megabytes of the answer, lets the server write
// only now and then; once it stops reading, it falls behind and makes way, within a few seconds
// of the server's clock.
TEST_F(HttpServerTest, ASlowReaderMakesWayForAPhone)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 1;
    serve(settings);
    const QByteArray snapshot(4 << 20, 'x'); // more than the kernel holds for a slow reader
    show.setSnapshot(snapshot);
    const int reader = slowReaderFrom("127.0.0.2", "GET /api/status HTTP/1.1\r\n\r\n");
    std::int64_t read = readFrom(reader, 1);
    ASSERT_GT(read, 0);
    // It shows that it reads: once the server has seen what its buffers took in at once, it
    // takes in more.
    advance(100ms);
    read += readFrom(reader, 8192);
    const auto phone = connectFrom("127.0.0.3");
    send(*phone, readyRequest);

    // What it has read, its TCP acknowledged up to a receive buffer or two ago: 8 KiB every
    // quarter of a second is taken in well above the rate, whenever the server looks.
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        read += readFrom(reader, 8192);
        advance(250ms);
        EXPECT_EQ(phone->bytesAvailable(), 0);
    }
    EXPECT_FALSE(phone->waitForReadyRead(100)) << "waits in the backlog";
    EXPECT_EQ(connectionCount(), 1);

    // It made way once it fell behind: the lead (1.5 s) after what it took in last.
    for (int step = 0; step < 8 && connectionCount() == 1 && !phone->waitForReadyRead(0); ++step)
        advance(500ms);
    EXPECT_TRUE(readToEnd(*phone).endsWith(R"({"ok":true})"));
    read += readFrom(reader, std::numeric_limits<std::int64_t>::max());
    EXPECT_LT(read, snapshot.size()) << "closed before its answer was whole";
    ::close(reader);
}

// A full server of new answers that nobody reads lets phones in at once, however new the
// answers are: one whose reader has taken in little beyond what its buffers took at once (less
// than the least rate asks, its start-ahead aside) makes way, oldest first, while one whose
// reader reads keeps its place.
TEST_F(HttpServerTest, NewAnswersThatNobodyReadsMakeWayForPhones)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 4;
    serve(settings);
    show.setSnapshot(QByteArray(4 << 20, 'x'));
    const auto arrived = [](int fd) {
        int available = 0;
        return ::ioctl(fd, FIONREAD, &available) == 0 && available > 0;
    };
    // The first will read; the others, with the least receive buffer, which the kernel does not
    // grow, take in what comes at once and nothing more.
    std::vector<int> readers;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        readers.push_back(slowReaderFrom(address, "GET /api/status HTTP/1.1\r\n\r\n",
                                         readers.empty() ? 4096 : 1));
        ASSERT_TRUE(waitUntil([&] { return arrived(readers.back()); }));
    }
    ASSERT_EQ(connectionCount(), 4);
    advance(100ms); // the server sees what the buffers took in at once
    ASSERT_EQ(readFrom(readers[0], 65536), 65536);
    advance(500ms); // none has fallen behind while the start-ahead (0.75 s) lasts

    for (int phone = 0; phone < 2; ++phone) {
        SCOPED_TRACE(phone);
        QElapsedTimer asked;
        asked.start();
        EXPECT_TRUE(
            askReady(QStringLiteral("127.0.0.%1").arg(9 + phone)).endsWith(R"({"ok":true})"));
        EXPECT_LT(asked.elapsed(), 1000);
        ASSERT_TRUE(waitUntil([&] { return connectionCount() == 3; }));
        // Closed (reset) without the rest of its answer: the oldest that nobody reads.
        for (std::size_t r = 1; r < readers.size(); ++r)
            EXPECT_EQ(established(readers[r]), r > std::size_t(1 + phone)) << r;
        if (phone == 0) { // a newer one that reads nothing fills the server again
            readers.push_back(slowReaderFrom("127.0.0.6", "GET /api/status HTTP/1.1\r\n\r\n", 1));
            ASSERT_TRUE(waitUntil([&] { return arrived(readers.back()); }));
        }
    }
    EXPECT_EQ(readFrom(readers[0], 65536), 65536) << "the reader kept its place";
    for (const int fd : readers)
        ::close(fd);
}

// The idle time restarts with every byte a reader takes in, so a reader that takes in a little
// now and then would hold its connection for ever; below the least rate it is closed after the
// grace time.
TEST_F(HttpServerTest, AnAnswerTakenInBelowTheLeastRateIsClosedAfterTenSeconds)
{
    show.setSnapshot(QByteArray(4 << 20, 'x'));
    const int reader = slowReaderFrom("127.0.0.2", "GET /api/status HTTP/1.1\r\n\r\n");
    std::int64_t read = readFrom(reader, 1);
    ASSERT_GT(read, 0);
    for (int step = 0; step < 9; ++step) { // 1 KiB a second
        read += readFrom(reader, 1024);
        advance(1s);
    }
    advance(999ms);
    EXPECT_EQ(connectionCount(), 1);
    advance(1ms);
    EXPECT_EQ(connectionCount(), 0);
    read += readFrom(reader, std::numeric_limits<std::int64_t>::max());
    EXPECT_LT(read, 4 << 20) << "closed before its answer was whole";
    ::close(reader);
}

// A peer that waits while every slot awaits its answer is taken in as soon as an answer goes
// out, though the answered peers keep their connections open.
TEST_F(HttpServerTest, AWaitingPeerIsTakenInOnceAnAnswerGoesOut)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 2;
    serve(settings);
    show.setSnapshot(R"({"cue":"Intro"})");
    show.holdSnapshots(true);
    std::vector<int> waiting;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        waiting.push_back(rawFrom(address));
        const QByteArray request = "GET /api/status HTTP/1.1\r\n\r\n";
        ASSERT_EQ(::send(waiting.back(), request.constData(), size_t(request.size()), 0),
                  request.size());
    }
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 2; }));
    const auto newcomer = connectFrom("127.0.0.4");
    send(*newcomer, readyRequest);
    EXPECT_FALSE(newcomer->waitForReadyRead(200)) << "waits in the backlog";

    show.answerHeld();
    EXPECT_TRUE(readToEnd(*newcomer).endsWith(R"({"ok":true})"));
    for (const int fd : waiting) {
        QByteArray answer;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, count);
        EXPECT_TRUE(answer.endsWith(R"({"cue":"Intro"})")) << answer.constData();
        ::close(fd);
    }
}

TEST_F(HttpServerTest, OneClientAddressHoldsAtMost16Connections)
{
    // Sixteen bodies that keep the least rate while the clock stands still: none may make way.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(connectFrom("127.0.0.2"));
        send(*held.back(), slowBody);
    }
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == 16 * slowBody.size(); }));

    const auto extra = connectFrom("127.0.0.2");
    EXPECT_TRUE(readToEnd(*extra).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_EQ(connectionCount(), 16);
    EXPECT_EQ(curl({url("/api/ready")}).output, R"({"ok":true})") << "another address is served";

    held.front()->abort();
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 15; }));
    const auto again = connectFrom("127.0.0.2");
    send(*again, "GET /api/ready HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(readToEnd(*again).endsWith(R"({"ok":true})"));
}

// A client at its cap whose connections still wait for their heads, or whose bodies come in
// below the least rate, makes room for its next one, oldest first, instead of being refused.
TEST_F(HttpServerTest, AClientAtItsCapMakesRoomForItsNextPeer)
{
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(connectFrom("127.0.0.2"));
        if (i < 8)
            send(*slow.back(), slowBody);
    }
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == 8 * slowBody.size(); }));
    advance(500ms); // past the newcomer time; a byte keeps the least rate for 31 us

    // Each newcomer's body keeps the rate (the clock stands still again) and so its place.
    std::vector<std::unique_ptr<QTcpSocket>> newcomers;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        SCOPED_TRACE(i);
        newcomers.push_back(connectFrom("127.0.0.2"));
        send(*newcomers.back(), slowBody);
        EXPECT_TRUE(readToEnd(*slow[i]).isEmpty()) << "the oldest, closed unanswered";
        ASSERT_TRUE(waitUntil([&] {
            return receivedBytes() == std::int64_t(8 + newcomers.size()) * slowBody.size();
        }));
    }
    EXPECT_EQ(connectionCount(), 16);
    const auto refused = connectFrom("127.0.0.2");
    EXPECT_TRUE(readToEnd(*refused).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
}

// Uploads hold at most half of the slots: beyond that an upload takes the place of one that
// has fallen behind the least rate, or is answered 503; the page's requests, small bodies
// included, always find room.
TEST_F(HttpServerTest, UploadsHoldAtMostHalfTheSlots)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 8;
    serve(settings);
    ASSERT_EQ(server->uploadCapacity(), 4);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(2 + i)));
        send(*held.back(), slowBody);
    }
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == 4 * slowBody.size(); }));

    // Every upload place held by a body that keeps the rate (the clock stands still).
    const QByteArray removal = R"({"paths":[")" + QByteArray(2000, 'p') + R"("]})";
    struct Row {
        const char* name;
        QByteArray request;
        int status;
    };
    const Row rows[] = {
        {"an upload whose body is still coming", slowBody, 503},
        {"an upload complete in one read",
         "POST /api/waveform/remove HTTP/1.1\r\nContent-Length: " +
             QByteArray::number(removal.size()) + "\r\n\r\n" + removal,
         503},
        {"the page's stopwatch, with a small body",
         "POST /api/timer HTTP/1.1\r\nContent-Length: 18\r\n\r\n"
         R"({"action":"start"})",
         204},
        {"readiness", readyRequest, 200},
        {"the status", "GET /api/status HTTP/1.1\r\n\r\n", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto peer = connectFrom("127.0.0.20");
        send(*peer, row.request);
        const QByteArray answer = readToEnd(*peer);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(row.status) + ' '))
            << answer.left(100).constData();
    }
    EXPECT_EQ(uploadCount(), 4);
    EXPECT_TRUE(store.removals.empty());
    for (const auto& upload : held)
        EXPECT_EQ(upload->state(), QAbstractSocket::ConnectedState);

    // Fallen behind, the oldest makes way for the next upload.
    advance(1ms);
    const auto next = connectFrom("127.0.0.20");
    send(*next, slowBody);
    EXPECT_TRUE(readToEnd(*held[0]).isEmpty()) << "closed without an answer";
    EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(held[1]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(uploadCount(), 4);
}

// A body counts at most a second ahead of the least rate, however much it sent before: one that
// stops makes way for the next upload a second after its last bytes at the latest.
TEST_F(HttpServerTest, AnUploadThatStopsMakesWayWithinASecond)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 2; // one upload place
    serve(settings);
    const QByteArray head = "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n";
    const auto stopping = connectFrom("127.0.0.2");
    send(*stopping, head);
    std::int64_t sent = head.size();
    // 640 KiB in a second: twenty seconds' worth at the least rate.
    for (int i = 0; i < 10; ++i) {
        send(*stopping, QByteArray(65536, ' '));
        sent += 65536;
        ASSERT_TRUE(waitUntil([&] { return receivedBytes() == sent; }));
        advance(100ms);
    }
    const QByteArray next =
        "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n{";
    advance(800ms); // 0.9 s after its last bytes
    const auto early = connectFrom("127.0.0.3");
    send(*early, next);
    EXPECT_TRUE(readToEnd(*early).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_EQ(stopping->state(), QAbstractSocket::ConnectedState);

    advance(101ms);
    const auto later = connectFrom("127.0.0.3");
    send(*later, next);
    EXPECT_TRUE(readToEnd(*stopping).isEmpty()) << "closed without an answer";
    EXPECT_EQ(later->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(uploadCount(), 1);
}

// An answered connection whose peer keeps it open makes way for a newcomer before any other,
// even before an older peer that is still silent.
TEST_F(HttpServerTest, AnAnsweredConnectionThatLingersMakesWayFirst)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 4;
    serve(settings);
    const auto silent = connectFrom("127.0.0.2");
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));
    advance(500ms);
    // Peers that read their answer to its end and keep their end open: their connections
    // linger, and so do those of the newcomers after them.
    std::vector<int> lingering;
    for (int i = 0; i < 3; ++i) {
        lingering.push_back(rawFrom("127.0.0.3"));
        EXPECT_TRUE(askAndReadToEnd(lingering.back()).endsWith(R"({"ok":true})"));
    }
    ASSERT_EQ(connectionCount(), 4);

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QElapsedTimer asked;
        asked.start();
        lingering.push_back(rawFrom("127.0.0.4"));
        EXPECT_TRUE(askAndReadToEnd(lingering.back()).endsWith(R"({"ok":true})"));
        EXPECT_LT(asked.elapsed(), 1000);
        EXPECT_EQ(connectionCount(), 4);
        EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);
    }
    for (const int fd : lingering)
        ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 1; }));
    EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);
}

// Peers of the addresses, 16 from each, announce batch bodies that stop after their first byte,
// and connect again whenever the server closes them, as a LAN host with many addresses can:
// half of the slots are uploads, the rest of the peers are answered 503. Over 12 s of the
// server's clock (past the bodies' grace time), /api/ready from the prober's address answers
// within a second each time it asks.
void HttpServerTest::expectReadyWhileSlowBodiesHoldEveryUploadPlace(const QStringList& addresses,
                                                                    const QString& prober)
{
    ASSERT_EQ(server->capacity(), 256);
    ASSERT_EQ(addresses.size() * 16, 256);
    struct Peer {
        QString address;
        std::unique_ptr<QTcpSocket> socket;
    };
    std::vector<Peer> peers;
    for (const QString& address : addresses)
        for (int i = 0; i < 16; ++i)
            peers.push_back({address, nullptr});
    std::int64_t sent = receivedBytes();
    int refused = 0;

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Opens again what the server closed or refused; then every byte is read, and every
        // upload place held.
        for (Peer& peer : peers) {
            if (peer.socket) {
                peer.socket->waitForReadyRead(0);
                const QByteArray answer = peer.socket->readAll();
                refused += answer.startsWith("HTTP/1.1 503 ");
                if (answer.isEmpty() && peer.socket->state() == QAbstractSocket::ConnectedState)
                    continue;
            }
            peer.socket = connectFrom(peer.address);
            send(*peer.socket, slowBody);
            sent += slowBody.size();
        }
        ASSERT_TRUE(
            waitUntil([&] { return receivedBytes() == sent && uploadCount() == 128; }, 30000))
            << receivedBytes() << " of " << sent;
        advance(1ms); // a byte keeps the least rate for 31 us
        QElapsedTimer asked;
        asked.start();
        EXPECT_TRUE(askReady(prober).endsWith(R"({"ok":true})"));
        EXPECT_LT(asked.elapsed(), 1000);
        sent += readyRequest.size();
        advance(1500ms);
    }
    EXPECT_GT(refused, 0);
}

TEST_F(HttpServerTest, SlowBodiesFromSixteenAddressesLeaveRoomForAnotherPeer)
{
    QStringList addresses;
    for (int i = 2; i < 18; ++i)
        addresses << QStringLiteral("127.0.0.%1").arg(i);
    expectReadyWhileSlowBodiesHoldEveryUploadPlace(addresses, QStringLiteral("127.0.0.100"));
}

// The per-address cap counts each address on its own.
TEST(ClientAddress, CountsEveryAddressOnItsOwn)
{
    const auto client = [](const char* text) {
        sockaddr_storage storage{};
        if (::inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
            storage.ss_family = AF_INET;
        } else {
            EXPECT_EQ(
                ::inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr),
                1);
            storage.ss_family = AF_INET6;
        }
        return ClientAddress::of(reinterpret_cast<const sockaddr&>(storage));
    };
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"192.168.1.20", "192.168.1.20", true},
        {"192.168.1.20", "192.168.1.21", false},
        {"192.168.1.20", "::ffff:192.168.1.20", true}, // as a dual-stack listener sees it
        {"::ffff:192.168.1.20", "::ffff:192.168.1.21", false},
        {"2001:db8:0:1::1", "2001:db8:0:1::1", true},
        // The phones and laptops of one LAN share its /64, link-local addresses theirs.
        {"2001:db8:0:1::1", "2001:db8:0:1:8d3c:11ff:fe22:3344", false},
        {"fe80::1", "fe80::a00:27ff:fe4e:66a1", false},
        {"2001:db8:0:1::1", "2001:db8:0:2::1", false},
        {"::1", "127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " " + row.b);
        EXPECT_EQ(client(row.a) == client(row.b), row.same);
    }
}

// One host of an IPv6 LAN at its cap does not shut out the other hosts of its /64; uploads from
// sixteen IPv6 addresses leave room for another peer.
TEST_F(HttpServerTest, UploadsFromIPv6AddressesLeaveRoomForTheirNeighbours)
{
    if (!test::inOwnNetwork())
        return test::runInOwnNetwork();
    const QString uploader = QStringLiteral("fd00:0:0:99::2");
    const QString phone = QStringLiteral("fd00:0:0:99::20");
    QStringList addresses; // sixteen hosts
    for (int i = 1; i <= 16; ++i)
        addresses << QStringLiteral("fd00:0:0:%1::1").arg(i, 0, 16);
    test::raiseLoopback(QStringList{uploader, phone} + addresses);

    // The uploader's 16 bodies keep the least rate (the clock stands still); its 17th is
    // refused, while its neighbour of the same /64 is served.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(connectFrom(uploader));
        send(*held.back(), slowBody);
    }
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == 16 * slowBody.size(); }));
    const auto extra = connectFrom(uploader);
    EXPECT_TRUE(readToEnd(*extra).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(askReady(phone).endsWith(R"({"ok":true})"));
    // The phone's last connection goes once the server has seen its end.
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 16; }));
    held.clear();
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 0; }));

    expectReadyWhileSlowBodiesHoldEveryUploadPlace(addresses, QStringLiteral("::1"));
}

// A viewer's next poll often arrives in the same turn of the web thread's loop as the end of
// its last one; the ended connections must not count against it.
TEST_F(HttpServerTest, AClientsEndedConnectionsLeaveItsPlacesAtOnce)
{
    std::vector<int> answered;
    for (int i = 0; i < 16; ++i) {
        answered.push_back(rawFrom("127.0.0.2"));
        EXPECT_TRUE(askAndReadToEnd(answered.back()).endsWith(R"({"ok":true})"));
    }
    EXPECT_EQ(connectionCount(), 16) << "each lingers until its client closes";

    // The web thread is held while the clients close and the next poll connects, so it finds
    // both at once.
    std::promise<void> release;
    queue.async([held = release.get_future().share()] { held.wait(); });
    for (const int fd : answered)
        ::close(fd);
    const int next = rawFrom("127.0.0.2");
    release.set_value();
    EXPECT_TRUE(askAndReadToEnd(next).startsWith("HTTP/1.1 200 OK\r\n"));
    ::close(next);
}

// Peers of four addresses trickling their heads a byte at a time: closed ten seconds after
// their accept, while a fifth address is served all along.
TEST_F(HttpServerTest, AHeadMustBeCompleteWithinTenSecondsOfTheAccept)
{
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 16; ++i)
            slow.push_back(connectFrom(address));
    ASSERT_TRUE(waitUntil([&] { return connectionCount() == 64; }));
    std::int64_t sent = 0;
    for (const char* more : {"G", "E", "T"}) {
        for (const auto& peer : slow)
            send(*peer, more);
        sent += std::int64_t(slow.size());
        ASSERT_TRUE(waitUntil([&] { return receivedBytes() == sent; }));
        EXPECT_TRUE(askReady("127.0.0.6").endsWith(R"({"ok":true})"));
        sent += readyRequest.size();
        advance(3s);
    }
    EXPECT_EQ(connectionCount(), 64);
    advance(999ms);
    EXPECT_EQ(connectionCount(), 64);
    advance(1ms);
    EXPECT_EQ(connectionCount(), 0);
    EXPECT_TRUE(readToEnd(*slow.front()).isEmpty()) << "closed without an answer";
    EXPECT_EQ(bufferedBytes(), 0);
}

// Only a body below 2 KiB/s on average is closed, once its grace time has passed.
TEST_F(HttpServerTest, ABodyBelowTwoKibibytesASecondIsClosedAfterTenSeconds)
{
    const auto upload = connectFrom("127.0.0.2");
    const QByteArray head = "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n";
    send(*upload, head);
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == head.size(); }));
    advance(9s); // the grace time: no rate yet
    send(*upload, QByteArray(22528, ' '));
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == head.size() + 22528; }));
    // 22,528 bytes keep 2 KiB/s until 11 s.
    advance(1999ms);
    EXPECT_EQ(connectionCount(), 1);
    advance(1ms);
    EXPECT_EQ(connectionCount(), 0);
    EXPECT_TRUE(readToEnd(*upload).isEmpty()) << "closed without an answer";
    EXPECT_EQ(bufferedBytes(), 0);
    EXPECT_TRUE(store.batchBodies.empty());
}

// Uploads at 16 KiB/s, as a congested Wi-Fi brings them, run on past their grace time while the
// server has room; below the rate at which a body keeps its place, the oldest makes way at once
// for a phone that finds every slot taken.
TEST_F(HttpServerTest, ModestUploadsRunOnYetMakeWayForAPhoneWhenTheServerIsFull)
{
    HttpServer::Settings settings = portableSettings();
    settings.maxConnections = 4; // two upload places
    serve(settings);
    show.holdSnapshots(true);
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    const QByteArray head = "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        uploads.push_back(connectFrom(address));
        send(*uploads.back(), head);
    }
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (const char* address : {"127.0.0.4", "127.0.0.5"}) {
        waiting.push_back(connectFrom(address));
        send(*waiting.back(), "GET /api/status HTTP/1.1\r\n\r\n");
    }
    std::int64_t sent = 2 * head.size() + 2 * 28;
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == sent && show.heldCount() == 2; }));
    ASSERT_EQ(uploadCount(), 2);

    for (int second = 0; second <= 12; ++second) {
        if (second > 0)
            advance(1s);
        for (const auto& upload : uploads)
            send(*upload, QByteArray(16384, ' '));
        sent += 2 * 16384;
        ASSERT_TRUE(waitUntil([&] { return receivedBytes() == sent; }));
    }
    for (const auto& upload : uploads)
        EXPECT_EQ(upload->state(), QAbstractSocket::ConnectedState) << "past the grace time";
    // Each has just sent its next second's worth: half what keeps its place.

    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(askReady("127.0.0.9").endsWith(R"({"ok":true})"));
    EXPECT_LT(asked.elapsed(), 1000);
    EXPECT_TRUE(readToEnd(*uploads[0]).isEmpty()) << "closed without an answer";
    EXPECT_EQ(uploads[1]->state(), QAbstractSocket::ConnectedState);
    for (const auto& peer : waiting)
        EXPECT_EQ(peer->state(), QAbstractSocket::ConnectedState);
    show.answerHeld();
}

TEST_F(HttpServerTest, AnAnswerThatDoesNotComeClosesTheConnectionAfter30Seconds)
{
    show.holdSnapshots(true);
    const auto waiting = connectFrom("127.0.0.2");
    send(*waiting, "GET /api/status HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return show.heldCount() == 1; }));
    advance(29s);
    EXPECT_EQ(connectionCount(), 1);
    advance(1s);
    EXPECT_EQ(connectionCount(), 0);
    EXPECT_TRUE(readToEnd(*waiting).isEmpty());
    show.answerHeld(); // too late: dropped
}

// Only bytes received count against the budget: heads announcing large bodies take nothing of
// it, upload bodies hold at most half of it, a request without a body is never refused, and the
// body that would pass the uploads' share ends its own connection alone.
TEST_F(HttpServerTest, RequestsTogetherHoldOnlyWhatTheyReceivedWithinTheBudget)
{
    HttpServer::Settings settings = portableSettings();
    settings.bufferBudget = 2'000'000; // a share of 1,000,000 bytes for upload bodies
    serve(settings);
    const QByteArray head = "POST /api/waveform/batch HTTP/1.1\r\nContent-Length: 700000\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        uploads.push_back(connectFrom(address));
        send(*uploads.back(), head);
    }
    ASSERT_TRUE(waitUntil([&] { return receivedBytes() == 3 * head.size(); }));
    EXPECT_EQ(bufferedBytes(), 3 * head.size()) << "announced lengths hold nothing";
    EXPECT_TRUE(askReady("127.0.0.5").endsWith(R"({"ok":true})"));

    send(*uploads[0], QByteArray(600000, ' '));
    ASSERT_TRUE(waitUntil([&] { return bufferedBytes() == 3 * head.size() + 600000; }));
    send(*uploads[1], QByteArray(600000, ' ')); // passes the uploads' share
    EXPECT_TRUE(readToEnd(*uploads[1]).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_TRUE(waitUntil([&] { return connectionCount() == 2; }));
    EXPECT_LE(bufferedBytes(), settings.bufferBudget);
    // The uploads' share nearly full: requests without a body are still served, even a page's
    // poll.
    EXPECT_TRUE(askReady("127.0.0.5").endsWith(R"({"ok":true})"));
    show.setSnapshot(R"({"cue":"Intro"})");
    EXPECT_EQ(test::httpGet(port, "/api/status").body, R"({"cue":"Intro"})");

    send(*uploads[0], QByteArray(100000, ' '));
    EXPECT_TRUE(readToEnd(*uploads[0]).startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(store.batchBodies.size(), 1u);
    EXPECT_EQ(uploads[2]->state(), QAbstractSocket::ConnectedState);
    uploads[2]->abort();
    EXPECT_TRUE(waitUntil([&] { return bufferedBytes() == 0; }));
}

// DNS rebinding: a page on a name pointed at this machine counts as its own origin unless the
// Host is checked. Refused requests change nothing.
TEST_F(HttpServerTest, RefusesRequestsForAnotherHostName)
{
    show.setSnapshot(R"({"cue":"Intro"})");
    const QByteArray evil = "evil.example:" + QByteArray::number(port);
    const auto status = test::exchange(port, "GET /api/status HTTP/1.1\r\nHost: " + evil + "\r\n\r\n");
    EXPECT_EQ(status.status, 421);
    EXPECT_EQ(status.body, "Misdirected Request");
    const QByteArray start = R"({"action":"start"})";
    const auto timer = test::exchange(
        port, "POST /api/timer HTTP/1.1\r\nHost: " + evil + "\r\nOrigin: http://" + evil +
                  "\r\nContent-Length: " + QByteArray::number(start.size()) + "\r\n\r\n" + start);
    EXPECT_EQ(timer.status, 421);
    EXPECT_EQ(timer.header("X-Frame-Options"), "DENY");
    EXPECT_TRUE(show.timerActions().empty());

    EXPECT_EQ(curl({url("/api/status")}).output, R"({"cue":"Intro"})");
    EXPECT_EQ(curl({"-H", "Host: localhost.:" + QString::number(port), url("/api/status")}).output,
              R"({"cue":"Intro"})");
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
