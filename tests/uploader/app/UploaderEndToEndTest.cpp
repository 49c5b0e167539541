// The uploader as it runs, end to end: QLab stood in for by qlab-sim over its TCP transport,
// the cue paths read through the OSC source, Vantrel found on this computer by the stored
// "uploaderPort", and Vantrel's own web service and waveform store taking the uploads.
#include "uploader/OscPathSource.h"
#include "uploader/UploaderEngine.h"
#include "uploader/UploaderModel.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformSender.h"

#include "../TestAudio.h"

#include "qlab-sim/FakeQLab.h"
#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/FreePorts.h"
#include "support/ManualScheduler.h"
#include "support/WebServiceFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "uploader/HttpExchange.h"
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace uploader;
using vantrel::test::waitUntil;

namespace {

// Puts the real uploader between a simulated QLab and Vantrel's web service. A test writes audio
// files, calls startQLab to build the simulator, the path source and the engine, and then drives
// the watch one cycle at a time with pass. What arrived is read back through inventory, which uses
// a sender of its own, and through the store's cache.
class UploaderEndToEndTest : public vantrel::test::WebServiceFixture {
protected:
    void SetUp() override
    {
        // The server comes first, because its port goes into the stored setting and the upload
        // address below.
        makeServer();
        attachAndWait();
        uploaderDefaults.setInteger("uploaderPort", listeningPort());
        uploadURL = *WaveformSender::makeURL("127.0.0.1", listeningPort(), "/api/waveform");
        stored = show.notifications.addObserver(
            vantrel::WaveformStore::kRemoteWaveformStored, [this](const vantrel::Notification& n) {
                // Removals come under the same notification name. They are left out, so stores
                // rises only when a waveform was put in.
                if (!n.userInfo.value(vantrel::WaveformStore::kRemovedKey).toBool())
                    ++stores;
            });
    }

    // Creates the folders on the way and overwrites a file already there, so calling it again with
    // another frame count changes the length under the same path.
    QString writeTone(const QString& relativePath, int frames)
    {
        const QString path = files.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(test::writeWav(path, 1, 8000, frames, [](std::int64_t frame, int) {
            return float(std::sin(double(frame) / 7.0));
        }));
        return path;
    }

    // A workspace with one Audio cue per path, ids "cue-1", "cue-2"...
    void startQLab(const QStringList& paths)
    {
        QJsonArray cues;
        for (int i = 0; i < paths.size(); ++i)
            cues.append(QJsonObject{{"uniqueID", QString("cue-%1").arg(i + 1)},
                                    {"number", QString::number(i + 1)},
                                    {"name", QFileInfo(paths[i]).fileName()},
                                    {"type", "Audio"},
                                    {"fileTarget", paths[i]},
                                    {"duration", 1.0}});
        const QJsonObject workspace{
            {"uniqueID", "show-1"},
            {"displayName", "Show.qlab5"},
            {"cueLists",
             QJsonArray{QJsonObject{{"uniqueID", "main"}, {"name", "Main"}, {"cues", cues}}}}};
        QString error;
        auto loaded =
            vantrel::qlabsim::Workspace::fromJson(QJsonDocument(workspace).toJson(), &error);
        ASSERT_TRUE(loaded) << error.toStdString();
        vantrel::qlabsim::FakeQLab::Options options;
        options.replyPort = 0;
        qlab = vantrel::qlabsim::FakeQLab::start(*loaded, options, &error);
        ASSERT_TRUE(qlab) << error.toStdString();
        // Needs the simulator running, as its port is known only then.
        source = std::make_unique<OscPathSource>(
            OscPathSource::Options{"127.0.0.1:" + QString::number(qlab->port()), &scheduler});
        UploaderEngine::Options engineOptions;
        engineOptions.defaults = &uploaderDefaults;
        // The engine gets a bare pointer, so the source has to outlive it. The member order sees
        // to that: engine is declared after source, and source after qlab, so they are destroyed
        // in reverse.
        engineOptions.source = source.get();
        // With no browsing and nothing on the default port, the stored uploaderPort is the one way
        // to Vantrel, and the test can expect exactly one target.
        engineOptions.browse = false;
        engineOptions.defaultPort = vantrel::test::freeTcpPort(); // nothing there
        engineOptions.scheduler = &scheduler;
        engineOptions.notifications = &uploaderNotifications;
        engine = std::make_unique<UploaderEngine>(engineOptions);
    }

