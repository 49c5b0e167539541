// The uploader's model and watch: stored address defaults, the step's guard and failure
// texts, the idle sleep by phase and its cut by a change of targets.
#include "uploader/UploaderModel.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "uploader/VantrelBrowseMonitor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// Answers each read when the test says so.
struct FakePathSource : QLabPathSource {
    std::vector<Done> pending;
    int reads = 0;
    void read(Done done) override
    {
        ++reads;
        // The read stays open until the test calls answer(), so a step can be stopped halfway and
        // looked at.
        pending.push_back(std::move(done));
    }
    void answer(QLabPathRead read)
    {
        ASSERT_FALSE(pending.empty());
        // Taken out of the queue before it is called: a callback that began another read would add
        // to the same vector.
        Done done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(read));
    }
    void answer(const QStringList& paths)
    {
        QLabPathRead read;
        read.paths = paths;
        answer(read);
    }
};

class UploaderModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    FakePathSource source;
    int browsing = 0;
    std::vector<QStringList> passes;
    std::function<void()> passDone; // the pass in progress, when the test holds it
    bool holdPasses = false;
    // The phase a pass leaves behind, which decides the sleep after it: 2 s for done, 1 s for
    // failed.
    SyncPhase phaseAfterPass = SyncPhase::done;
    // Declared last and so destroyed first, while the services it points to still exist.
    std::unique_ptr<UploaderModel> made;

    // Built on first use, so that a test can fill the defaults before the model reads them.
    UploaderModel& model()
    {
        if (!made) {
            made = std::make_unique<UploaderModel>(UploaderModel::Services{
                &source, &scheduler, &defaults, &notifications, [this] { ++browsing; }});
            // Stands in for the sync pass: it notes the paths, sets the phase to working and ends
            // at once, or with holdPasses waits until the test calls passDone.
            made->setSyncPass([this](const QStringList& paths, std::function<void()> done) {
                passes.push_back(paths);
                made->phase = SyncPhase::working;
                passDone = [this, done] {
                    made->phase = phaseAfterPass;
                    done();
                };
                // The exchange empties passDone before running it, so a pass begun from within
                // could store its own without destroying the function being run.
                if (!holdPasses)
                    std::exchange(passDone, {})();
            });
        }
        return *made;
    }
};

} // namespace

// A missing host becomes 127.0.0.1. A port counts only from 1024 to 65535: 1023 and 65536 fall
// back to 8787, while 1024 and 65535 are kept.
TEST_F(UploaderModelTest, StoredAddressDefaults)
{
    const struct {
        QVariant host;
        QVariant port;
        QString expectedHost;
        QString expectedPort;
    } cases[] = {
        {{}, {}, "127.0.0.1", "8787"},
        {QString(""), 80, "", "8787"},
        {QString("10.0.0.5"), 1023, "10.0.0.5", "8787"},
        {{}, 1024, "127.0.0.1", "1024"},
        {{}, 65535, "127.0.0.1", "65535"},
        {{}, 65536, "127.0.0.1", "8787"},
    };
    for (const auto& c : cases) {
        // An invalid QVariant in a row means "not stored", so what the row before left must go
        // first.
        defaults.remove("uploaderHost");
        defaults.remove("uploaderPort");
        if (c.host.isValid())
            defaults.setValue("uploaderHost", c.host);
        if (c.port.isValid())
            defaults.setValue("uploaderPort", c.port);
        // Drops the model of the row before; the next model() call builds one that sees the new
        // values.
        made.reset();
        EXPECT_EQ(model().host(), c.expectedHost);
        EXPECT_EQ(model().portText(), c.expectedPort) << c.port.toString().toStdString();
    }
    EXPECT_EQ(model().status(), UploaderModel::startText);
    EXPECT_EQ(model().banner(), UploaderModel::startText);
}

