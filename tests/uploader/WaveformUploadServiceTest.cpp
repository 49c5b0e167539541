// The sender against Vantrel's own web service and waveform store.
#include "uploader/WaveformSender.h"

#include "RecordingNetworkAccess.h"
#include "SenderTestSupport.h"

#include "waveform/PathVariants.h"

#include "shared/GzipCodec.h"
#include "support/WebServiceFixture.h"

#include <gtest/gtest.h>

using namespace uploader;
using test::await;
using test::awaitFailure;
using test::filesOf;
using test::stereoBody;

namespace {

// Runs the sender against a real server in the same process. network is declared before sender,
// which is built from it, and it keeps a record of what was sent.
class WaveformUploadServiceTest : public vantrel::test::WebServiceFixture {
protected:
    void SetUp() override
    {
        makeServer();
        attachAndWait();
        // The server must exist by now, because its port goes into the URL. makeURL gives nothing
        // for a port below 1024, and the result is dereferenced unchecked.
        uploadURL = *WaveformSender::makeURL("127.0.0.1", server->port(), "/api/waveform");
    }

    static WaveformSender::Options options()
    {
        // The in-process Vantrel stores a 24 MB batch before it answers, which under the
        // sanitizers on a loaded machine can take longer than a head is given.
        WaveformSender::Options options;
        options.timeouts.head = options.timeouts.batch;
        return options;
    }

    test::RecordingNetworkAccess network;
    WaveformSender sender{network, options()};
    QUrl uploadURL;
};

TEST_F(WaveformUploadServiceTest, AFirstSyncLargerThanOneRequestArrivesWhole)
{
    // Paths of 200 bytes, 1,000 stereo items of 3,999 values: more JSON than one request takes.
    std::vector<WaveformPayloadBuilder::Body> bodies;
    QStringList paths;
    qint64 json = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QString("cue-%1.wav").arg(i, 4, 10, QChar('0'));
        // The filler brings each path to 200 bytes: 6 for "/show/", 181 of filler, 1 slash and 12
        // for a name like "cue-0000.wav".
        const QString path = "/show/" + QString(200 - 6 - name.size() - 1, 'd') + "/" + name;
        paths << path;
        bodies.push_back(stereoBody(path, 3999, QString("%1|1700000000.5").arg(i)));
        json += WaveformPayloadBuilder::encode(bodies.back()).size();
    }
    // Guards the test's premise: with less JSON than this, one request could carry it all and no
    // split would be tested.
    ASSERT_GT(json, 24'000'000);

    EXPECT_EQ(awaitFailure(sender.sendBatch(bodies, uploadURL), 180000), nullptr);
    ASSERT_GE(network.sent.size(), 2);
    for (const auto& request : network.sent) {
        EXPECT_EQ(request.path, "/api/waveform/batch");
        EXPECT_LE(request.body.size(), 16 << 20);
        // The cap for unpacking lies far above the 24,000,000 allowed, so a body somewhat too
        // large still unpacks and fails at the size check.
        const QByteArray plain =
            request.gzip ? vantrel::GzipCodec::decompress(request.body, 64'000'000) : request.body;
        EXPECT_LE(plain.size(), 24'000'000);
    }

    const Inventory inventory = await(sender.fetchInventory(uploadURL));
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->size(), 1000);
    // The store lists items by file name, not path. Each item has its own stamp, so a mix-up
    // between items would show.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(inventory->value(vantrel::waveformFileName(paths[i])),
                  QString("%1|1700000000.5").arg(i))
            << i;

    network.sent.clear();
    EXPECT_EQ(awaitFailure(sender.removePaths(paths, uploadURL)), nullptr);
    // A thousand paths of 200 bytes, each with quotes and a comma, make about 203,000 bytes, more
    // than three bodies of 61,440 can hold.
    ASSERT_GE(network.sent.size(), 4);
    for (const auto& request : network.sent) {
        EXPECT_EQ(request.path, "/api/waveform/remove");
        EXPECT_LE(request.body.size(), 60 * 1024);
    }
    EXPECT_EQ(filesOf(await(sender.fetchInventory(uploadURL))), (QHash<QString, QString>()));
}

} // namespace
