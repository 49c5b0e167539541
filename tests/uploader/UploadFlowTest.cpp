// The encode-and-send flow with a fake encoder and fake Vantrels: waves and progress, unreadable
// files, sends only of what each Vantrel lacks, partial and total failures, the recorded
// fingerprints, and an encode that never returns.
#include "uploader/UploadFlow.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "SilentPathSource.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"
#include "uploader/WaveformSender.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// Encodes "/x/<name>" at once, except names holding "bad" (unreadable), "nofp" (no
// fingerprint) and "hang" (blocks until released).
struct FakeEncoder {
    // Guards release, which the test thread sets while encodes wait for it on worker threads.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Counted before any blocking, so a test can tell that a hanging encode has begun. Atomic
    // because encodes of one wave run at the same time.
    std::atomic<int> calls{0};
    std::size_t values = 2; // per channel

    // The "hang" case comes first and then falls through, so once released such a path yields a
    // normal waveform, late.
    EncodeOutcome operator()(const QString& path)
    {
        ++calls;
        EncodeOutcome outcome;
        if (path.contains("hang")) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        if (path.contains("bad")) {
            outcome.message = "无法读取这个音频文件";
            // The failure carries a fingerprint, so it is the absent waveform that marks the file
            // as unreadable.
            outcome.fingerprint = "1|1";
            return outcome;
        }
        EncodedWaveform waveform;
        waveform.duration = 1;
        waveform.left.assign(values, 0.5f);
        // values must be at least 1, since back() needs an element.
        waveform.left.back() = 1.0f;
        waveform.right = waveform.left;
        outcome.waveform = waveform;
        // The fingerprint is made from the path, so a request or record can be traced to its file:
        // "/x/a.wav" gives "fp:/x/a.wav".
        if (!path.contains("nofp"))
            outcome.fingerprint = "fp:" + path;
        return outcome;
    }
    // The flag is set under the lock so that a waiter cannot miss it between its check and its
    // sleep. It stays set, so later "hang" paths do not block.
    void unblock()
    {
        std::lock_guard lock(mutex);
        release = true;
        released.notify_all();
    }
};

class UploadFlowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::NotificationCenter notifications;
    vantrel::test::ManualScheduler scheduler;
    uploader::test::SilentPathSource source;
    UploaderModel model{{&source, &scheduler, &defaults, &notifications, {}}};
    // Shared with the encode function, which holds its own copy of the pointer, so an encode still
    // running on a worker does not lose its encoder.
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::map<QString, QStringList> requests; // target host to paths sent
    QSet<QString> silent;                    // hosts that fail
    std::vector<QString> statuses;
    vantrel::Subscription statusWatch =
        model.status.subscribe([this](const QString& s) { statuses.push_back(s); });
    // The send fake notes each body as "path@fingerprint" under the target's host and returns a
    // future that is already finished, with a transport error for hosts in silent. Requests to one
    // host are appended, so a show sent in several batches adds up to one list.
    UploadFlow flow{
        model,
        {[e = encoder](const QString& path) { return (*e)(path); },
         [this](WaveformPayloadBuilder::SharedBodies bodies, const QUrl& url) {
             QStringList paths;
             for (const auto& body : bodies)
                 paths.append(body->path + "@" + body->fingerprint);
             requests[url.host()] += paths;
             QPromise<void> promise;
             promise.start();
             if (silent.contains(url.host()))
                 promise.setException(std::make_exception_ptr(
                     WaveformSender::TransportError{QNetworkReply::TimeoutError, true}));
             promise.finish();
             return promise.future();
         },
         &scheduler}};

    // Runs before the members are destroyed, so an encode that still waits is let go even when a
    // test stops early.
    ~UploadFlowTest() override { encoder->unblock(); }

    // The id with its port is the key in model.sentByTarget, while requests uses the bare host.
    static VantrelTarget target(const QString& host)
    {
        return {host + ":8787", "Vantrel " + host, QUrl("http://" + host + ":8787/api/waveform")};
    }
    // The fingerprint differs from what the fake encoder returns, so the checks on recorded values
    // prove that the encoder's one is stored.
    static FileFactsByPath present(const QStringList& paths)
    {
        FileFactsByPath facts;
        for (const QString& path : paths)
            facts.insert(path, {true, "ignored"});
        return facts;
    }
    // Empty facts are replaced by facts that say each path exists, so a test for missing files
    // must pass its own. After a timeout the result is empty, which equals neither true nor false
    // and so fails either expectation.
    std::optional<bool> runFlow(const QStringList& paths, const std::vector<VantrelTarget>& targets,
                                FileFactsByPath facts = {})
    {
        if (facts.isEmpty())
            facts = present(paths);
        std::optional<bool> result;
        flow.run(paths, targets, facts, [&](bool ok) { result = ok; });
        vantrel::test::waitUntil([&] { return result.has_value(); }, 10000);
        return result;
    }
    // An unknown id is recorded as a test failure; the phase returned then is just a filler.
    UploadPhase phaseOf(const QString& id) const
    {
        for (const UploadFile& file : model.files())
            if (file.id == id)
                return file.phase;
        ADD_FAILURE() << "no file " << id.toStdString();
        return UploadPhase::reading;
    }
};

