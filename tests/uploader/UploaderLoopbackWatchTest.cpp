// The watch loop as it runs, against Vantrel's own web service on this computer: found by the
// real locator on the stored "uploaderPort", real encoder, sender and waveform store, QLab stood
// in for by a list of paths, time moved by a manual scheduler.
#include "uploader/SyncPass.h"
#include "uploader/UploadFlow.h"
#include "uploader/UploaderModel.h"
#include "uploader/VantrelLocator.h"
#include "uploader/WaveformEncodeCache.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include "ListedPathSource.h"
#include "TestAudio.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/WebServiceFixture.h"

#include "uploader/HttpExchange.h"
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;
using vantrel::test::waitUntil;

namespace {

// Every request that leaves, as "host:port path".
class AddressLog : public uploader::HttpClient {
public:
    QStringList requests;

    void willSend(const uploader::HttpRequestSpec& spec) override
    {
        const QUrl& url = spec.url;
        requests << QStringLiteral("%1:%2 %3").arg(url.host()).arg(url.port()).arg(url.path());
    }
};

// Whether nothing on this computer listens on the port, so that a test may count on its
// refusal (a listener on any address keeps the loopback address from being bound too).
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

class UploaderLoopbackWatchTest : public vantrel::test::WebServiceFixture {
protected:
    // The watch, its locator probing `defaultPort` first and then the stored "uploaderPort".
    void startWatch(int defaultPort)
    {
        locator = std::make_unique<VantrelLocator>(VantrelLocator::Options{
            &network, &defaults, &scheduler, defaultPort, nullptr, nullptr});
        watch = std::make_unique<UploaderModel>(
            UploaderModel::Services{&source, &scheduler, &defaults, &notifications, {}});
        flow = std::make_unique<UploadFlow>(
            *watch,
            UploadFlow::Services{
                [](const QString& path) { return encodeFile(path, WaveformEncodeCache::shared()); },
                [this](WaveformPayloadBuilder::SharedBodies bodies, const QUrl& url) {
                    return sender.sendBatch(std::move(bodies), url);
                },
                &scheduler});
        pass = std::make_unique<SyncPass>(
            *watch, *flow,
            SyncPass::Services{
                [this] { return locator->findTargets(); },
                [this](const QUrl& url) { return sender.fetchInventory(url); },
                [this](const QUrl& url) { return sender.fetchNeeded(url); },
                [this](const QStringList& paths, const QUrl& url) {
                    return sender.removePaths(paths, url);
                },
                [](const QStringList& paths) { WaveformEncodeCache::shared().remove(paths); },
                &SyncPass::examineFile, &scheduler});
        watch->setSyncPass([this](const QStringList& paths, std::function<void()> done) {
            pass->run(paths, [this, done = std::move(done)] {
                ++passes;
                done();
            });
        });
        stored = show.notifications.addObserver(
            vantrel::WaveformStore::kRemoteWaveformStored, [this](const vantrel::Notification& n) {
                if (!n.userInfo.value(vantrel::WaveformStore::kRemovedKey).toBool())
                    ++stores;
            });
        watch->startWatching();
    }

    // Waits until the watch has finished `count` passes in all.
    void awaitPasses(int count)
    {
        ASSERT_TRUE(waitUntil([&] { return passes >= count; }, 30000))
            << watch->status().toStdString();
        EXPECT_EQ(passes, count);
        QCoreApplication::sendPostedEvents(); // the store's notifications
    }

    QString writeTone(const QString& name, int frames)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(test::writeWav(path, 1, 8000, frames, [](std::int64_t frame, int) {
            return float(std::sin(double(frame) / 9.0));
        }));
        return path;
    }

    // Waveform deliveries since the log was last cleared.
    int uploads() const
    {
        int count = 0;
        for (const QString& request : network.requests)
            count += request.endsWith(" /api/waveform/batch") || request.endsWith(" /api/waveform");
        return count;
    }

    QTemporaryDir files;
    QTemporaryDir settings;
    vantrel::UserDefaults defaults{settings.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    test::ListedPathSource source;
    AddressLog network;
    WaveformSender sender{network};
    std::unique_ptr<VantrelLocator> locator;
    std::unique_ptr<UploaderModel> watch;
    std::unique_ptr<UploadFlow> flow;
    std::unique_ptr<SyncPass> pass;
    vantrel::Subscription stored;
    int passes = 0;
    int stores = 0;
};

} // namespace

