// The uploader against answers of hostile shapes and sizes, with the uploader's stall meter on
// its main thread from before the first request until everything read has been let go:
// reading, de-chunking, parsing and freeing them never holds that thread.
#include "uploader/UploaderEngine.h"
#include "uploader/UploaderModel.h"
#include "uploader/WaveformSender.h"
#include "uploader/app/StallMeter.h"

#include "../ListedPathSource.h"
#include "../TestAudio.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/FreePorts.h"
#include "support/LoopbackPeerThread.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

QByteArray answerOf(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// A peer on 127.0.0.1 that reads each request whole and answers it with the bytes given for
// its path (the first answer for any other path), then closes; from a thread of its own, so its
// writing costs the client's main thread nothing.
class CannedPeerThread {
public:
    explicit CannedPeerThread(QByteArray answer, QHash<QByteArray, QByteArray> byPath = {})
        : m_answer(std::move(answer))
        , m_byPath(std::move(byPath))
    {
    }
    quint16 port() const { return m_peer.port(); }
    QUrl uploadURL() const
    {
        return QUrl(QString("http://127.0.0.1:%1/api/waveform").arg(m_peer.port()));
    }

private:
    void answer(int client, const std::atomic<bool>& stopping) const
    {
        QByteArray request;
        char buffer[65536];
        qsizetype end = -1;
        qint64 length = 0;
        while (end < 0 || request.size() < end + 4 + length) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            request.append(buffer, count);
            if (end < 0 && (end = request.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray& line : request.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
            }
        }
        const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
        const QByteArray& answer = m_byPath.contains(path) ? m_byPath[path] : m_answer;
        for (qsizetype sent = 0; sent < answer.size() && !stopping;) {
            const ssize_t count = ::send(client, answer.constData() + sent,
                                         size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += count;
        }
        ::shutdown(client, SHUT_WR);
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(client);
    }

    const QByteArray m_answer;
    const QHash<QByteArray, QByteArray> m_byPath;
    // Last: it stops serving before the answers go.
    vantrel::test::LoopbackPeerThread m_peer{
        [this](int client, const std::atomic<bool>& stopping) { answer(client, stopping); }};
};

// An inventory of about size bytes, of as many files as fit.
QByteArray inventoryOf(qint64 size, int* count)
{
    QByteArray json = R"({"files":{)";
    *count = 0;
    while (json.size() < size - 64) {
        json += (*count ? "," : "") + QByteArray("\"cue ") + QByteArray::number(*count) +
                ".wav\":\"" + QByteArray::number(1000000 + *count) + "|1700000000.0\"";
        ++*count;
    }
    return json + "}}";
}

QByteArray inOneByteChunks(const QByteArray& body)
{
    QByteArray chunked;
    chunked.reserve(body.size() * 6 + 5);
    for (const char byte : body)
        chunked.append("1\r\n").append(byte).append("\r\n");
    return chunked + "0\r\n\r\n";
}

// Lets the event loop run a while: what was let go on this thread, and the deletions it
// posted, are done meanwhile.
void settle()
{
    QElapsedTimer running;
    running.start();
    vantrel::test::waitUntil([&] { return running.elapsed() >= 300; }, 1000);
}

// The longest gap the meter saw, and the main thread's own CPU time in its busiest gap.
struct Stall {
    double longestGap = 0;
    double longestBusy = 0;
    std::size_t ticks = 0;
};

Stall stallOf(const StallMeter& meter)
{
    Stall stall;
    stall.ticks = meter.gaps().size();
    for (const StallMeter::Gap& gap : meter.gaps()) {
        stall.longestGap = std::max(stall.longestGap, gap.milliseconds);
        stall.longestBusy = std::max(stall.longestBusy, gap.busyMilliseconds);
    }
    return stall;
}

} // namespace

// The main thread's own CPU time in any one gap is what the uploader controls; the wall clock's
// gaps also count what a loaded machine makes the thread wait, and are printed. Both tests let
// everything read go before the meter stops.
TEST(SenderStall, NoAnswerHoldsTheMainThreadWhileItIsReadParsedAndLetGo)
{
    int chunkedCount = 0;
    int largeCount = 0;
    const QByteArray chunkedBody = inventoryOf(1 << 20, &chunkedCount);
    const QByteArray largeBody = inventoryOf((8 << 20) - 16, &largeCount);
    CannedPeerThread chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             inOneByteChunks(chunkedBody));
    CannedPeerThread large(answerOf(largeBody));

    HttpClient network;
    WaveformSender::Options options;
    options.timeouts.read = 120s; // a loaded machine, under the sanitizers
    WaveformSender sender(network, options);
    QTemporaryDir dir;
    Stall stall;
    {
        StallMeter meter(dir.filePath("stalls.txt"));
        for (auto* peer : {&chunked, &large}) {
            auto future = sender.fetchInventory(peer->uploadURL());
            ASSERT_TRUE(vantrel::test::waitUntil([&] { return future.isFinished(); }, 180000));
            ASSERT_EQ(future.resultCount(), 1);
            Inventory read = future.result();
            ASSERT_TRUE(read);
            EXPECT_EQ(read->size(), peer == &chunked ? chunkedCount : largeCount);
            future = {};
        }
        settle();
        stall = stallOf(meter);
    }
    std::printf("%d files in one-byte chunks, %d files in 8 MiB: longest gap %.1f ms, its "
                "longest busy stretch %.1f ms, over %zu ticks\n",
                chunkedCount, largeCount, stall.longestGap, stall.longestBusy, stall.ticks);
    EXPECT_LE(stall.longestBusy, 50.0);
    EXPECT_GT(stall.ticks, 10u);
}

