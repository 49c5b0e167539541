#include "shared/UserDefaults.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <utility>

using namespace vantrel;
using Kind = UserDefaults::Kind;

namespace {

struct UserDefaultsTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/defaults.json"; }
};

} // namespace

TEST_F(UserDefaultsTest, KindsAndVerbatimKeysSurviveARestart)
{
    const QVariantMap dictionary{{"port", qlonglong(53001)}, {"name", "Main"}, {"on", true}};
    const QVariantList array{qlonglong(1), 2.5, "three", QByteArray("\x00\x01", 2), dictionary};
    {
        UserDefaults defaults(path());
        defaults.setString("portText", "53001");
        defaults.setInteger("port", 53001);
        defaults.setInteger("huge", std::numeric_limits<qint64>::max());
        defaults.setDouble("lead", 10.0);
        defaults.setDouble("third", 1.0 / 3.0);
        defaults.setDouble("infinite", HUGE_VAL);
        defaults.setBool("enabled", false);
        defaults.setData("colorData", QByteArray("\x00\xff\x10", 3));
        defaults.setArray("list", array);
        defaults.setDictionary("micPlot.ws/1.a", dictionary);
    } // destruction writes the pending changes

    UserDefaults reloaded(path());
    const struct {
        const char* key;
        Kind kind;
        QVariant value;
    } rows[] = {
        {"portText", Kind::String, QString("53001")},
        {"port", Kind::Integer, qlonglong(53001)},
        {"huge", Kind::Integer, qlonglong(std::numeric_limits<qint64>::max())},
        {"lead", Kind::Double, 10.0},
        {"third", Kind::Double, 1.0 / 3.0},
        {"infinite", Kind::Double, HUGE_VAL},
        {"enabled", Kind::Boolean, false},
        {"colorData", Kind::Data, QByteArray("\x00\xff\x10", 3)},
        {"list", Kind::Array, array},
        {"micPlot.ws/1.a", Kind::Dictionary, dictionary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(reloaded.kindOf(row.key), row.kind);
        EXPECT_EQ(reloaded.value(row.key), row.value);
    }
    EXPECT_EQ(reloaded.value("list").toList().at(4).toMap().value("port").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reloaded.keys().size(), int(std::size(rows)));
}

TEST_F(UserDefaultsTest, ReadersFollowTheirRules)
{
    UserDefaults d(path());
    d.setString("text", "53001");
    d.setInteger("int", 53001);
    d.setDouble("whole", 3.0);
    d.setDouble("frac", 2.5);
    d.setBool("yes", true);
    d.setInteger("one", 1);
    d.setInteger("two", 2);
    d.setDouble("zero", 0.0);
    d.setString("textTrue", "YES");
    d.setData("data", "bytes");

    struct Row {
        const char* key;
        std::optional<QString> text;
        std::optional<double> number;
        std::optional<qint64> port; // integer from 0 to 65535
        std::optional<bool> exact;
        bool lenient;
    };
    const Row rows[] = {
        {"text", "53001", {}, {}, {}, true},
        {"int", "53001", 53001.0, 53001, {}, true},
        {"whole", "3", 3.0, 3, {}, true},
        {"frac", "2.5", 2.5, {}, {}, true},
        {"yes", {}, {}, {}, true, true},
        {"one", "1", 1.0, 1, true, true},
        {"two", "2", 2.0, 2, {}, true},
        {"zero", "0", 0.0, 0, false, false},
        {"textTrue", "YES", {}, {}, {}, true},
        {"data", {}, {}, {}, {}, false},
        {"absent", {}, {}, {}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(d.text(row.key), row.text);
        EXPECT_EQ(d.number(row.key), row.number);
        EXPECT_EQ(d.integer(row.key, 0, 65535), row.port);
        EXPECT_EQ(d.exactBool(row.key), row.exact);
        EXPECT_EQ(d.boolValue(row.key), row.lenient);
    }
    d.setInteger("big", 70000);
    EXPECT_FALSE(d.integer("big", 0, 65535));
    d.setDouble("nan", std::nan(""));
    EXPECT_FALSE(d.integer("nan", 0, 65535));
    EXPECT_EQ(d.data("data"), QByteArray("bytes"));
}

TEST_F(UserDefaultsTest, RemoveAndRefuseUnknownKinds)
{
    {
        UserDefaults d(path());
        d.setString("a", "x");
        d.setString("b", "y");
        d.remove("a");
        EXPECT_FALSE(d.setValue("c", QVariant::fromValue(QDir())));
        EXPECT_TRUE(d.setValue("d", QVariant(qlonglong(4))));
    }
    UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.keys(), (QStringList{"b", "d"}));
}

TEST_F(UserDefaultsTest, SavesOncePerEventLoopTurn)
{
    UserDefaults d(path());
    d.setInteger("n", 1);
    d.setInteger("m", 2);
    QCoreApplication::processEvents(); // the turn ends: the save thread writes both
    d.setInteger("n", 3);
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(path()); }));
    EXPECT_EQ(UserDefaults(path()).value("m"), qlonglong(2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::waitUntil([&] { return UserDefaults(path()).value("n") == qlonglong(3); }));
}