// Counts the calling thread alone, so both readings of a difference must come from the same
// thread. 1 s and 500,000,000 ns give 1500 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How long the main thread went without running a timer due every few milliseconds: on the
// wall clock, and in its own CPU time (which a busy machine's other work does not inflate).
class StallProbe {
public:
    // Each tick measures the time since the one before. If the thread is held for 40 ms, the next
    // tick comes late and that gap becomes the longest. It needs a running event loop on the
    // thread that creates it. Both clocks start before the timer, so work done before the first
    // tick counts as well.
    StallProbe()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestWall = std::max(m_longestWall, double(m_wall.nsecsElapsed()) / 1e6);
            m_wall.restart();
            const double cpu = threadCpuMs();
            m_longestCpu = std::max(m_longestCpu, cpu - m_cpu);
            m_cpu = cpu;
        });
        m_wall.start();
        m_cpu = threadCpuMs();
        m_timer.start();
    }
    double longestWallMs() const { return m_longestWall; }
    double longestCpuMs() const { return m_longestCpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_wall;
    double m_cpu = 0;
    double m_longestWall = 0;
    double m_longestCpu = 0;
};

} // namespace

TEST_F(UploadFlowTest, AShowOf1600FilesNeverHoldsTheMainThread)
{
    encoder->values = 2500; // the size of a real file's envelope
    QStringList paths;
    // 1600 files of two channels with 2500 values each make 8,000,000 values to encode and send to
    // each target.
    for (int i = 0; i < 1600; ++i)
        paths.append(QStringLiteral("/show/audio/cue %1.wav").arg(i));
    int listWrites = 0;
    const vantrel::Subscription listWatch =
        model.files.subscribe([&](const std::vector<UploadFile>&) { ++listWrites; });

    QElapsedTimer whole;
    whole.start();
    const double cpuBefore = threadCpuMs();
    StallProbe probe;
    std::optional<bool> result;
    QEventLoop loop;
    // Ends the loop after 30 s if the flow does not finish; result is then still empty and the
    // check below fails.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    flow.run(paths, {target("127.0.0.1"), target("127.0.0.2")}, present(paths), [&](bool ok) {
        result = ok;
        loop.quit();
    });
    loop.exec();
    const qint64 elapsed = whole.elapsed();
    const double cpu = threadCpuMs() - cpuBefore;
    std::printf("1,600 files: %lld ms, main thread busy %.0f ms; longest hold %.1f ms (CPU), "
                "%.1f ms (wall)\n",
                elapsed, cpu, probe.longestCpuMs(), probe.longestWallMs());

    EXPECT_EQ(result, true);
    // The targets: no hold over 50 ms, the whole flow within 2 s. The main thread's own CPU
    // time is what the flow controls; the wall clock also counts what a loaded machine makes it
    // wait, so it gets generous bounds. The sanitizers make every allocation several times
    // dearer.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double slower = 3;
#else
    // Scales each limit below: the 50 ms hold becomes 150 ms when the factor is 3.
    constexpr double slower = 1;
