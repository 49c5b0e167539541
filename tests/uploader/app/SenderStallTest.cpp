// The uploader's HTTP client against answers of hostile shapes, with the uploader's stall meter
// on its main thread: reading, de-chunking and parsing them never holds that thread.
#include "uploader/WaveformSender.h"
#include "uploader/app/StallMeter.h"

#include "support/LoopbackPeerThread.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// A peer on 127.0.0.1 that answers every request with the same bytes and closes, from a thread
// of its own, so its writing costs the client's main thread nothing.
class CannedPeerThread {
public:
    explicit CannedPeerThread(QByteArray answer)
        : m_answer(std::move(answer))
    {
    }
    QUrl uploadURL() const
    {
        return QUrl(QString("http://127.0.0.1:%1/api/waveform").arg(m_peer.port()));
    }

private:
    void answer(int client, const std::atomic<bool>& stopping) const
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            request.append(buffer, count);
        }
        for (qsizetype sent = 0; sent < m_answer.size() && !stopping;) {
            const ssize_t count = ::send(client, m_answer.constData() + sent,
                                         size_t(m_answer.size() - sent), MSG_NOSIGNAL);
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
    // Last: it stops serving before the answer goes.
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

} // namespace

TEST(SenderStall, NoAnswerHoldsTheMainThreadWhileItIsReadAndParsed)
{
    int chunkedCount = 0;
    int largeCount = 0;
    const QByteArray chunkedBody = inventoryOf(1 << 20, &chunkedCount);
    const QByteArray largeBody = inventoryOf((8 << 20) - 16, &largeCount);
    CannedPeerThread chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             inOneByteChunks(chunkedBody));
    CannedPeerThread large("HTTP/1.1 200 OK\r\nContent-Length: " +
                           QByteArray::number(largeBody.size()) + "\r\n\r\n" + largeBody);

    HttpClient network;
    WaveformSender::Options options;
    options.timeouts.read = 120s; // a loaded machine, under the sanitizers
    WaveformSender sender(network, options);
    QTemporaryDir dir;
    std::size_t ticks = 0;
    // The lists read are let go after the meter stops: freeing 200,000 files is their reader's
    // work, not the client's.
    std::vector<std::optional<QHash<QString, QString>>> read;
    {
        StallMeter meter(dir.filePath("stalls.txt"));
        for (auto* peer : {&chunked, &large}) {
            const auto future = sender.fetchInventory(peer->uploadURL());
            ASSERT_TRUE(vantrel::test::waitUntil([&] { return future.isFinished(); }, 180000));
            ASSERT_EQ(future.resultCount(), 1);
            read.push_back(future.result());
            ASSERT_TRUE(read.back().has_value());
            EXPECT_EQ(read.back()->size(), peer == &chunked ? chunkedCount : largeCount);
        }
        ticks = meter.gaps().size();
        double longestGap = 0;
        double longestBusy = 0;
        for (const StallMeter::Gap& gap : meter.gaps()) {
            longestGap = std::max(longestGap, gap.milliseconds);
            longestBusy = std::max(longestBusy, gap.busyMilliseconds);
        }
        std::printf("%d files in one-byte chunks, %d files in 8 MiB: longest gap %.1f ms, its "
                    "longest busy stretch %.1f ms, over %zu ticks\n",
                    chunkedCount, largeCount, longestGap, longestBusy, ticks);
        // The main thread's own CPU time in any one gap: what the client controls. The wall
        // clock's gaps also count what a loaded machine makes the thread wait; they are printed.
        EXPECT_LE(longestBusy, 50.0);
    }
    EXPECT_GT(ticks, 10u);
}