TEST_F(UserDefaultsTest, UnreadableFileIsSetAsideNeverOverwritten)
{
    const QByteArray rows[] = {
        "{ this is not json",
        R"({"format":"something-else","version":1,"values":{}})",
        R"({"format":"vantrel-defaults","version":1,"values":{"a":{"integer":"x"}}})",
        QByteArray("\xff\xfe\x00garbage", 10),
    };
    for (const auto& content : rows) {
        SCOPED_TRACE(content.toStdString());
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        {
            UserDefaults d(path());
            EXPECT_TRUE(d.keys().isEmpty());
            ASSERT_FALSE(d.setAsidePath().isEmpty());
            QFile aside(d.setAsidePath());
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), content);
            d.setBool("fresh", true);
        }
        EXPECT_EQ(UserDefaults(path()).value("fresh"), true);
    }
}

// Two programs on one file (two Vantrels on one machine), each with its own copy of the values:
// a save merges only its own changes into the file as it is now, so neither loses the other's.
TEST_F(UserDefaultsTest, TwoStoresOnOneFileKeepEachOthersWrites)
{
    const auto readBack = [this](const QString& key) { return UserDefaults(path()).value(key); };
    {
        UserDefaults seed(path());
        seed.setString("showMode", "rehearsal");
        seed.setInteger("removed", 1);
    }
    UserDefaults first(path());
    UserDefaults second(path());

    // 1,000 saves in turn, each of a key the other store does not hold. Each store cycles through
    // keys of its own, so the file stays small and the test quick; a save that lost the other
    // store's keys would leave them older than its last saves.
    constexpr int rounds = 500;
    constexpr int keysEach = 25;
    const auto key = [](const char* store, int round) {
        return QString("%1/%2").arg(store).arg(round % keysEach);
    };
    const auto expectLastSaves = [&](int round) {
        UserDefaults reader(path());
        for (int i = std::max(0, round - keysEach + 1); i <= round; ++i) {
            EXPECT_EQ(reader.value(key("first", i)), qlonglong(i)) << i;
            EXPECT_EQ(reader.value(key("second", i)), qlonglong(i)) << i;
        }
    };
    for (int i = 0; i < rounds; ++i) {
        first.setInteger(key("first", i), i);
        ASSERT_TRUE(first.synchronize());
        second.setInteger(key("second", i), i);
        ASSERT_TRUE(second.synchronize());
        if (i % 100 == 99)
            expectLastSaves(i);
    }

    // A removal is a change; writing the value a store already holds is none, so a key the
    // other program changed meanwhile keeps that program's value.
    first.remove("removed");
    first.setString("showMode", "performance");
    ASSERT_TRUE(first.synchronize());
    second.setString("showMode", "rehearsal");
    second.setBool("late", true);
    ASSERT_TRUE(second.synchronize());

    expectLastSaves(rounds - 1);
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.keys().size(), 2 * keysEach + 2);
    EXPECT_EQ(reopened.value("showMode"), "performance");
    EXPECT_FALSE(reopened.contains("removed"));
    EXPECT_EQ(reopened.value("late"), true);
    // Each store keeps showing its own values while it runs.
    EXPECT_FALSE(first.contains(key("second", 0)));
    EXPECT_EQ(second.value("showMode"), "rehearsal");
    EXPECT_TRUE(second.contains("removed"));
    EXPECT_FALSE(QFile::exists(path() + ".lock"));

    // A file that became unreadable meanwhile is set aside, and the save writes everything the
    // store holds.
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ garbage");
    }
    first.setBool("afterDamage", true);
    ASSERT_TRUE(first.synchronize());
    ASSERT_FALSE(first.setAsidePath().isEmpty());
    QFile aside(first.setAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{ garbage");
    EXPECT_EQ(readBack("afterDamage"), true);
    EXPECT_EQ(readBack(key("first", rounds - 1)), qlonglong(rounds - 1));
    EXPECT_EQ(UserDefaults(path()).keys().size(), first.keys().size());
}

// Each program keeps one folder of its own; a file an earlier version kept under the
// organization's folder moves there, and an existing file is never replaced.
TEST_F(UserDefaultsTest, EachProgramHasItsOwnFolderAndEarlierFilesMoveThere)
{
    const QByteArray savedFile = qgetenv("VANTREL_DEFAULTS_FILE");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString savedApplication = QCoreApplication::applicationName();
    const QString savedOrganization = QCoreApplication::organizationName();
    qunsetenv("VANTREL_DEFAULTS_FILE");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication::setOrganizationName("Vantrel");
    const auto write = [](const QString& file, const QByteArray& content) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    };
    const auto read = [](const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(absent)");
    };

    QCoreApplication::setApplicationName("Vantrel");
    EXPECT_EQ(UserDefaults::standardFilePath(), dir.path() + "/Vantrel/defaults.json");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Vantrel")); // created on the first save

    QCoreApplication::setApplicationName("Vantrel Uploader");
    const QString earlier = dir.path() + "/Vantrel/Vantrel Uploader/defaults.json";
    ASSERT_TRUE(write(earlier, "earlier"));
    EXPECT_EQ(UserDefaults::standardFilePath(), dir.path() + "/Vantrel Uploader/defaults.json");
    EXPECT_EQ(read(dir.path() + "/Vantrel Uploader/defaults.json"), "earlier");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Vantrel/Vantrel Uploader"));

    ASSERT_TRUE(write(earlier, "older still"));
    UserDefaults::standardFilePath();
    EXPECT_EQ(read(dir.path() + "/Vantrel Uploader/defaults.json"), "earlier");
    EXPECT_EQ(read(earlier), "older still");

    qputenv("VANTREL_DEFAULTS_FILE", "/elsewhere/settings.json");
    EXPECT_EQ(UserDefaults::standardFilePath(), "/elsewhere/settings.json");

    qputenv("VANTREL_DEFAULTS_FILE", savedFile);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    QCoreApplication::setApplicationName(savedApplication);
    QCoreApplication::setOrganizationName(savedOrganization);
}