// Whole watch passes as the program runs them, against a Vantrel whose inventory answer is
// 8 MiB: the meter runs from before the uploader is made until after it is gone.
TEST(SenderStall, AWholePassAgainstAnEightMebibyteInventoryNeverHoldsTheMainThread)
{
    int count = 0;
    const QByteArray inventory = inventoryOf((8 << 20) - 16, &count);
    CannedPeerThread vantrel(answerOf(R"({"ok":true})"),
                             {{"/api/waveform/inventory", answerOf(inventory)},
                              {"/api/waveform/needed", answerOf(R"({"paths":[]})")}});

    QTemporaryDir dir;
    test::ListedPathSource source;
    for (const char* name : {"a.wav", "b.wav"}) {
        source.paths << dir.filePath(name);
        ASSERT_TRUE(test::writeWav(source.paths.back(), 1, 8000, 4000, [](std::int64_t frame, int) {
            return float(std::sin(double(frame) / 10.0));
        }));
    }
    vantrel::UserDefaults defaults(dir.filePath("defaults.json"));
    defaults.setInteger("uploaderPort", vantrel.port()); // this computer's Vantrel
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler; // no time-out ends a slow read here

    const auto makeEngine = [&] {
        UploaderEngine::Options options;
        options.defaults = &defaults;
        options.source = &source;
        options.browse = false;
        options.defaultPort = vantrel::test::freeTcpPort(); // nothing there
        options.scheduler = &scheduler;
        options.notifications = &notifications;
        return std::make_unique<UploaderEngine>(options);
    };
    const auto pass = [](UploaderEngine& engine) {
        bool done = false;
        engine.model().watchStep([&] { done = true; });
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }, 180000));
        EXPECT_EQ(engine.model().phase(), SyncPhase::done) << engine.model().status().toStdString();
    };
    // What the process does once, at its first request and its first encoding, is no part of
    // a pass.
    pass(*makeEngine());

    Stall stall;
    {
        StallMeter meter(dir.filePath("stalls.txt"));
        {
            const auto engine = makeEngine();
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(i);
                pass(*engine);
            }
        }
        settle();
        stall = stallOf(meter);
    }
    std::printf("two passes against %d files in 8 MiB: longest gap %.1f ms, its longest busy "
                "stretch %.1f ms, over %zu ticks\n",
                count, stall.longestGap, stall.longestBusy, stall.ticks);
    EXPECT_LE(stall.longestBusy, 50.0);
    EXPECT_GT(stall.ticks, 10u);
}
