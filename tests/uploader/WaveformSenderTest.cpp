// The HTTP sender against a scripted stand-in for Vantrel.
#include "uploader/WaveformSender.h"

#include "FakeVantrel.h"
#include "SenderTestSupport.h"
#include "TestAudio.h"

#include "support/FreePorts.h"
#include "support/LoopbackPeerThread.h"
#include "support/ManualScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include "uploader/HttpExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace uploader;
using namespace std::chrono_literals;
using test::await;
using test::awaitFailure;
using test::FakeVantrel;
using test::filesOf;
using test::stereoBody;
using vantrel::test::waitUntil;
using Answer = FakeVantrel::Answer;
using Body = WaveformPayloadBuilder::Body;

namespace {

TEST(WaveformSenderURL, MakesURLsFromHostTexts)
{
    struct Row {
        const char* host;
        int defaultPort;
        const char* url; // empty: none
    };
    // Ports from 1024 to 65535 pass, whether they come from the text or the default. Scheme, path,
    // query and fragment in the text are dropped, so an https or ftp text still becomes plain
    // http. An address with several colons is taken whole as IPv6 and put in brackets, not cut at
    // its last colon.
    const Row rows[] = {
        {"192.168.1.5:1024", 8787, "http://192.168.1.5:1024/api/ready"},
        {"192.168.1.5:+9000", 8787, "http://192.168.1.5:9000/api/ready"},
        // 1023 is no port of ours, so the whole text is the host, and no URL takes it.
        {"192.168.1.5:1023", 8787, ""},
        {"192.168.1.5:99999", 8787, ""},
        {"192.168.1.5:-2000", 8787, ""},
        {"  studio.local \n", 8787, "http://studio.local:8787/api/ready"},
        {"10.0.0.5", 1023, ""},
        {"10.0.0.5", 65536, ""},
        {"10.0.0.5", 65535, "http://10.0.0.5:65535/api/ready"},
        {"10.0.0.5:9000", 80, "http://10.0.0.5:9000/api/ready"},
        {"", 8787, ""},
        {" \t", 8787, ""},
        {":9000", 8787, ""},
        {"::1", 8787, "http://[::1]:8787/api/ready"},
        {"fe80::1:2", 9000, "http://[fe80::1:2]:9000/api/ready"},
        {"https://studio.local:9100/some/path?q=1#part", 8787,
         "http://studio.local:9100/api/ready"},
        {"ftp://studio.local/x", 8787, "http://studio.local:8787/api/ready"},
        {"http://studio.local:80/", 8787, ""},
        {"http:///nohost", 8787, ""},
        {"bad host", 8787, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        const std::optional<QUrl> url =
            WaveformSender::makeURL(row.host, row.defaultPort, "/api/ready");
        // The streamed text is evaluated only when the expectation fails, which is when url holds
        // a value, so an empty optional is not dereferenced here. In the other branch a missing
        // URL turns into an empty text, which differs from the expected one.
        if (*row.url == 0)
            EXPECT_FALSE(url) << url->toString().toStdString();
        else
            EXPECT_EQ(url.value_or(QUrl()).toString(), row.url);
    }
}

TEST(WaveformSenderURL, FailureTexts)
{
    using Transport = WaveformSender::TransportError;
    struct Row {
        std::exception_ptr error;
        const char* text;
    };
    // A Failure passes its own text through. The connection errors share one text, a failed TLS
    // handshake has its own, and what fits neither, a null pointer included, ends in the general
    // text.
    const Row rows[] = {
        {std::make_exception_ptr(WaveformSender::Failure{"Vantrel 没有处理删除", std::nullopt}),
         "Vantrel 没有处理删除"},
        {std::make_exception_ptr(Transport{QNetworkReply::ConnectionRefusedError, false}),
         "连不上 Vantrel"},
        {std::make_exception_ptr(Transport{QNetworkReply::HostNotFoundError, false}),
         "连不上 Vantrel"},
        {std::make_exception_ptr(Transport{QNetworkReply::RemoteHostClosedError, false}),
         "连不上 Vantrel"},
        {std::make_exception_ptr(Transport{QNetworkReply::UnknownContentError, true}),
         "连不上 Vantrel"},
        {std::make_exception_ptr(Transport{QNetworkReply::SslHandshakeFailedError, false}),
         "系统拦住了到 Vantrel 的连接"},
        {std::make_exception_ptr(Transport{QNetworkReply::UnknownNetworkError, false}),
         "没有发出去"},
        {std::make_exception_ptr(std::runtime_error("json")), "没有发出去"},
        {nullptr, "没有发出去"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WaveformSender::failureText(row.error), row.text);
}

// A peer on 127.0.0.1 that answers every request with a status line and then header lines
// without end: as fast as the client takes them, or one line every 100 ms. Runs on a thread of
// its own, so its writing costs the client's thread nothing.
class EndlessHeadPeer {
public:
    // A flood chunk is 64 lines of 81 bytes, 5,184 in all. A trickle sends one such line and then
    // pauses, so it gives about 800 bytes a second.
    enum class Pace { flood, trickle };

    explicit EndlessHeadPeer(Pace pace)
        : m_pace(pace)
    {
    }
    QUrl uploadURL() const
    {
        return QUrl(QString("http://127.0.0.1:%1/api/waveform").arg(m_peer.port()));
    }
    // Summed over all connections this peer has served, so a test that makes two requests sees
    // both in one count.
    std::int64_t headBytesSent() const { return m_sent; }

private:
    // Writes to one client until the peer is stopped or the client hangs up. It reads nothing from
    // the socket, and it owns the descriptor: the close at the end is needed on both ways out.
    void answer(int client, const std::atomic<bool>& stopping)
    {
        const QByteArray status = "HTTP/1.1 200 OK\r\n";
        const QByteArray line = "X-Flood: " + QByteArray(70, 'a') + "\r\n";
        QByteArray chunk = status;
        while (!stopping) {
            pollfd writable{client, POLLOUT, 0};
            // The 20 ms limit brings the loop back to the stopping flag even when the client no
            // longer reads and the socket stays full. Without it, stopping the peer could hang
            // here.
            if (::poll(&writable, 1, 20) <= 0)
                continue;
            // Refilled only once the last chunk is wholly out, so a partial send never cuts a
            // header line short.
            if (chunk.isEmpty())
                chunk = m_pace == Pace::flood ? line.repeated(64) : line;
            // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE would end the
            // whole test process. MSG_DONTWAIT keeps a full buffer from blocking the thread past a
            // stop.
            const ssize_t written = ::send(client, chunk.constData(), size_t(chunk.size()),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0 && errno != EAGAIN)
                break; // the client is gone
            if (written > 0) {
                m_sent += written;
                chunk.remove(0, written);
            }
            // The pause waits for the whole line to be out, so a rest left by a partial send
            // follows without delay.
            if (m_pace == Pace::trickle && chunk.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(client);
    }

    const Pace m_pace;
    // Atomic because the peer's thread adds to it while the test's thread reads it. It must stay
    // above m_peer, whose thread may use it as soon as it runs.
    std::atomic<std::int64_t> m_sent{0};
    // Last: it stops serving before the rest goes.
    vantrel::test::LoopbackPeerThread m_peer{
        [this](int client, const std::atomic<bool>& stopping) { answer(client, stopping); }};
};

// Counts the calling thread alone, so the difference of two readings leaves out the peer's
// writing. Both readings must be taken on the same thread.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Heads that never end fail at the head's deadline as a network error, long before the
// request's own time-out, and cost the client little time and memory meanwhile.
TEST(WaveformSenderHead, AHeadThatNeverEndsFailsAtItsDeadline)
{
    // Each pace gets a peer, client and sender of its own, so byte counts and connections do not
    // carry over from one pass to the next.
    for (const auto pace : {EndlessHeadPeer::Pace::flood, EndlessHeadPeer::Pace::trickle}) {
        SCOPED_TRACE(pace == EndlessHeadPeer::Pace::flood ? "flood" : "trickle");
        EndlessHeadPeer peer(pace);
        uploader::HttpClient network;
        WaveformSender::Options options;
        // Two requests follow, each ended by this deadline, so about 2 s are expected. The bound
        // of 8 s below leaves room for a slow machine, and the 20 s wait only catches a request
        // that never ends.
        options.timeouts.head = 1s;
        WaveformSender sender(network, options);

        const std::int64_t memoryBefore = test::residentBytes();
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        const std::exception_ptr failure =
            awaitFailure(sender.sendBatch({stereoBody("/a.wav", 10)}, peer.uploadURL()), 20000);
        EXPECT_EQ(WaveformSender::failureText(failure), "连不上 Vantrel");
        // fetchNeeded reports a failure as an empty list, so the result alone can't tell a
        // timed-out head from a list with nothing in it. The elapsed time below shows that this
        // request ended too.
        EXPECT_EQ(await(sender.fetchNeeded(peer.uploadURL())), QStringList());
        EXPECT_LT(elapsed.elapsed(), 8000);
        EXPECT_LT(threadCpuSeconds() - cpuBefore, 6.0);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
        EXPECT_LT(test::residentBytes() - memoryBefore, 32 << 20);
#else
        (void)memoryBefore;
#endif
        // Lower bounds, so the test can't pass against a peer that hardly sent anything. For the
        // trickle, the 17-byte status line and six lines of 81 bytes make 503 bytes, which one
        // connection reaches in well under a second.
        EXPECT_GT(peer.headBytesSent(), pace == EndlessHeadPeer::Pace::flood ? 64 * 1024 : 500);
    }
}

// A head flood ends at the head's size limit, well before any deadline could end it.
TEST(WaveformSenderHead, AHeadPastItsLimitFailsAtOnce)
{
    EndlessHeadPeer peer(EndlessHeadPeer::Pace::flood);
    uploader::HttpClient network;
    WaveformSender::Options options;
    // Set far beyond the 5 s allowed below, so an early failure can't be this deadline's doing and
    // must come from the size of the head.
    options.timeouts.head = 60s;
    WaveformSender sender(network, options);

    const std::int64_t memoryBefore = test::residentBytes();
    QElapsedTimer elapsed;
    elapsed.start();
    const std::exception_ptr failure =
        awaitFailure(sender.sendBatch({stereoBody("/a.wav", 10)}, peer.uploadURL()), 20000);
    EXPECT_EQ(WaveformSender::failureText(failure), "连不上 Vantrel");
    EXPECT_LT(elapsed.elapsed(), 5000);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
    // Tighter than in the deadline test, since the request should end soon after the limit is
    // passed: the process may grow by less than 8 MiB.
    EXPECT_LT(test::residentBytes() - memoryBefore, 8 << 20);
#else
    (void)memoryBefore;
#endif
    EXPECT_GT(peer.headBytesSent(), 64 * 1024);
}

class WaveformSenderTest : public ::testing::Test {
protected:
    // Tests that need other limits start from this too, so that the senders they build also run on
    // the manual scheduler.
    WaveformSender::Options options()
    {
        WaveformSender::Options o;
        o.scheduler = &timers;
        return o;
    }
    // Null has to be sorted out first: failureText gives a null pointer the general failure text,
    // so a success would read as a failure. "(none)" can't be mistaken for one of its texts.
    QString failureOf(QFuture<void> future)
    {
        const std::exception_ptr error = awaitFailure(std::move(future));
        return error ? WaveformSender::failureText(error) : QStringLiteral("(none)");
    }
    // Rethrows the error to get at its type. A success, an error of another type and a Failure
    // without a status code all give nullopt, so a test that cares which it was must also check
    // failureOf.
    std::optional<int> statusOf(QFuture<void> future)
    {
        try {
            if (const std::exception_ptr error = awaitFailure(std::move(future)))
                std::rethrow_exception(error);
        } catch (const WaveformSender::Failure& failure) {
            return failure.statusCode;
        } catch (...) {
        }
        return std::nullopt;
    }
    // Text that is no JSON object gives an empty object, so lookups in it find nothing and the
    // comparison fails without a crash.
    static QJsonObject json(const QByteArray& text)
    {
        return QJsonDocument::fromJson(text).object();
    }

    // The order of these members matters: sender is built last, from network and from options(),
    // which takes the address of timers, and it is destroyed first.
    vantrel::test::ManualScheduler timers;
    uploader::HttpClient network;
    FakeVantrel vantrel;
    WaveformSender sender{network, options()};
};

TEST_F(WaveformSenderTest, ReadsTheInventory)
{
    // In expected, nullopt stands for an answer that can't be used and an empty hash for one that
    // was read but lists no files.
    struct Row {
        const char* name;
        Answer answer;
        std::optional<QHash<QString, QString>> expected;
    };
    using Files = QHash<QString, QString>;
    // In the first row the name is trimmed and lowered and the value only trimmed; an entry with a
    // blank name or blank value is dropped. A value that is not text is treated more harshly: the
    // 2 beside a good "a.wav" empties the whole result. The 500 row carries a good body to show
    // that the status decides first.
    const Row rows[] = {
        {"trimmed and lowered",
         {200,
          R"({"files":{"  Cue ONE.WAV \n":" 12|3.0 ","two.wav":"5|1.5","  ":"x","three.wav":" "}})"},
         Files{{"cue one.wav", "12|3.0"}, {"two.wav", "5|1.5"}}},
        {"500", {500, R"({"files":{"a.wav":"1|1.0"}})"}, std::nullopt},
        {"404", {404, R"({"ok":false})"}, std::nullopt},
        {"no files", {200, R"({"ok":true})"}, Files{}},
        {"files not all text", {200, R"({"files":{"a.wav":"1|1.0","b.wav":2}})"}, Files{}},
        {"files an array", {200, R"({"files":["a.wav"]})"}, Files{}},
        {"not an object", {200, R"(["a.wav"])"}, std::nullopt},
        {"not JSON", {200, "files"}, std::nullopt},
        {"not HTTP", {200, {}, Answer::Kind::garbage}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vantrel.answer("GET", "/api/waveform/inventory", row.answer);
        EXPECT_EQ(filesOf(await(sender.fetchInventory(vantrel.uploadURL()))), row.expected);
    }
    EXPECT_EQ(vantrel.requests().front().method, "GET");
    // The request has no body, so it must not announce a type for one.
    EXPECT_FALSE(vantrel.requests().front().headers.contains("content-type"));
}

TEST_F(WaveformSenderTest, ReadsTheNeededList)
{
    struct Row {
        const char* name;
        Answer answer;
        QStringList expected;
    };
    // The order of the list is kept and so are its repeats. One entry that is not text voids the
    // whole list, as in the inventory. A failed request also comes back as an empty list.
    const Row rows[] = {
        {"trimmed, blanks dropped, repeats kept",
         {200, R"({"paths":["  /show/a.wav \n","","/b.wav","/b.wav"]})"},
         {"/show/a.wav", "/b.wav", "/b.wav"}},
        {"a non-text entry", {200, R"({"paths":["/a.wav",3]})"}, {}},
        {"500", {500, R"({"paths":["/a.wav"]})"}, {}},
        {"no paths", {200, R"({"ok":true})"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vantrel.answer("GET", "/api/waveform/needed", row.answer);
        EXPECT_EQ(await(sender.fetchNeeded(vantrel.uploadURL())), row.expected);
    }
}

TEST_F(WaveformSenderTest, AnswersPastEightMebibytesAreNotRead)
{
    // Taken before the first request, so the growth checked below covers both answers. Together
    // they offer 128 MiB, and keeping even one of them whole would pass the 24 MiB allowed.
    const std::int64_t before = test::residentBytes();
    // 64 MiB of blanks before a valid document: declared, and ending only at the close.
    vantrel.answer("GET", "/api/waveform/inventory",
                   {200, R"({"files":{"a.wav":"1|1.0"}})", Answer::Kind::normal, 64 << 20, true});
    vantrel.answer("GET", "/api/waveform/needed",
                   {200, R"({"paths":["/a.wav"]})", Answer::Kind::normal, 64 << 20, false});
    EXPECT_EQ(await(sender.fetchInventory(vantrel.uploadURL())), nullptr);
    EXPECT_EQ(await(sender.fetchNeeded(vantrel.uploadURL())), QStringList());
    // The stand-in writes only as fast as the client reads: the client stopped reading. What it
    // wrote is the 8 MiB read and what the system's socket buffers took (some MiB on loopback).
    EXPECT_LT(vantrel.bodyBytesWritten(), 32 << 20);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
    EXPECT_LT(test::residentBytes() - before, 24 << 20);
#else
    (void)before;
#endif

    // Just under the limit is read.
    vantrel.answer("GET", "/api/waveform/needed",
                   {200, R"({"paths":["/a.wav"]})", Answer::Kind::normal, (8 << 20) - 64, false});
    // The document is 20 bytes, so with its blanks the body comes to 8,388,564 bytes, 44 short of
    // 8 MiB.
    EXPECT_EQ(await(sender.fetchNeeded(vantrel.uploadURL())), QStringList{"/a.wav"});
}

TEST_F(WaveformSenderTest, SmallBodiesGoPlainLargeOnesGzip)
{
    vantrel.answer("POST", "/api/waveform/batch", {200, R"({"ok":true})"});
    vantrel.answer("POST", "/api/waveform", {200, R"({"ok":true})"});
    EXPECT_EQ(awaitFailure(sender.makeJSONPost(vantrel.uploadURL(), "{}", 5s)), nullptr);
    EXPECT_EQ(awaitFailure(sender.makeJSONPost(vantrel.uploadURL(), "{}", 5s)), nullptr);
    // A batch of one still goes to the batch route, which the sender derives from the upload URL:
    // "/api/waveform" becomes "/api/waveform/batch".
    EXPECT_EQ(awaitFailure(sender.sendBatch({stereoBody("/a.wav", 3000)}, vantrel.uploadURL())),
              nullptr);

    const QList<FakeVantrel::Request> singles = vantrel.requestsTo("/api/waveform");
    ASSERT_EQ(singles.size(), 2);
    EXPECT_EQ(singles[0].body, "{}");
    EXPECT_FALSE(singles[0].headers.contains("content-encoding"));
    EXPECT_EQ(singles[0].headers.value("content-type"), "application/json");

    const QList<FakeVantrel::Request> batches = vantrel.requestsTo("/api/waveform/batch");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].headers.value("content-encoding"), "gzip");
    EXPECT_EQ(batches[0].headers.value("content-type"), "application/json");
    // Only a body that really shrank passes. Unpacked, it must match the builder's own encoding
    // byte for byte, so compression changes nothing in the content.
    EXPECT_LT(batches[0].body.size(), batches[0].inflated.size());
    EXPECT_EQ(batches[0].inflated, WaveformPayloadBuilder::encode(WaveformPayloadBuilder::Batch{
                                       {stereoBody("/a.wav", 3000)}}));
}

TEST_F(WaveformSenderTest, ARefusedBatchIsNotSentAgainItemByItem)
{
    // The single-item route is set to accept, so a fallback would succeed and leave requests
    // there, which the last check would find.
    vantrel.answer("POST", "/api/waveform/batch", {400, R"({"ok":false})"});
    vantrel.answer("POST", "/api/waveform", {200, R"({"ok":true})"});
    const auto batch = [] {
        return std::vector<Body>{stereoBody("/a.wav", 10), stereoBody("/b.wav", 10)};
    };
    EXPECT_EQ(failureOf(sender.sendBatch(batch(), vantrel.uploadURL())),
              "Vantrel 没有收下这条波形（400）");
    EXPECT_EQ(statusOf(sender.sendBatch(batch(), vantrel.uploadURL())), 400);
    EXPECT_TRUE(vantrel.requestsTo("/api/waveform").isEmpty());
}

TEST_F(WaveformSenderTest, WithoutTheBatchRouteItemsGoOneByOneInOrder)
{
    vantrel.answer("POST", "/api/waveform", {200, R"({"ok":true})"});
    // No answer is set for the batch route, and the sender turns to one POST per item. The vector
    // is passed as an lvalue, so it stays whole for the comparison and for the second run.
    const std::vector<Body> bodies{stereoBody("/a.wav", 10), stereoBody("/b.wav", 10),
                                   stereoBody("/c.wav", 10)};
    EXPECT_EQ(awaitFailure(sender.sendBatch(bodies, vantrel.uploadURL())), nullptr);
    const QList<FakeVantrel::Request> singles = vantrel.requestsTo("/api/waveform");
    ASSERT_EQ(singles.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json(singles[i].inflated)["path"].toString(), bodies[size_t(i)].path);

    // A 404 on the second item ends the run with its text; the third is not sent.
    vantrel.script("POST", "/api/waveform",
                   {{200, R"({"ok":true})"}, {404, R"({"ok":false})"}, {200, R"({"ok":true})"}});
    // Both checks below read this one future. Sending anew for the second check would use up the
    // script and spoil the count.
    const auto sending = sender.sendBatch(bodies, vantrel.uploadURL());
    EXPECT_EQ(statusOf(sending), 404);
    EXPECT_EQ(failureOf(sending), "Vantrel 没有收下这条波形（404）");
    // Three requests from the first run and two from this one; a sixth would mean that the third
    // item went out after the refusal.
    EXPECT_EQ(vantrel.requestsTo("/api/waveform").size(), 5);
}

TEST_F(WaveformSenderTest, LargeBatchesGoInPartsInTurn)
{
    WaveformSender::Options small = options();
    // Three items would pass the count limit, but the byte limit has room for two of 100 values
    // and some wrapping, so bytes decide: seven items go as 2, 2, 2 and 1. The short last item
    // still doesn't fit into the third part.
    small.limits.itemsPerRequest = 3;
    small.limits.jsonBytes =
        2 * WaveformPayloadBuilder::encode(stereoBody("/a.wav", 100)).size() + 40;
    WaveformSender splitting(network, small);
    std::vector<Body> bodies;
    for (int i = 0; i < 7; ++i)
        bodies.push_back(stereoBody(QString("/%1.wav").arg(i), i == 6 ? 10 : 100));

    vantrel.answer("POST", "/api/waveform/batch", {200, R"({"ok":true})"});
    EXPECT_EQ(awaitFailure(splitting.sendBatch(bodies, vantrel.uploadURL())), nullptr);
    QStringList sent;
    QList<int> perRequest;
    for (const FakeVantrel::Request& request : vantrel.requestsTo("/api/waveform/batch")) {
        const QJsonArray items = json(request.inflated)["waveforms"].toArray();
        perRequest << int(items.size());
        // The byte limit applies to the JSON before compression, so the unpacked body is measured
        // here.
        EXPECT_LE(request.inflated.size(), small.limits.jsonBytes);
        for (const QJsonValue& item : items)
            sent << item["path"].toString();
    }
    EXPECT_EQ(perRequest, (QList<int>{2, 2, 2, 1}));
    EXPECT_EQ(sent,
              (QStringList{"/0.wav", "/1.wav", "/2.wav", "/3.wav", "/4.wav", "/5.wav", "/6.wav"}));

    // A refused second part fails the call; a 404 there is no reason to fall back.
    vantrel.script("POST", "/api/waveform/batch",
                   {{200, R"({"ok":true})"}, {404, R"({"ok":false})"}});
    EXPECT_EQ(statusOf(splitting.sendBatch(bodies, vantrel.uploadURL())), 404);
    // Four parts from the first call and two from this one: after the refused second part, the
    // third and fourth are not sent.
    EXPECT_EQ(vantrel.requestsTo("/api/waveform/batch").size(), 6);
    EXPECT_TRUE(vantrel.requestsTo("/api/waveform").isEmpty());
}

TEST_F(WaveformSenderTest, ARequestTooLargeOnTheWireIsHalvedDownToSingleItems)
{
    WaveformSender::Options tight = options();
    // No request can be this small, so halving goes on until one item is left, and that item is
    // sent although it is over the limit. Without that exception a large item could never go.
    tight.limits.wireBytes = 1;
    WaveformSender halving(network, tight);
    std::vector<Body> bodies;
    for (int i = 0; i < 5; ++i)
        bodies.push_back(stereoBody(QString("/%1.wav").arg(i), 100));

    vantrel.answer("POST", "/api/waveform/batch", {200, R"({"ok":true})"});
    EXPECT_EQ(awaitFailure(halving.sendBatch(bodies, vantrel.uploadURL())), nullptr);
    QStringList sent;
    for (const FakeVantrel::Request& request : vantrel.requestsTo("/api/waveform/batch")) {
        const QJsonArray items = json(request.inflated)["waveforms"].toArray();
        // An assertion, not an expectation, because the next line reads the first item.
        ASSERT_EQ(items.size(), 1);
        sent << items[0]["path"].toString();
    }
    EXPECT_EQ(sent, (QStringList{"/0.wav", "/1.wav", "/2.wav", "/3.wav", "/4.wav"}));
}

TEST_F(WaveformSenderTest, ItemsAreLetGoOnceTheirRequestIsTaken)
{
    // Two items a request; the second request is never answered.
    WaveformSender::Options small = options();
    small.limits.itemsPerRequest = 2;
    WaveformSender splitting(network, small);
    // The shared form of the batch is moved into the sender and the test keeps only weak pointers.
    // A strong one kept here would hold the items alive and hide when the sender lets go of them.
    WaveformPayloadBuilder::SharedBodies bodies;
    std::vector<std::weak_ptr<const Body>> held;
    for (int i = 0; i < 5; ++i) {
        bodies.push_back(std::make_shared<const Body>(stereoBody(QString("/%1.wav").arg(i), 50)));
        held.push_back(bodies.back());
    }
    vantrel.script("POST", "/api/waveform/batch",
                   {{200, R"({"ok":true})"},
                    {200, {}, FakeVantrel::Answer::Kind::silent}});
    const QFuture<void> sending = splitting.sendBatch(std::move(bodies), vantrel.uploadURL());

    ASSERT_TRUE(vantrel::test::waitUntil(
        [&] { return vantrel.requestsTo("/api/waveform/batch").size() == 2; }));
    // While the second request waits, the first one's items are gone; the rest wait their turn.
    EXPECT_TRUE(held[0].expired());
    EXPECT_TRUE(held[1].expired());
    // Items 2 and 3 belong to the request now waiting and item 4 to a third one not yet sent.
    for (std::size_t i = 2; i < held.size(); ++i)
        EXPECT_FALSE(held[i].expired()) << i;

    // Ends the silent request by its time-out. The call then fails as a whole and must also
    // release item 4, which was never sent.
    timers.advance(small.timeouts.batch);
    EXPECT_EQ(failureOf(sending), "连不上 Vantrel");
    for (const auto& body : held)
        EXPECT_TRUE(body.expired());
}

TEST_F(WaveformSenderTest, NoAnswerMeansNoConnection)
{
    // A batch that went out whole and got no answer: a Vantrel busy with a large batch may
    // take long, so only the batch's own time-out ends the wait.
    vantrel.answer("POST", "/api/waveform/batch", {200, {}, Answer::Kind::silent});
    const auto sending = sender.sendBatch({stereoBody("/a.wav", 10)}, vantrel.uploadURL());
    // The clock moves only after the request has arrived, so the time tested is the wait for an
    // answer and not the sending.
    ASSERT_TRUE(waitUntil([&] { return vantrel.requests().size() == 1; }));
    timers.advance(179s);
    // Lets an end that is already queued reach the future; without it the next check could pass
    // too early. The last second then brings the wait to 180 s, where it must end.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sending.isFinished());
    timers.advance(1s);
    EXPECT_EQ(failureOf(sending), "连不上 Vantrel");

    vantrel.answer("GET", "/api/waveform/inventory", {200, {}, Answer::Kind::silent});
    const auto inventory = sender.fetchInventory(vantrel.uploadURL());
    ASSERT_TRUE(waitUntil([&] { return vantrel.requests().size() == 2; }));
    // The inventory gets only 5 s, against the 180 s of a batch, and its failure shows as null.
    timers.advance(5s);
    EXPECT_EQ(await(inventory), nullptr);

    const QUrl refused(
        QString("http://127.0.0.1:%1/api/waveform").arg(vantrel::test::freeTcpPort()));
    EXPECT_EQ(failureOf(sender.sendBatch({stereoBody("/a.wav", 10)}, refused)), "连不上 Vantrel");
    EXPECT_EQ(failureOf(sender.removePaths({"/a.wav"}, refused)), "连不上 Vantrel");
    EXPECT_EQ(await(sender.fetchNeeded(refused)), QStringList());
}

TEST_F(WaveformSenderTest, RemovesInBodiesVantrelTakes)
{
    vantrel.answer("POST", "/api/waveform/remove", {200, R"({"ok":true})"});
    // Paths are trimmed and blank ones dropped, which leaves nothing to send here: the call
    // succeeds without a request.
    EXPECT_EQ(awaitFailure(sender.removePaths({" ", "", "\n"}, vantrel.uploadURL())), nullptr);
    EXPECT_TRUE(vantrel.requests().isEmpty());

    EXPECT_EQ(awaitFailure(sender.removePaths({" /a.wav ", "", "/b.wav"}, vantrel.uploadURL())),
              nullptr);
    ASSERT_EQ(vantrel.requests().size(), 1);
    // The body names the first path on its own and then all of them in a list, and both come from
    // the trimmed text.
    EXPECT_EQ(vantrel.requests()[0].body, R"({"path":"/a.wav","paths":["/a.wav","/b.wav"]})");
    EXPECT_FALSE(vantrel.requests()[0].headers.contains("content-encoding"));

    QStringList many;
    // Each path has 198 to 200 characters, so with quotes and commas 700 of them take about
    // 142,000 bytes. Two bodies of 60 KiB hold 122,880, so at least three are needed, and with the
    // earlier request the total passes 3.
    for (int i = 0; i < 700; ++i)
        many << QString("/show/%1/").arg(i) + QString(190, 'x');
    EXPECT_EQ(awaitFailure(sender.removePaths(many, vantrel.uploadURL())), nullptr);
    QStringList removed;
    for (const FakeVantrel::Request& request : vantrel.requests().mid(1)) {
        EXPECT_LE(request.body.size(), 60 * 1024);
        const QJsonObject body = json(request.body);
        const QJsonArray paths = body["paths"].toArray();
        EXPECT_EQ(body["path"], paths.first());
        for (const QJsonValue& path : paths)
            removed << path.toString();
    }
    EXPECT_GT(vantrel.requests().size(), 3);
    // The parts joined in order give the input again, so no path is lost, doubled or moved where
    // one body ends and the next begins.
    EXPECT_EQ(removed, many);

    // A path longer than any body the Vantrel takes is skipped; those around it still go.
    vantrel.clearRequests();
    // At 40 KiB the path alone would fit into 60 KiB, but a body names its first path twice, in
    // "path" and in "paths", which makes over 80 KiB.
    const QString overLong = "/show/" + QString(40 * 1024, 'y');
    EXPECT_EQ(awaitFailure(sender.removePaths({"/a.wav", overLong, "/b.wav"}, vantrel.uploadURL())),
              nullptr);
    ASSERT_EQ(vantrel.requests().size(), 1);
    EXPECT_EQ(vantrel.requests()[0].body, R"({"path":"/a.wav","paths":["/a.wav","/b.wav"]})");
    vantrel.clearRequests();
    // With its only path skipped, the call ends like one with blank paths: success, and nothing
    // sent.
    EXPECT_EQ(awaitFailure(sender.removePaths({overLong}, vantrel.uploadURL())), nullptr);
    EXPECT_TRUE(vantrel.requests().isEmpty());

    vantrel.answer("POST", "/api/waveform/remove", {400, R"({"ok":false})"});
    EXPECT_EQ(failureOf(sender.removePaths({"/a.wav"}, vantrel.uploadURL())),
              "Vantrel 没有处理删除");
    EXPECT_EQ(failureOf(sender.removePaths({"/a.wav"}, QUrl("http:///x"))), "地址不对");
    EXPECT_EQ(failureOf(sender.sendBatch({stereoBody("/a.wav", 1)}, QUrl())), "地址不对");
    // An empty batch succeeds even with an unusable address, whereas the one-item batch above
    // fails on it.
    EXPECT_EQ(awaitFailure(sender.sendBatch(std::vector<Body>(), QUrl())), nullptr);
}

} // namespace