#endif
    EXPECT_LT(probe.longestCpuMs(), 50 * slower);
    EXPECT_LT(cpu, 2000 * slower);
    EXPECT_LT(probe.longestWallMs(), 500 * slower);
    EXPECT_LT(elapsed, 5000 * slower);
    // The list is published once a tick at most, not once per file.
    EXPECT_LT(listWrites, 1 + elapsed / UploadFlow::publishInterval.count() + 3);
    EXPECT_EQ(requests["127.0.0.1"].size(), 1600);
    EXPECT_EQ(requests["127.0.0.2"].size(), 1600);
    ASSERT_EQ(model.files().size(), 1600u);
    for (const UploadFile& file : model.files())
        ASSERT_EQ(file.phase, UploadPhase::sent) << file.id.toStdString();
    EXPECT_EQ(model.files()[7].left.size(), 2500);
    // The flow leaves its sending text in place after success; the closing summary comes from the
    // sync pass.
    EXPECT_EQ(model.status(), "正在整包发送 1600 个波形到 2 台…");
}

TEST_F(UploadFlowTest, FiveFilesReadInWavesOfFour)
{
    // Five files make a wave of four and a wave of one, so the count goes from 0 to 4 to 5.
    const QStringList paths{"/x/1.wav", "/x/2.wav", "/x/3.wav", "/x/4.wav", "/x/5.wav"};
    EXPECT_EQ(runFlow(paths, {target("127.0.0.1")}), true);
    // Skips the first recorded status and takes the three reading texts that follow it.
    const std::vector<QString> reading(statuses.begin() + 1, statuses.begin() + 4);
    EXPECT_EQ(reading, (std::vector<QString>{"正在读取 0/5", "正在读取 4/5", "正在读取 5/5"}));
    EXPECT_EQ(statuses.back(), "正在整包发送 5 个波形到 1 台…");
    EXPECT_EQ(requests["127.0.0.1"].size(), 5);
    for (const QString& path : paths)
        EXPECT_EQ(phaseOf(path), UploadPhase::sent);
    EXPECT_FALSE(model.isReading());
    EXPECT_FALSE(model.isSending());
    EXPECT_EQ(model.lastTargets.size(), 1u);
    EXPECT_EQ(model.sentByTarget["127.0.0.1:8787"].value("/x/3.wav"), "fp:/x/3.wav");
}

TEST_F(UploadFlowTest, AnUnreadableFileFailsAndTheOthersGo)
{
    // One unreadable file does not fail the run. The list keeps the order of the input, so index 1
    // is bad.wav.
    EXPECT_EQ(runFlow({"/x/a.wav", "/x/bad.wav", "/x/c.wav"}, {target("127.0.0.1")}), true);
    EXPECT_EQ(phaseOf("/x/bad.wav"), UploadPhase::failed);
    EXPECT_EQ(model.files()[1].message, "无法读取这个音频文件");
    EXPECT_EQ(requests["127.0.0.1"], (QStringList{"/x/a.wav@fp:/x/a.wav", "/x/c.wav@fp:/x/c.wav"}));

    // With no waveform left to send, the run reports failure and asks no Vantrel.
    EXPECT_EQ(runFlow({"/x/bad.wav"}, {target("127.0.0.1")}), false);
    EXPECT_EQ(model.status(), "这些文件都没能读出波形");
    EXPECT_EQ(model.phase(), SyncPhase::failed);

    // These facts are not empty, so runFlow keeps them. A file that is absent gets a different
    // message from one that cannot be read.
    FileFactsByPath missing;
    missing.insert("/x/a.wav", {false, std::nullopt});
    EXPECT_EQ(runFlow({"/x/a.wav"}, {target("127.0.0.1")}, missing), false);
    EXPECT_EQ(model.status(), "这些音频不在这台电脑上。请在放音频的电脑上打开本程序。");
}

