// A sync pass driven against fake Vantrels: the first send, a quiet pass, a removal, a needed
// file, waiting for a Vantrel, and a file system that does not answer.
#include "uploader/SyncPass.h"

#include "uploader/UploadFlow.h"
#include "uploader/UploaderModel.h"

#include "SilentPathSource.h"
#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// The fixture joins a real UploadFlow and SyncPass to one model and gives them fakes that read or
// fill the members here. Members are built in declaration order, so the scheduler, source and
// defaults exist before the model, and the model before the flow and the pass built on it.
class SyncPassTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    uploader::test::SilentPathSource source;
    UploaderModel model{{&source, &scheduler, &defaults, &notifications, {}}};

    // The address is not contacted: the fakes below ignore the URL they are handed.
    QList<VantrelTarget> found{{"10.0.0.1:8787", "Stage", QUrl("http://127.0.0.1:1/api/waveform")}};
    // While unset, the inventory fake returns a default Inventory, which stands for a failed
    // request; an empty hash would instead be a real answer with no names in it.
    std::optional<QHash<QString, QString>> inventory;
    QStringList needed;
    std::vector<QStringList> removals;
    std::vector<QStringList> sends;
    std::vector<QString> statuses;
    // Atomic because the examination reads it on a worker thread while the test thread changes it.
    std::atomic<bool> hang{false};
    vantrel::Subscription watch =
        model.status.subscribe([this](const QString& s) { statuses.push_back(s); });

    // The fake encoder gives each path the same one-value waveform and the fingerprint "1|1". The
    // examination fake reports the same string, so a file counts as unchanged between passes.
    UploadFlow flow{model,
                    {[](const QString&) {
                         EncodeOutcome outcome;
                         EncodedWaveform waveform;
                         waveform.left = waveform.right = {1.0f};
                         outcome.waveform = waveform;
                         outcome.fingerprint = "1|1";
                         return outcome;
                     },
                     [this](WaveformPayloadBuilder::SharedBodies bodies, const QUrl&) {
                         QStringList paths;
                         for (const auto& body : bodies)
                             paths.append(body->path);
                         sends.push_back(paths);
                         return QtFuture::makeReadyFuture();
                     },
                     &scheduler}};
    SyncPass pass{model,
                  flow,
                  {[this] { return QtFuture::makeReadyFuture(found); },
                   [this](const QUrl&) {
                       return QtFuture::makeReadyFuture(inventory ? makeInventory(*inventory)
                                                                  : Inventory());
                   },
                   [this](const QUrl&) { return QtFuture::makeReadyFuture(needed); },
                   [this](const QStringList& paths, const QUrl&) {
                       removals.push_back(paths);
                       return QtFuture::makeReadyFuture();
                   },
                   {},
                   [this](const QString& path) {
                       // Stands for a file system call that does not return. It polls every 5 ms,
                       // so clearing the flag lets the thread go.
                       while (hang)
                           QThread::msleep(5);
                       return FileFacts{!path.contains("missing"), "1|1"};
                   },
                   &scheduler}};

    // Runs one pass to its end. Statuses are cleared first, so statuses.front() is the first one
    // of this pass. The ASSERT leaves just this helper: after a timeout the failure is recorded
    // and the calling test goes on.
    void runPass(const QStringList& paths)
    {
        bool done = false;
        statuses.clear();
        pass.run(paths, [&] { done = true; });
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }));
    }
};

} // namespace

// Three passes share one model, so each starts from what the one before recorded. The count of
// sends stays at 1 after the first pass, which shows that the later two sent nothing.
TEST_F(SyncPassTest, SendsOnceThenRestsThenRemoves)
{
    // An inventory that fails leaves no record at all.
    runPass({"/s/a.wav", "/s/b.wav"});
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0], (QStringList{"/s/a.wav", "/s/b.wav"}));
    EXPECT_EQ(statuses.front(), "正在发送 2 个波形到 1 台…");
    EXPECT_EQ(model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");
    EXPECT_EQ(model.banner(), model.status());
    EXPECT_EQ(model.phase(), SyncPhase::done);

    // The Vantrel now reports both: nothing to send.
    inventory = QHash<QString, QString>{{"a.wav", "1|1"}, {"b.wav", "1|1"}};
    // The inventory is keyed by file name without folder: "a.wav" with "1|1" matches /s/a.wav,
    // whose examined fingerprint is also "1|1".
    runPass({"/s/a.wav", "/s/b.wav"});
    EXPECT_EQ(sends.size(), 1u);
    EXPECT_EQ(model.status(), "值守中：已同步 2 个波形到 1 台 Vantrel");

    // Leaving b.wav out of the list is what removes it. The summary then counts the one path that
    // remains and the one taken away.
    runPass({"/s/a.wav"});
    EXPECT_EQ(sends.size(), 1u);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0], QStringList{"/s/b.wav"});
    EXPECT_EQ(model.status(), "值守中：已同步 1 个到 1 台，去掉 1 个");
    EXPECT_EQ(model.pendingPaths, QStringList{"/s/a.wav"});
}