namespace {

// The warnings this process writes while it lives; any thread.
class WarningLog {
public:
    WarningLog() { m_previous = qInstallMessageHandler(&WarningLog::keep); }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(mutex());
        lines().clear();
    }
    QStringList containing(const QString& part) const
    {
        std::lock_guard lock(mutex());
        return lines().filter(part);
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(mutex());
        lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// A list of names, as a text with one name a line: the merge keeps the disk's names and applies
// a store's additions and removals since its last save.
QVariant linesMerge(const QVariant& base, const QVariant& mine, const QVariant& disk)
{
    const auto set = [](const QVariant& v) {
        const QStringList l = v.toString().split('\n', Qt::SkipEmptyParts);
        return QSet<QString>(l.begin(), l.end());
    };
    QSet<QString> result = set(disk);
    result.subtract(set(base) - set(mine));
    result.unite(set(mine) - set(base));
    QStringList sorted = result.values();
    sorted.sort();
    return QVariant(sorted.join('\n'));
}

// A thread's time on a processor and waiting in the run queue for one, in nanoseconds (the
// kernel's schedstat); nothing where the kernel does not keep them.
std::optional<std::pair<qint64, qint64>> scheduledTimes(const QString& statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool running = false, queued = false;
    const std::pair<qint64, qint64> times{fields.value(0).toLongLong(&running),
                                          fields.value(1).toLongLong(&queued)};
    if (!running || !queued)
        return std::nullopt;
    return times;
}

// The run-queue time of each of the program's threads but the calling one, by thread id.
QHash<QString, qint64> othersQueued()
{
    QHash<QString, qint64> queued;
    const QString self = QString::number(qint64(::gettid()));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        if (const auto times = scheduledTimes(tasks.filePath(tid + QStringLiteral("/schedstat"))))
            queued.insert(tid, times->second);
    }
    return queued;
}

// The settings file as it is on disk, pending changes left aside: a key's stored form
// (undefined when the file has no such key).
QJsonValue onDisk(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("values").toObject().value(key);
}

QJsonValue storedInteger(qint64 value)
{
    return QJsonObject{{"integer", QString::number(value)}};
}

// A wait a person could see on a window (a frame and more).
constexpr qint64 noticeableWaitMs = 20;

// The longest wait of the calls timed through it on one thread: the time of a call in which the
// thread was blocked (a lock, a sleep, a file). The time it ran, or was ready but waited for a
// processor, as it does on a loaded machine, is not waiting; nor is a wait on a mutex whose
// holder, a thread of this program, was ready but waited for a processor meanwhile: the longest
// such run-queue time of another thread in the call is taken off. Without the kernel's times, a
// call's whole time counts once the thread gave up its processor in it.
struct LongestWait {
    std::atomic<qint64> ms{0};
    std::atomic<int> noticeable{0}; // calls that waited noticeableWaitMs or more
    template <typename Call> void time(Call&& call)
    {
        const QString selfStat = QStringLiteral("/proc/thread-self/schedstat");
        const auto othersBefore = othersQueued();
        const auto scheduledBefore = scheduledTimes(selfStat);
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        QElapsedTimer timer;
        timer.start();
        call();
        qint64 waited = timer.nsecsElapsed();
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        const auto scheduledAfter = scheduledTimes(selfStat);
        if (after.ru_nvcsw == before.ru_nvcsw)
            return;
        if (scheduledBefore && scheduledAfter)
            waited -= (scheduledAfter->first - scheduledBefore->first) +
                      (scheduledAfter->second - scheduledBefore->second);
        const auto othersAfter = othersQueued();
        qint64 othersLongestQueue = 0;
        for (auto it = othersAfter.cbegin(); it != othersAfter.cend(); ++it) {
            if (const auto was = othersBefore.constFind(it.key()); was != othersBefore.cend())
                othersLongestQueue = std::max(othersLongestQueue, it.value() - was.value());
        }
        waited -= othersLongestQueue;
        const qint64 took = waited / 1000000;
        if (took >= noticeableWaitMs)
            ++noticeable;
        for (qint64 seen = ms; took > seen && !ms.compare_exchange_weak(seen, took);) {
        }
    }
};

// A thread of the program that never stalled while a lock was held elsewhere, nor at any save. One
// that waited for that lock waits seconds (staleLockAge, or the holder's whole save); one that
// waited on the save thread's pauses (up to 50 ms each) waits at many turns; one that waits while
// a save keeps the store to itself for a moment waits at every save (turnThroughSaves). A loaded
// machine can add a noticeable wait once or twice on its own, however many saves: a virtual
// processor taken away by its host for a moment shows in no thread's times.
void expectNeverStalled(const LongestWait& thread)
{
    EXPECT_LT(thread.ms, UserDefaults::staleLockAge.count() / 4);
    EXPECT_LE(thread.noticeable, 2) << "the longest: " << thread.ms << " ms";
}

// Turns of the main thread's event loop, timed on it, each setting `key` to the next of `turn`,
// until the file has taken `saves` of those values: each save a chance for a stall at saves to
// show, far more than a loaded machine's own blips.
void turnThroughSaves(UserDefaults& store, const QString& key, qint64& turn, LongestWait& thread,
                      int saves = 20)
{
    int landed = 0;
    QJsonValue last = onDisk(store.filePath(), key);
    QElapsedTimer turning;
    turning.start();
    while (landed < saves && turning.elapsed() < 20000) {
        thread.time([&] {
            store.setInteger(key, ++turn);
            QCoreApplication::processEvents();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const QJsonValue now = onDisk(store.filePath(), key);
        landed += now != last;
        last = now;
    }
    EXPECT_EQ(landed, saves);
}

// A program stopped while it keeps an empty lock file open: the file stays, and so does its
// file lock (flock(1) holds it for the sleep it runs), but nothing in it names a holder. Killed
// when the holder goes.
class StoppedHolder {
public:
    explicit StoppedHolder(const QString& lockPath)
    {
        m_process.start("flock", {lockPath, "sleep", "600"});
        if (m_process.waitForStarted() &&
            test::waitUntil([&] { return QFile::exists(lockPath); }, 10000))
            m_stopped = ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
    }
    ~StoppedHolder()
    {
        m_process.kill(); // SIGKILL also ends a stopped process
        m_process.waitForFinished(5000);
    }
    bool isStopped() const { return m_stopped; }

private:
    QProcess m_process;
    bool m_stopped = false;
};

} // namespace

// A lock file that names no holder: empty (a kill between making the lock and writing it),
// garbage, or empty and kept open by a stopped program. Qt never judges them stale. The main
// thread and a reading thread never wait for it; the save lands once the lock is older than the
// stale age; a quit before that keeps every change.
TEST_F(UserDefaultsTest, ALockNoSaveHoldsNeitherStallsNorLosesChanges)
{
    enum class Lock { emptyFile, garbage, stoppedHolder };
    const struct {
        const char* name;
        Lock lock;
    } rows[] = {
        {"an empty lock file", Lock::emptyFile},
        {"a garbage lock file", Lock::garbage},
        {"an empty lock file a stopped program keeps open", Lock::stoppedHolder},
    };
    const auto stored = [this](const QString& key) { return UserDefaults(path()).value(key); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path());
        UserDefaults(path()).setString("showMode", "rehearsal"); // saved on destruction
        std::unique_ptr<StoppedHolder> holder;
        const auto takeLock = [&] {
            const QString lockPath = path() + ".lock";
            if (row.lock == Lock::stoppedHolder) {
                holder = std::make_unique<StoppedHolder>(lockPath);
                return holder->isStopped();
            }
            QFile lock(lockPath);
            return lock.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   lock.write(row.lock == Lock::garbage ? QByteArray("\x07\xffnot a lock\n")
                                                        : QByteArray()) >= 0;
        };
        ASSERT_TRUE(takeLock());

        LongestWait mainThread;
        LongestWait reader;
        auto store = std::make_unique<UserDefaults>(path());
        std::atomic<bool> reading{true};
        std::thread readerThread([&] {
            while (reading) {
                reader.time([&] { (void)store->value("showMode"); });
                std::this_thread::yield();
            }
        });

        // The show-mode change, then a turn of the event loop every few milliseconds with a
        // new flag list in each, until the file holds the change.
        QElapsedTimer sinceChange;
        sinceChange.start();
        mainThread.time([&] { store->setString("showMode", "performance"); });
        qint64 turns = 0;
        while (stored("showMode") != "performance" && sinceChange.elapsed() < 8000) {
            mainThread.time([&] {
                store->setInteger("flags", ++turns);
                QCoreApplication::processEvents();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const qint64 landedAfter = sinceChange.elapsed();
        // With the lock gone, the saves of many turns, read all the while.
        turnThroughSaves(*store, "flags", turns, mainThread);
        reading = false;
        readerThread.join();
        EXPECT_LT(landedAfter, 5000);
        EXPECT_GE(landedAfter, 1000); // the lock did hold it until it was stale
        expectNeverStalled(mainThread);
        expectNeverStalled(reader);

        // The lock again, a change, and the program quits at once: the change is in the file.
        ASSERT_TRUE(store->synchronize()); // no save of the turns above still under way
        holder.reset();
        ASSERT_TRUE(takeLock());
        store->setBool("flagged", true);
        QElapsedTimer quitting;
        quitting.start();
        store.reset();
        EXPECT_LT(quitting.elapsed(), 5000);
        EXPECT_EQ(stored("flagged"), true);
        EXPECT_EQ(stored("flags"), qlonglong(turns));
        holder.reset();
        QFile::remove(path() + ".lock");
    }
}

namespace {

// The pending files beside the settings file (not those set aside as unreadable).
QStringList pendingBeside(const QString& path)
{
    const QFileInfo info(path);
    QStringList names =
        info.absoluteDir().entryList({info.fileName() + ".pending-*"}, QDir::Files, QDir::Name);
    names.removeIf([](const QString& name) { return name.contains(".unreadable-"); });
    return names;
}

qint64 lockHolder(const QString& path)
{
    qint64 pid = 0;
    QString host, program;
    QLockFile(path + ".lock").getLockInfo(&pid, &host, &program);
    return pid;
}

} // namespace

// Two programs on one file, one stalled in its save (it holds the lock for 8 s): its lock is
// never taken from it while it runs, the other program's main thread never waits for it, a quit
// meanwhile leaves its changes beside the file at once, and no change of either program is
// lost, whether the holder saves in the end or is killed.
TEST_F(UserDefaultsTest, ALockOfARunningProgramIsNeverTakenAndNoChangeIsLost)
{
    using namespace std::chrono_literals;
    enum class End { holderSaves, holderIsKilled };
    const struct {
        const char* name;
        End end;
    } rows[] = {
        {"the holder saves once it lets go", End::holderSaves},
        {"the holder is killed while it holds the lock", End::holderIsKilled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : pendingBeside(path()))
            QFile::remove(dir.filePath(name));
        QFile::remove(path());
        UserDefaults(path()).setString("shared", "seed");

        const WarningLog log;
        QProcess peer;
        peer.start(DEFAULTS_PEER_PATH, {path(), "8000"});
        ASSERT_TRUE(peer.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return peer.canReadLine(); }, 10000));
        ASSERT_EQ(peer.readLine(), "locked\n");
        QElapsedTimer stall;
        stall.start();
        ASSERT_EQ(lockHolder(path()), peer.processId());

        // One program keeps running through the stall, one quits during it; both change a
        // setting at every turn of their event loop.
        LongestWait mainThread;
        auto staying = std::make_unique<UserDefaults>(path());
        auto quitting = std::make_unique<UserDefaults>(path());
        qint64 turns = 0;
        while (stall.elapsed() < 3000) {
            mainThread.time([&] {
                ++turns;
                staying->setInteger("staying", turns);
                quitting->setInteger("quitting", turns);
                QCoreApplication::processEvents();
            });
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(lockHolder(path()), peer.processId());
        EXPECT_TRUE(onDisk(path(), "staying").isUndefined());
        QElapsedTimer quit;
        quit.start();
        quitting.reset();
        EXPECT_LT(quit.elapsed(), 1000); // its own small file, never the holder's 8 s
        ASSERT_LT(stall.elapsed(), 7000) << "the machine is too slow to quit within the stall";
        EXPECT_EQ(lockHolder(path()), peer.processId());
        EXPECT_TRUE(onDisk(path(), "quitting").isUndefined());
        EXPECT_EQ(pendingBeside(path()).size(), 1);
        EXPECT_EQ(log.containing("is locked by defaults_peer (process").size(), 1);
        expectNeverStalled(mainThread);

        // A wait past longLockWait says so once; the holder saves at 8 s.
        EXPECT_LE(log.containing("has kept the lock").size(), 1);
        if (row.end == End::holderSaves) {
            ASSERT_TRUE(peer.waitForFinished(20000));
            EXPECT_EQ(log.containing("has kept the lock").size(), 1);
            EXPECT_EQ(log.containing("defaults_peer (process").size(), 2); // and the quit's
            EXPECT_EQ(peer.exitCode(), 0);
            EXPECT_EQ(peer.readAll(), "saved\n");
            EXPECT_GE(stall.elapsed(), 7000);
        } else {
            ::kill(pid_t(peer.processId()), SIGKILL);
            ASSERT_TRUE(peer.waitForFinished(5000));
        }
        // The waiting save lands as soon as the holder lets go, or has ended (its lock left
        // behind goes at once).
        QElapsedTimer landing;
        landing.start();
        EXPECT_TRUE(test::waitUntil(
            [&] { return onDisk(path(), "staying") == storedInteger(turns); }, 5000));
        EXPECT_LT(landing.elapsed(), 1000);
        // Its saves from then on stall its main thread no more than the wait did.
        LongestWait afterwards;
        qint64 stayingTurns = turns;
        turnThroughSaves(*staying, "staying", stayingTurns, afterwards);
        expectNeverStalled(afterwards);
        ASSERT_TRUE(staying->synchronize());
        staying.reset();

        // A new start shows every change of both programs, and its first save merges what was
        // left aside.
        {
            UserDefaults restarted(path());
            EXPECT_EQ(restarted.value("quitting"), turns);
            EXPECT_EQ(restarted.value("staying"), stayingTurns);
            EXPECT_EQ(restarted.value("shared"), "seed");
            EXPECT_EQ(restarted.value("peer/early"), "saved before the stall");
            if (row.end == End::holderSaves) {
                EXPECT_EQ(restarted.value("peer/late"), "changed during the stall");
            }
            ASSERT_TRUE(restarted.synchronize());
        }
        EXPECT_EQ(pendingBeside(path()), QStringList());
        EXPECT_EQ(onDisk(path(), "quitting"), storedInteger(turns));
        EXPECT_EQ(onDisk(path(), "staying"), storedInteger(stayingTurns));
        EXPECT_FALSE(QFile::exists(path() + ".lock"));
    }
}

namespace {

// A lock file as a program killed while it held the lock leaves it (QLockFile's own contents),
// naming a process that runs now: this test's own, or `pid` running `program`. No process holds
// it.
bool leaveLockNaming(const QString& lockPath, std::optional<std::pair<qint64, QByteArray>> other)
{
    QByteArray contents;
    {
        QLockFile made(lockPath);
        if (!made.tryLock(0))
            return false;
        QFile file(lockPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        contents = file.readAll();
    } // let go and removed, as a holder's end would; the file comes back below
    if (other) {
        QList<QByteArray> lines = contents.split('\n');
        if (lines.size() < 3)
            return false;
        lines[0] = QByteArray::number(other->first);
        lines[1] = other->second;
        contents = lines.join('\n');
    }
    QFile file(lockPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

} // namespace

// A lock file that names a running program which does not hold it (a kill left it, and its
// process id now belongs to another program, even a Vantrel) is taken once it has stayed so for
// the stale age, and the log says so; the main thread never waits for it. Qt alone would keep it
// for as long as that program runs.
TEST_F(UserDefaultsTest, ALockFileNamingARunningProgramThatDoesNotHoldItIsTaken)
{
    QProcess sleeper;
    sleeper.start("sleep", {"600"});
    ASSERT_TRUE(sleeper.waitForStarted());
    const struct {
        const char* name;
        std::optional<std::pair<qint64, QByteArray>> names;
    } rows[] = {
        {"this very program", std::nullopt},
        {"another running program", std::pair{qint64(sleeper.processId()), QByteArray("sleep")}},
    };
    const QString lockPath = path() + ".lock";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path());
        UserDefaults(path()).setString("showMode", "rehearsal");
        ASSERT_TRUE(leaveLockNaming(lockPath, row.names));
        {
            // Qt takes it for a running holder's: it would wait for it for good.
            QLockFile qtAlone(lockPath);
            EXPECT_FALSE(qtAlone.tryLock(0));
        }
        const WarningLog log;
        LongestWait mainThread;
        UserDefaults store(path());
        QElapsedTimer sinceChange;
        sinceChange.start();
        mainThread.time([&] { store.setString("showMode", "performance"); });
        while (onDisk(path(), "showMode") != QJsonObject{{"string", "performance"}} &&
               sinceChange.elapsed() < 10000) {
            mainThread.time([&] { QCoreApplication::processEvents(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const qint64 landedAfter = sinceChange.elapsed();
        qint64 flags = 0;
        turnThroughSaves(store, "flags", flags, mainThread);
        EXPECT_LT(landedAfter, 2 * UserDefaults::staleLockAge.count() + 3000);
        EXPECT_GE(landedAfter, UserDefaults::staleLockAge.count());
        expectNeverStalled(mainThread);
        EXPECT_EQ(log.containing("but no program holds").size(), 1);
        EXPECT_TRUE(store.synchronize());
        EXPECT_FALSE(QFile::exists(lockPath));
    }
    sleeper.kill();
    sleeper.waitForFinished(5000);
}

// Changes left aside while a lock was held come back in order, a merged key item by item, at the
// start of a store and in the file; an unreadable one is kept aside, never merged.
TEST_F(UserDefaultsTest, PendingChangesAreMergedOldestFirst)
{
    const UserDefaults::Merge lines = linesMerge;
    {
        UserDefaults seed(path());
        seed.setString("names", "a\nb");
        seed.setInteger("n", 1);
        seed.setBool("gone", true);
    }
    // Two programs started together quit in turn while another holds the lock.
    QLockFile held(path() + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    auto first = std::make_unique<UserDefaults>(path());
    auto second = std::make_unique<UserDefaults>(path());
    first->setMerge("names", lines);
    second->setPrefixMerge("na", lines);
    first->setString("names", "a\nb\nfirst"); // adds "first"
    first->setInteger("n", 2);
    first->remove("gone");
    first.reset();
    second->setString("names", "b"); // removes "a"; "first" it never saw
    second->setInteger("n", 3);
    second.reset();
    {
        QFile damaged(path() + ".pending-0000000000001-1-1");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{ not json");
    }
    ASSERT_EQ(pendingBeside(path()).size(), 3);
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("first")); // nothing written under the lock
    }

    // A start while the lock is still held: it shows what the file will hold.
    {
        UserDefaults started(path());
        EXPECT_EQ(started.value("n"), qlonglong(3));
        EXPECT_FALSE(started.contains("gone"));
        EXPECT_EQ(started.value("names"), "b"); // no merge known yet: the last change whole
        started.setMerge("names", lines);
        EXPECT_EQ(started.value("names"), "b\nfirst");
    }
    EXPECT_EQ(pendingBeside(path()).size(), 3); // nothing merged under the lock

    held.unlock();
    {
        UserDefaults saving(path());
        saving.setMerge("names", lines);
        saving.setString("names", "b\nfirst\nsaving");
        ASSERT_TRUE(saving.synchronize());
    }
    // The damaged file is kept aside; the others are merged and gone.
    EXPECT_EQ(pendingBeside(path()), QStringList());
    const QStringList aside =
        QDir(dir.path()).entryList({"defaults.json.pending-*.unreadable-*"}, QDir::Files);
    EXPECT_EQ(aside.size(), 1);
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.value("names"), "b\nfirst\nsaving");
    EXPECT_EQ(reopened.value("n"), qlonglong(3));
    EXPECT_FALSE(reopened.contains("gone"));
}

// A lock whose holder is alive and saving is waited for: the other save follows it at once.
TEST_F(UserDefaultsTest, ASaveInProgressIsWaitedFor)
{
    UserDefaults store(path());
    QLockFile other(path() + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    store.setInteger("n", 1);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(path())); // still waiting for the other save
    other.unlock();
    EXPECT_TRUE(test::waitUntil([&] { return UserDefaults(path()).value("n") == qlonglong(1); }));
}

// A folder that cannot be written: one message, the values kept in memory, no retry loop.
TEST_F(UserDefaultsTest, AFolderThatCannotBeWrittenIsReportedOnce)
{
    {
        QFile notAFolder(dir.path() + "/file");
        ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    }
    const WarningLog log;
    {
        UserDefaults store(dir.path() + "/file/defaults.json");
        for (int i = 1; i <= 5; ++i) {
            store.setInteger("n", i);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(store.value("n"), qlonglong(5));
    } // the quit tries once more
    const QStringList reports = log.containing("cannot be saved");
    ASSERT_EQ(reports.size(), 1) << reports.join("\n").toStdString();
    EXPECT_TRUE(reports[0].contains(dir.path() + "/file")) << reports[0].toStdString();
}

// Keys given a merge combine item by item: what each store changed goes in, the rest stays.
TEST_F(UserDefaultsTest, AMergedKeyTakesEachStoresOwnChanges)
{
    const UserDefaults::Merge lines = linesMerge;
    UserDefaults(path()).setString("names", "shared");
    UserDefaults first(path());
    UserDefaults second(path());
    first.setMerge("names", lines);
    second.setPrefixMerge("na", lines);

    first.setString("names", "first\nshared");
    ASSERT_TRUE(first.synchronize());
    second.setString("names", "second"); // "shared" removed
    ASSERT_TRUE(second.synchronize());
    first.setString("names", "first\nlater\nshared");
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(UserDefaults(path()).value("names"), "first\nlater\nsecond");
    // Each keeps its own values while it runs.
    EXPECT_EQ(second.value("names"), "second");
}