TEST_F(UploaderModelTest, StartReadsCleansAndSleepsByPhase)
{
    model().startWatching();
    EXPECT_EQ(browsing, 1);
    EXPECT_EQ(model().status(), "正在自动同步波形…");
    EXPECT_EQ(model().phase(), SyncPhase::ready);
    EXPECT_EQ(source.reads, 1);

    source.answer(QStringList{" /a.wav\n", "b.wav", "/a.wav", "/c.wav"});
    ASSERT_EQ(passes.size(), 1u);
    // Four paths come in and two remain: the first is trimmed to /a.wav, which makes the third a
    // duplicate, and b.wav is dropped because it is not absolute. The order of first appearance
    // stays.
    EXPECT_EQ(passes[0], (QStringList{"/a.wav", "/c.wav"}));

    // done: 2 s.
    scheduler.advance(1999ms);
    EXPECT_EQ(source.reads, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(source.reads, 2);

    // failed: 1 s.
    phaseAfterPass = SyncPhase::failed;
    // Set by hand, because a failed read leaves the phase as it was: it would still be done, with
    // a sleep of 2 s.
    made->phase = SyncPhase::failed;
    source.answer(QLabPathRead::failure(-600, ""));
    EXPECT_EQ(model().status(), "请先打开 QLab。（值守中）");
    scheduler.advance(1s);
    EXPECT_EQ(source.reads, 3);

    // working: the step skips without reading, then 0.5 s.
    source.answer(QStringList{"/a.wav"});
    // The pass before ended as failed, so the sleep of 1 s is already running. Only the step at
    // its end sees working, and from then on the sleeps are 500 ms until the phase changes.
    made->phase = SyncPhase::working;
    scheduler.advance(1s);
    EXPECT_EQ(source.reads, 3);
    scheduler.advance(500ms);
    EXPECT_EQ(source.reads, 3);
    made->phase = SyncPhase::failed;
    scheduler.advance(500ms);
    EXPECT_EQ(source.reads, 4);

    // A second start does nothing.
    model().startWatching();
    EXPECT_EQ(browsing, 1);
    EXPECT_EQ(source.reads, 4);
}

TEST_F(UploaderModelTest, AFailedReadKeepsDoneAndTheStepSkipsWhileBusy)
{
    model().startWatching();
    source.answer(QStringList{"/a.wav"});
    EXPECT_EQ(model().phase(), SyncPhase::done);
    scheduler.advance(2s);
    source.answer(QLabPathRead::failure(0, "QLab 没有打开工程"));
    // The failure shows in the text only; the phase below is still that of the last pass, so the
    // sleeps stay at 2 s.
    EXPECT_EQ(model().status(), "请先在 QLab 里打开要播放的工程。（值守中）");
    EXPECT_EQ(model().phase(), SyncPhase::done);

    // Either flag alone must hold the step back. Each round lets one 2 s sleep run out, and the
    // count of reads stays at 2.
    for (auto* flag : {&made->isSending, &made->isReading}) {
        *flag = true;
        scheduler.advance(2s);
        EXPECT_EQ(source.reads, 2);
        EXPECT_TRUE(source.pending.empty());
        *flag = false;
    }
    scheduler.advance(2s);
    EXPECT_EQ(source.reads, 3);
}

TEST_F(UploaderModelTest, ChangedTargetsCutASleepNotAStep)
{
    holdPasses = true;
    model().startWatching();
    source.answer(QStringList{"/a.wav"});
    // During the pass: nothing remembered, the done sleep runs its 2 s.
    notifications.post(VantrelBrowseMonitor::targetsDidChange);
    // The sleep starts only here, after the notification. Had the change been remembered, the next
    // read would come before the 1999 ms are over.
    std::exchange(passDone, {})();
    scheduler.advance(1999ms);
    EXPECT_EQ(source.reads, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(source.reads, 2);

    // During the sleep: the next step begins at once.
    source.answer(QStringList{"/a.wav"});
    std::exchange(passDone, {})();
    scheduler.advance(500ms);
    notifications.post(VantrelBrowseMonitor::targetsDidChange);
    // The clock does not move: the step is due at once, 1.5 s before the sleep would have ended.
    scheduler.runDue();
    EXPECT_EQ(source.reads, 3);
}

TEST_F(UploaderModelTest, StoppingEndsTheWatchForGood)
{
    model().startWatching();
    source.answer(QStringList{});
    model().stopWatching();
    // Long enough for several sleeps of any phase, so a step still scheduled would show as a
    // second read.
    scheduler.advance(10s);
    EXPECT_EQ(source.reads, 1);
    notifications.post(VantrelBrowseMonitor::targetsDidChange);
    scheduler.advance(10s);
    // Stopping is final: a later start does not read again either.
    model().startWatching();
    EXPECT_EQ(source.reads, 1);
}