TEST_F(SyncPassTest, ANeededFileIsSentAgain)
{
    // The inventory already holds the current version, so the needed list is the sole reason to
    // send. Its entry has another folder and another case, yet it is the watched path /s/a.wav
    // that goes out.
    inventory = QHash<QString, QString>{{"a.wav", "1|1"}};
    needed = {"/elsewhere/A.wav"};
    runPass({"/s/a.wav"});
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0], QStringList{"/s/a.wav"});
    EXPECT_EQ(statuses.front(), "Vantrel 缺波形，正在补传 1 个…");
}

TEST_F(SyncPassTest, WithoutVantrelsItWaits)
{
    found.clear();
    model.portText = "80"; // no stored address either
    // The missing file is not counted among those waiting, hence 2 in the status, but it stays
    // watched, hence 3 paths below.
    runPass({"/s/a.wav", "/s/b.wav", "/s/missing.wav"});
    EXPECT_TRUE(sends.empty());
    EXPECT_EQ(model.status(), "值守中：正在等 Vantrel…（有 2 个待更新）");
    EXPECT_EQ(model.phase(), SyncPhase::failed);
    EXPECT_EQ(model.watchedPaths.size(), 3);
}

TEST_F(SyncPassTest, TheStoredAddressIsUsedWhenNothingIsFound)
{
    found.clear();
    runPass({"/s/a.wav"});
    EXPECT_EQ(sends.size(), 1u);
    ASSERT_EQ(model.lastTargets.size(), 1u);
    EXPECT_EQ(model.lastTargets[0].id, "127.0.0.1:8787");
}

TEST_F(SyncPassTest, AFileSystemThatDoesNotAnswerCountsAsMissing)
{
    hang = true;
    bool done = false;
    pass.run({"/s/a.wav"}, [&] { done = true; });
    // The condition is never true, so this is a plain wait of 50 ms. The pass must still be open
    // after it, since the manual clock has not moved.
    vantrel::test::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(done);
    // Moves the manual clock to the deadline. The file then counts as missing: nothing is sent,
    // yet the summary still counts its path.
    scheduler.advance(60s);
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }));
    EXPECT_TRUE(sends.empty());
    EXPECT_EQ(model.status(), "值守中：已同步 1 个波形到 1 台 Vantrel");
    // Clear the flag before waiting, or the wait would not end. The worker reads the flag through
    // the fixture, so it must have left the loop before the fixture is destroyed.
    hang = false;
    SyncPass::examinePool().waitForDone();
}

// Passes against a volume that stays hung each leave a thread stuck in the file system; the
// shared pool, where batches are built and QLab is asked, must keep running work.
TEST_F(SyncPassTest, HungExaminationsLeaveTheSharedWorkersFree)
{
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    // With one shared thread, a single examination stuck there would be enough to keep the task
    // below from starting.
    shared.setMaxThreadCount(1);
    hang = true;
    for (int i = 0; i < 2; ++i) {
        bool done = false;
        pass.run({"/s/a.wav"}, [&] { done = true; });
        // The examination has begun once its deadline is set.
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return scheduler.pendingCount() > 0; }));
        scheduler.advance(60s);
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return done; }));
    }
    // This finishes only if the one shared thread is free while both examinations still loop.
    QFuture<int> work = QtConcurrent::run(&shared, [] { return 7; });
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return work.isFinished(); }, 2000));
    hang = false;
    SyncPass::examinePool().waitForDone();
    // The limit belongs to the whole process, so it is put back for the tests that follow, once
    // the pool is idle.
    shared.waitForDone();
    shared.setMaxThreadCount(threads);
}