TEST_F(UploadFlowTest, EachVantrelGetsOnlyWhatItLacks)
{
    // The second target already has both fingerprints that the encoder will return, so nothing is
    // left for it.
    model.sentByTarget["127.0.0.2:8787"] = {{"/x/a.wav", "fp:/x/a.wav"},
                                            {"/x/b.wav", "fp:/x/b.wav"}};
    EXPECT_EQ(runFlow({"/x/a.wav", "/x/b.wav"}, {target("127.0.0.1"), target("127.0.0.2")}), true);
    // Checked before indexing, because operator[] on the map would add an entry for a host that
    // got no request.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests["127.0.0.1"].size(), 2);
}

TEST_F(UploadFlowTest, ASilentVantrelFailsThePassButTheOtherIsRecorded)
{
    silent.insert("127.0.0.2");
    // One failed target makes the whole run false, but the other's record is kept, so a later run
    // owes it nothing. The files count as sent because one Vantrel took them.
    EXPECT_EQ(runFlow({"/x/a.wav", "/x/b.wav"}, {target("127.0.0.1"), target("127.0.0.2")}), false);
    EXPECT_EQ(model.status(), "已同步 1/2 台，部分失败（值守中）");
    EXPECT_EQ(model.phase(), SyncPhase::failed);
    EXPECT_EQ(model.sentByTarget["127.0.0.1:8787"].size(), 2);
    EXPECT_FALSE(model.sentByTarget.contains("127.0.0.2:8787"));
    EXPECT_EQ(phaseOf("/x/a.wav"), UploadPhase::sent);

    // Now the sole target fails: the status names it with the reason, and the file stays in the
    // sending phase.
    silent.insert("127.0.0.1");
    EXPECT_EQ(runFlow({"/x/c.wav"}, {target("127.0.0.1")}), false);
    EXPECT_EQ(model.status(), "Vantrel 127.0.0.1：连不上 Vantrel（值守中）");
    EXPECT_EQ(phaseOf("/x/c.wav"), UploadPhase::sending);
}

TEST_F(UploadFlowTest, AFileWithoutFingerprintIsAlwaysSentAndNeverRecorded)
{
    // A recorded file would be skipped the second time. Two equal requests, with nothing after the
    // "@", show that no record was made.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(runFlow({"/x/nofp.wav"}, {target("127.0.0.1")}), true);
    EXPECT_EQ(requests["127.0.0.1"], (QStringList{"/x/nofp.wav@", "/x/nofp.wav@"}));
    EXPECT_FALSE(model.sentByTarget["127.0.0.1:8787"].contains("/x/nofp.wav"));
    EXPECT_TRUE(model.watchedPaths.contains("/x/nofp.wav"));
}

TEST_F(UploadFlowTest, AnEncodeThatNeverReturnsFailsAtTheDeadline)
{
    std::optional<bool> result;
    // Three files fit in one wave, so all three encodes begin and the hanging one holds back the
    // results of the others.
    flow.run({"/x/hang.wav", "/x/a.wav", "/x/b.wav"}, {target("127.0.0.1")},
             present({"/x/hang.wav", "/x/a.wav", "/x/b.wav"}), [&](bool ok) { result = ok; });
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return encoder->calls == 3; }));
    // Let the two quick encodes report back (their results wait for the wave) before the
    // deadline passes; a busy machine may deliver them a little late.
    vantrel::test::waitUntil([] { return false; }, 500);
    EXPECT_FALSE(result);
    EXPECT_TRUE(model.isReading());
    // Passes the deadline on the manual clock. The hanging file is marked unreadable, the wave
    // closes, and the two others are sent, so the run still succeeds.
    scheduler.advance(60s);
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(phaseOf("/x/hang.wav"), UploadPhase::failed);
    EXPECT_EQ(model.files()[0].message, "无法读取这个音频文件");
    EXPECT_EQ(requests["127.0.0.1"].size(), 2);

    // The next pass runs while the stuck encode still holds its thread; its late result is
    // dropped.
    EXPECT_EQ(runFlow({"/x/c.wav"}, {target("127.0.0.1")}), true);
    // The order matters: release the encode, wait for its worker to finish, then leave 100 ms for
    // the late result to arrive. If it were accepted, the list would no longer hold c.wav alone.
    encoder->unblock();
    QThreadPool::globalInstance()->waitForDone();
    vantrel::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(model.files().size(), 1u);
    EXPECT_EQ(model.files()[0].id, "/x/c.wav");
}