    // One cycle of the watch, to its end.
    void pass()
    {
        bool done = false;
        engine->model().watchStep([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30000))
            << engine->model().status().toStdString();
        // Delivered before returning, so that stores is up to date when the caller checks it.
        QCoreApplication::sendPostedEvents(); // the store's notifications
    }

    // Vantrel's own list, from file name to fingerprint. A failed request gives an empty hash.
    QHash<QString, QString> inventory()
    {
        QHash<QString, QString> held;
        auto future = sender.fetchInventory(uploadURL);
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 10000));
        // The count is checked first because a finished future may hold no result, and the
        // inventory it holds may itself be empty of a value.
        if (future.resultCount() > 0 && future.result())
            held = *future.result();
        return held;
    }

    QTemporaryDir files;
    QTemporaryDir settingsDir;
    vantrel::UserDefaults uploaderDefaults{settingsDir.filePath("defaults.json")};
    vantrel::NotificationCenter uploaderNotifications;
    vantrel::test::ManualScheduler scheduler;
    std::unique_ptr<vantrel::qlabsim::FakeQLab> qlab;
    std::unique_ptr<OscPathSource> source;
    std::unique_ptr<UploaderEngine> engine;
    uploader::HttpClient network;
    WaveformSender sender{network};
    QUrl uploadURL;
    vantrel::Subscription stored;
    int stores = 0;
};

} // namespace

TEST_F(UploaderEndToEndTest, EveryCueFileReachesVantrelOnceAndLeavesWithItsCue)
{
    const QString a = writeTone("Act 1/a.wav", 4000);
    const QString b = writeTone("Act 1/b.wav", 5000);
    // Two different files with one name, in different folders and of different lengths, to tell
    // matching by name from matching by path.
    const QString kickOne = writeTone("Act 1/kick.wav", 3000);
    const QString kickTwo = writeTone("Act 2/kick.wav", 3500);
    startQLab({a, b, kickOne, kickTwo});

    pass();
    EXPECT_EQ(engine->model().phase(), SyncPhase::done) << engine->model().status().toStdString();
    ASSERT_EQ(engine->model().lastTargets.size(), 1u);
    EXPECT_EQ(engine->model().lastTargets[0].id, "127.0.0.1:" + QString::number(listeningPort()));
    EXPECT_EQ(engine->model().lastTargets[0].name, "这台电脑");
    QHash<QString, QString> held = inventory();
    // The "?" keeps two failures from agreeing: a missing entry reads as an empty string, which
    // never equals it.
    EXPECT_EQ(held.value("a.wav"), waveformFingerprint(a).value_or("?"));
    EXPECT_EQ(held.value("b.wav"), waveformFingerprint(b).value_or("?"));
    // The inventory has one entry per file name, so it can hold the fingerprint of only one
    // kick.wav and just its presence is checked. The cache goes by path and must hold both.
    EXPECT_TRUE(held.contains("kick.wav"));
    for (const QString& path : {a, b, kickOne, kickTwo})
        EXPECT_NE(waveforms.waveformCacheGet(path), nullptr) << path.toStdString();
    EXPECT_GE(stores, 1);

    // Nothing changed, two cues sharing a file name included: nothing is stored again.
    stores = 0;
    // Several passes, because files sharing a name could replace each other in turn, each pass
    // finding the other one's fingerprint and sending again.
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(stores, 0);

    // a.wav rewritten with another length: sent once.
    writeTone("Act 1/a.wav", 6000);
    pass();
    // Exactly one: the changed file is sent, and the three unchanged ones are not sent along with
    // it.
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(inventory().value("a.wav"), waveformFingerprint(a).value_or("?"));
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(stores, 1);

    // The cue of b.wav leaves the workspace: it leaves Vantrel too.
    ASSERT_TRUE(qlab->removeCue("cue-2"));
    // Cue ids count from 1 in the order given to startQLab, so "cue-2" was the cue of b.wav.
    pass();
    held = inventory();
    EXPECT_FALSE(held.contains("b.wav"));
    EXPECT_TRUE(held.contains("a.wav"));
    // Gone from the cache as well as from the list, while a.wav, whose cue remains, is kept in
    // both.
    EXPECT_EQ(waveforms.waveformCacheGet(b), nullptr);
    EXPECT_NE(waveforms.waveformCacheGet(a), nullptr);
}
