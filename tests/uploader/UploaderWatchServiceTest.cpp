// The watch against Vantrel's own web service: real encoder, sender and waveform store, QLab
// stood in for by a fake path source.
#include "uploader/SyncPass.h"
#include "uploader/UploadFlow.h"
#include "uploader/UploaderModel.h"
#include "uploader/WaveformEncodeCache.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include "ListedPathSource.h"
#include "RecordingNetworkAccess.h"
#include "SenderTestSupport.h"
#include "TestAudio.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/WebServiceFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// Runs the uploader's whole chain over HTTP against a web service started by the fixture. The path
// source feeds a step of the model, the sync pass compares those paths with what the service holds
// and needs, and the flow encodes and sends what is lacking. The recording network lies under the
// sender, so a test can count deliveries apart from what the status text claims. The model must be
// given its sync pass before the first step().
class UploaderWatchServiceTest : public vantrel::test::WebServiceFixture {
protected:
    void SetUp() override
    {
        // The order matters: the address below takes its port from the running server.
        makeServer();
        attachAndWait();
        uploadURL = *WaveformSender::makeURL("127.0.0.1", server->port(), "/api/waveform");
    }

    // The frame count sets the length of the file. Writing the same name again with 6000 frames
    // instead of 4000 is how a test makes a changed file.
    QString writeTone(const QString& name, int frames = 4000)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(test::writeWav(path, 1, 8000, frames, [](std::int64_t frame, int) {
            return float(std::sin(double(frame) / 10.0));
        }));
        return path;
    }

    // One step of the watch, to its end.
    void step()
    {
        bool done = false;
        model.watchStep([&] { done = true; });
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }, 30000));
    }

    QTemporaryDir files;
    QTemporaryDir settings;
    vantrel::UserDefaults defaults{settings.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    test::ListedPathSource source;
    test::RecordingNetworkAccess network;
    WaveformSender sender{network};
    QUrl uploadURL;
    // The model, the flow and the pass hold references to one another and to the members above, so
    // they are declared in this order and destroyed in the reverse one.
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
        {[this] {
             // One fixed target in a future that is already finished, so no search for receivers
             // takes part in these tests.
             return QtFuture::makeReadyFuture(QList<VantrelTarget>{
                 {"127.0.0.1:" + QString::number(uploadURL.port()), "127.0.0.1", uploadURL}});
         },
         [this](const QUrl& url) { return sender.fetchInventory(url); },
         [this](const QUrl& url) { return sender.fetchNeeded(url); },
         [this](const QStringList& paths, const QUrl& url) {
             return sender.removePaths(paths, url);
         },
         [](const QStringList& paths) { WaveformEncodeCache::shared().remove(paths); },
         &SyncPass::examineFile, &scheduler}};

    // Requests with a body other than removals: waveform deliveries.
    int uploads() const
    {
        // Counts from the last network.sent.clear(), not from the last step, so a test clears the
        // list before the step it wants to measure.
        int count = 0;
        for (const auto& request : network.sent)
            if (request.path != "/api/waveform/remove")
                ++count;
        return count;
    }
};

} // namespace

TEST_F(UploaderWatchServiceTest, FirstSyncThenQuietThenATouchedFileThenARemoval)
{
    model.setSyncPass([this](const QStringList& paths, std::function<void()> done) {
        // Handing done on is what ends the step; without that call step() would wait until its
        // time runs out.
        pass.run(paths, std::move(done));
    });
    const QString a = writeTone("a.wav");
    const QString b = writeTone("b.wav");
    source.paths = {a, b};

    step();
    EXPECT_EQ(model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");
    EXPECT_EQ(model.phase(), SyncPhase::done);
    // Asked of the service itself, so the check does not rest on the uploader's own account of
    // what it sent.
    auto inventory = test::await(sender.fetchInventory(uploadURL));
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->size(), 2);
    // The inventory is keyed by file name, not by the full path, and its value must match the
    // fingerprint of the file on disk.
    EXPECT_EQ(inventory->value("a.wav"), waveformFingerprint(a).value_or(""));

    // Nothing changed: no upload.
    network.sent.clear();
    step();
    EXPECT_EQ(uploads(), 0);
    EXPECT_EQ(model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");

    // A rewritten file of another length is sent once.
    writeTone("a.wav", 6000);
    step();
    // The list was last cleared before the quiet step, which added nothing, so this one delivery
    // belongs to the rewritten file.
    EXPECT_EQ(uploads(), 1);
    network.sent.clear();
    // A second step shows that the new fingerprint has been taken over; otherwise the file would
    // be sent on every step.
    step();
    EXPECT_EQ(uploads(), 0);

    // The cue of b leaves the workspace.
    source.paths = {a};
    step();
    EXPECT_EQ(model.status(), "值守中：已同步 1 个到 1 台，去掉 1 个");
    inventory = test::await(sender.fetchInventory(uploadURL));
    ASSERT_TRUE(inventory);
    // b.wav is still on disk: the list of cue paths decides what the service keeps, not whether
    // the file exists.
    EXPECT_EQ(inventory->keys(), QStringList{"a.wav"});
}