TEST_F(UploaderLoopbackWatchTest, SendsOnceRestsTenSecondsThenFollowsEveryChange)
{
    // Vantrel on the port the operator stored, 9000 where it is free.
    makeServer(portIsFree(9000) ? 9000 : vantrel::test::freeTcpPort());
    attachAndWait();
    const int port = listeningPort();
    defaults.setInteger(VantrelLocator::portKey, port);
    const QString vantrel = QStringLiteral("127.0.0.1:%1").arg(port);

    const QString a = writeTone("a.wav", 4000);
    const QString b = writeTone("b.wav", 5000);
    source.paths = {a, b};
    startWatch(vantrel::test::freeTcpPort()); // nothing on the default port

    // The first pass, at once: this computer's Vantrel is found and gets both.
    awaitPasses(1);
    EXPECT_EQ(watch->phase(), SyncPhase::done);
    EXPECT_EQ(watch->status(), "值守中：已同步 2 个波形到 1 台 Vantrel");
    ASSERT_EQ(watch->lastTargets.size(), 1u);
    EXPECT_EQ(watch->lastTargets[0].id, vantrel);
    EXPECT_EQ(watch->lastTargets[0].name, VantrelLocator::thisComputer);
    EXPECT_EQ(waveforms.waveformFingerprints().value("a.wav"), waveformFingerprint(a));
    EXPECT_EQ(waveforms.waveformFingerprints().value("b.wav"), waveformFingerprint(b));
    for (const QString& request : network.requests)
        EXPECT_TRUE(request.startsWith("127.0.0.1:")) << request.toStdString();

    // Held for 10 s: a pass every 2 s, nothing uploaded.
    network.requests.clear();
    stores = 0;
    scheduler.advance(1999ms);
    EXPECT_EQ(passes, 1);
    scheduler.advance(1ms);
    awaitPasses(2);
    for (int pass = 3; pass <= 6; ++pass) {
        scheduler.advance(2s);
        awaitPasses(pass);
    }
    EXPECT_EQ(uploads(), 0) << network.requests.join('\n').toStdString();
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(watch->status(), "值守中：已同步 2 个波形到 1 台 Vantrel");

    // A file rewritten with another length is sent once.
    writeTone("a.wav", 6000);
    network.requests.clear();
    scheduler.advance(2s);
    awaitPasses(7);
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(waveforms.waveformFingerprints().value("a.wav"), waveformFingerprint(a));
    scheduler.advance(2s);
    awaitPasses(8);
    EXPECT_EQ(uploads(), 1);

    // Vantrel lets b go and then asks for the name under a path of its own: the file of that
    // name is sent, once.
    waveforms.removeCachedWaveforms({b});
    waveforms.noteNeededWaveform(QStringLiteral("/Volumes/Show/B.wav"));
    ASSERT_EQ(waveforms.neededWaveformPaths(), QStringList{"/Volumes/Show/B.wav"});
    network.requests.clear();
    stores = 0;
    scheduler.advance(2s);
    awaitPasses(9);
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(stores, 1);
    scheduler.advance(2s);
    awaitPasses(10);
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(waveforms.neededWaveformPaths().isEmpty());

    // The cue of b leaves the workspace, and b leaves Vantrel.
    source.paths = {a};
    network.requests.clear();
    scheduler.advance(2s);
    awaitPasses(11);
    EXPECT_TRUE(network.requests.contains(vantrel + " /api/waveform/remove"));
    EXPECT_EQ(watch->status(), "值守中：已同步 1 个到 1 台，去掉 1 个");
    EXPECT_EQ(waveforms.waveformFingerprints().keys(), QStringList{"a.wav"});
    watch->stopWatching();
}

TEST_F(UploaderLoopbackWatchTest, AStoredPortOutOfRangeLeavesOnlyTheDefaultAddress)
{
    if (!portIsFree(VantrelLocator::defaultPort))
        GTEST_SKIP() << "something listens on port 8787 here";
    defaults.setInteger(VantrelLocator::portKey, 80);
    source.paths = {writeTone("a.wav", 4000)};
    startWatch(VantrelLocator::defaultPort);

    ASSERT_TRUE(waitUntil([&] { return watch->phase() == SyncPhase::failed; }, 30000))
        << watch->status().toStdString();
    EXPECT_EQ(watch->status(), "127.0.0.1：连不上 Vantrel（值守中）");
    EXPECT_EQ(watch->portText(), "8787");
    ASSERT_FALSE(network.requests.isEmpty());
    for (const QString& request : network.requests)
        EXPECT_TRUE(request.startsWith("127.0.0.1:8787 ")) << request.toStdString();
    watch->stopWatching();
}
