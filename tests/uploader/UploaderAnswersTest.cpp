// The watch against what a Vantrel, or something in its place, answers: an answer broken after a
// good status line is no delivery, and a stored host name is sent as it is, served when the LAN
// gives it and refused (421) with a plain text of its own when it does not.
#include "uploader/SyncPass.h"
#include "uploader/UploadFlow.h"
#include "uploader/UploaderModel.h"
#include "uploader/WaveformEncodeCache.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include "FakeVantrel.h"
#include "ListedPathSource.h"
#include "SenderTestSupport.h"
#include "TestAudio.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/OwnNetwork.h"
#include "support/WebServiceFixture.h"

#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace uploader;

namespace {

// One uploader's watch over listed cue paths: the real encoder, sender, sync pass and flow,
// sending to what findTargets finds, else to its stored host and port.
struct Watch {
    explicit Watch(std::function<QList<VantrelTarget>()> findTargets = {})
        : find(std::move(findTargets))
    {
        model.setSyncPass([this](const QStringList& paths, std::function<void()> done) {
            pass.run(paths, std::move(done));
        });
    }

    // One step of the watch, to its end.
    void step()
    {
        bool done = false;
        model.watchStep([&] { done = true; });
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }, 60000));
    }

    std::function<QList<VantrelTarget>()> find;
    QTemporaryDir settings;
    vantrel::UserDefaults defaults{settings.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    test::ListedPathSource source;
    HttpClient network;
    WaveformSender sender{network};
    UploaderModel model{{&source, &scheduler, &defaults, &notifications, {}}};
    UploadFlow flow{
        model,
        {[](const QString& path) { return encodeFile(path, WaveformEncodeCache::shared()); },
         [this](WaveformPayloadBuilder::SharedBodies bodies, const QUrl& url) {
             return sender.sendBatch(std::move(bodies), url);
         },
         &scheduler}};
    SyncPass pass{
        model,
        flow,
        {[this] { return QtFuture::makeReadyFuture(find ? find() : QList<VantrelTarget>()); },
         [this](const QUrl& url) { return sender.fetchInventory(url); },
         [this](const QUrl& url) { return sender.fetchNeeded(url); },
         [this](const QStringList& paths, const QUrl& url) {
             return sender.removePaths(paths, url);
         },
         [](const QStringList& paths) { WaveformEncodeCache::shared().remove(paths); },
         &SyncPass::examineFile, &scheduler}};
};

class UploaderAnswersTest : public vantrel::test::WebServiceFixture {
protected:
    QString writeTone(const QString& name)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(test::writeWav(path, 1, 8000, 4000, [](std::int64_t frame, int) {
            return float(std::sin(double(frame) / 10.0));
        }));
        return path;
    }

    QTemporaryDir files;
};

} // namespace

// A status of 200 counts only with the whole answer: a body cut short at the close, or a chunk
// whose size does not fit in 64 bits, fails the pass, and the next one sends the batch again.
TEST_F(UploaderAnswersTest, ABrokenAnswerIsNoDeliveryAndTheBatchGoesAgain)
{
    using Answer = test::FakeVantrel::Answer;
    test::FakeVantrel vantrel;
    vantrel.answer("GET", "/api/waveform/inventory", {200, R"({"files":{}})"});
    vantrel.answer("GET", "/api/waveform/needed", {200, R"({"paths":[]})"});
    vantrel.script(
        "POST", "/api/waveform/batch",
        {{0, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"ok\":tr", Answer::Kind::raw},
         {0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n{}",
          Answer::Kind::raw},
         {200, R"({"ok":true})"}});
    Watch watch([&] { return QList<VantrelTarget>{{"stage:1", "Stage", vantrel.uploadURL()}}; });
    watch.source.paths = {writeTone("a.wav"), writeTone("b.wav")};

    for (int failed = 1; failed <= 2; ++failed) {
        SCOPED_TRACE(failed);
        watch.step();
        EXPECT_EQ(watch.model.status(), "Stage：没有收到 Vantrel 的回应（值守中）");
        EXPECT_EQ(watch.model.phase(), SyncPhase::failed);
        EXPECT_EQ(vantrel.requestsTo("/api/waveform/batch").size(), failed);
    }
    watch.step();
    EXPECT_EQ(watch.model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");
    const QList<test::FakeVantrel::Request> batches = vantrel.requestsTo("/api/waveform/batch");
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[2].inflated, batches[0].inflated) << "the same batch, sent again";
}

// The names a LAN gives (a router's, Avahi's after a clash) reach Vantrel's own web service; a
// name public DNS could hold is refused, and the uploader says so in words of its own.
TEST_F(UploaderAnswersTest, AStoredHostNameIsServedWhenItIsTheLANs)
{
    if (!vantrel::test::inOwnNetwork())
        return vantrel::test::runInOwnNetwork(
            "127.0.0.1 localhost soundbooth.lan vm-2.local booth.example.com\n");
    vantrel::test::raiseLoopback();
    makeServer();
    attachAndWait();
    const QStringList paths{writeTone("a.wav"), writeTone("b.wav")};

    struct Row {
        const char* host;
        bool served;
    };
    for (const Row row :
         {Row{"booth.example.com", false}, Row{"soundbooth.lan", true}, Row{"vm-2.local", true}}) {
        SCOPED_TRACE(row.host);
        Watch watch;
        watch.model.host = QString::fromLatin1(row.host);
        watch.model.portText = QString::number(listeningPort());
        watch.source.paths = paths;
        watch.step();
        if (row.served) {
            EXPECT_EQ(watch.model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");
        } else {
            EXPECT_EQ(
                watch.model.status(),
                "booth.example.com：Vantrel 不接受用这个名字连接，请改用它的 IP 地址（值守中）");
            EXPECT_EQ(watch.model.phase(), SyncPhase::failed);
            EXPECT_EQ(waveforms.waveformFingerprints().size(), 0);
        }
    }
    EXPECT_EQ(waveforms.waveformFingerprints().size(), 2);
}
