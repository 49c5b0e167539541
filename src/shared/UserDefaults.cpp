#include "UserDefaults.h"

#include "LockFileHold.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

#include <sys/types.h>

namespace vantrel {
namespace {

const QString formatName = QStringLiteral("vantrel-defaults");
constexpr int formatVersion = 1;

// Each value is written as a one-key object naming its kind, so kinds survive the round trip:
// {"integer":"53001"}, {"string":"53001"}, {"data":"<base64>"}. Integers are written as text to
// stay exact beyond 2^53; doubles that JSON cannot hold are written as text.
QJsonValue encode(const QVariant& value)
{
    switch (*UserDefaults::kindOfValue(value)) {
    case UserDefaults::Kind::Boolean:
        return QJsonObject{{"bool", value.toBool()}};
    case UserDefaults::Kind::Integer:
        return QJsonObject{{"integer", QString::number(value.toLongLong())}};
    case UserDefaults::Kind::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return QJsonObject{{"double", d}};
        return QJsonObject{{"double", std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf")}};
    }
    case UserDefaults::Kind::String:
        return QJsonObject{{"string", value.toString()}};
    case UserDefaults::Kind::Data:
        return QJsonObject{{"data", QString::fromLatin1(value.toByteArray().toBase64())}};
    case UserDefaults::Kind::Array: {
        QJsonArray array;
        for (const auto& item : value.toList())
            array.append(encode(item));
        return QJsonObject{{"array", array}};
    }
    case UserDefaults::Kind::Dictionary: {
        QJsonObject object;
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        return QJsonObject{{"dictionary", object}};
    }
    }
    return {};
}

std::optional<QVariant> decode(const QJsonValue& json)
{
    const auto object = json.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString kind = object.begin().key();
    const QJsonValue v = object.begin().value();
    if (kind == "bool" && v.isBool())
        return QVariant(v.toBool());
    if (kind == "integer" && v.isString()) {
        bool ok = false;
        const qlonglong i = v.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(i)) : std::nullopt;
    }
    if (kind == "double") {
        if (v.isDouble())
            return QVariant(v.toDouble());
        const QString text = v.toString();
        if (text == "nan")
            return QVariant(std::nan(""));
        if (text == "inf" || text == "-inf")
            return QVariant(text == "inf" ? HUGE_VAL : -HUGE_VAL);
        return std::nullopt;
    }
    if (kind == "string" && v.isString())
        return QVariant(v.toString());
    if (kind == "data" && v.isString()) {
        auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? std::optional<QVariant>(QVariant(*result)) : std::nullopt;
    }
    if (kind == "array" && v.isArray()) {
        QVariantList list;
        for (const auto& item : v.toArray()) {
            auto decoded = decode(item);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (kind == "dictionary" && v.isObject()) {
        QVariantMap map;
        const auto inner = v.toObject();
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

QString lockPathOf(const QString& filePath)
{
    return filePath + QStringLiteral(".lock");
}

// Whether a process of this machine with that id runs (a stopped one included).
bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false; // 0 and -1 would ask about groups of processes
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The program holding `lock`, when its lock file names a process of this machine that still runs.
std::optional<QString> runningHolder(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host, program;
    if (!lock.getLockInfo(&pid, &host, &program) || host != QSysInfo::machineHostName() ||
        !processRuns(pid))
        return std::nullopt;
    return QStringLiteral("%1 (process %2)").arg(program).arg(pid);
}

struct StoredFile {
    enum class State { Absent, Readable, Unreadable };
    State state = State::Absent;
    QVariantMap values;
};

StoredFile readStoredFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {StoredFile::State::Unreadable, {}};
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(file.readAll(), &error);
    const auto root = document.object();
    if (error.error != QJsonParseError::NoError || root.value("format") != formatName ||
        root.value("version").toInt() != formatVersion || !root.value("values").isObject())
        return {StoredFile::State::Unreadable, {}};
    StoredFile stored{StoredFile::State::Readable, {}};
    const auto values = root.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto decoded = decode(it.value());
        if (!decoded)
            return {StoredFile::State::Unreadable, {}};
        stored.values.insert(it.key(), *decoded);
    }
    return stored;
}

bool writeStoredFile(QSaveFile& file, const QVariantMap& values)
{
    QJsonObject encoded;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        encoded.insert(it.key(), encode(it.value()));
    const QJsonObject root{{"format", formatName}, {"version", formatVersion}, {"values", encoded}};
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
}

// Renames an unreadable file to "<file>.unreadable-<time>" (a free name); the new path, or
// nothing when it cannot be renamed.
std::optional<QString> moveAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    QString aside = path + ".unreadable-" + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + ".unreadable-" + stamp + "-" + QString::number(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

// A change a save could not put in the file: the key's value as last saved and its value then,
// each invalid for an absent key.
struct PendingChange {
    QString key;
    QVariant base;
    QVariant mine;
};

const QString pendingFormatName = QStringLiteral("vantrel-defaults-pending");

// The pending files beside the settings file, oldest first. Only names of the form pending
// files are given ("<file>.pending-<13-digit time>-<pid>-<n>"): a file still being written has
// another name until it is whole.
QStringList pendingFiles(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QRegularExpression name(QStringLiteral("^%1\\.pending-\\d{13}-\\d+-\\d+$")
                                      .arg(QRegularExpression::escape(info.fileName())));
    QStringList paths;
    const QDir folder = info.absoluteDir();
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.match(entry).hasMatch())
            paths << folder.filePath(entry);
    }
    return paths;
}

QJsonValue encodeOrNull(const QVariant& value)
{
    return value.isValid() ? encode(value) : QJsonValue(QJsonValue::Null);
}

std::optional<QVariant> decodeOrAbsent(const QJsonValue& json)
{
    return json.isNull() ? std::optional<QVariant>(QVariant()) : decode(json);
}

bool writePendingFile(const QString& path, const std::vector<PendingChange>& changes,
                      QString* failure)
{
    QJsonObject encoded;
    for (const PendingChange& change : changes)
        encoded.insert(change.key, QJsonObject{{"base", encodeOrNull(change.base)},
                                               {"mine", encodeOrNull(change.mine)}});
    const QJsonObject root{
        {"format", pendingFormatName}, {"version", formatVersion}, {"changes", encoded}};
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) >= 0 && file.commit())
        return true;
    *failure = file.errorString();
    return false;
}

// A pending file's changes; nothing when it cannot be read.
std::optional<std::vector<PendingChange>> readPendingFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError || root.value("format") != pendingFormatName ||
        root.value("version").toInt() != formatVersion || !root.value("changes").isObject())
        return std::nullopt;
    std::vector<PendingChange> changes;
    const QJsonObject encoded = root.value("changes").toObject();
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        const QJsonObject change = it.value().toObject();
        const auto base = decodeOrAbsent(change.value("base"));
        const auto mine = decodeOrAbsent(change.value("mine"));
        if (!base || !mine || !change.contains("base") || !change.contains("mine"))
            return std::nullopt;
        changes.push_back({it.key(), *base, *mine});
    }
    return changes;
}

// A fresh name for a pending file of this process.
QString newPendingPath(const QString& filePath)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("%1.pending-%2-%3-%4")
        .arg(filePath)
        .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter, 6, 10, QLatin1Char('0')); // names sort in the order they were made
}

void applyChange(QVariantMap& values, const QString& key, const QVariant& base,
                 const QVariant& mine, const UserDefaults::Merge& merge)
{
    const QVariant value = merge ? merge(base, mine, values.value(key)) : mine;
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
}

std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

} // namespace

// One key of a save: its value now and as last saved (invalid when absent), and its merge.
struct UserDefaults::Change {
    QString key;
    QVariant mine;
    QVariant base;
    Merge merge;
};

// What one save writes: the changed keys, and everything the store holds for a file that has
// to be written anew.
struct UserDefaults::Snapshot {
    std::vector<Change> changes;
    QVariantMap values;
};

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath)
{
    load();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { synchronize(); });
}

UserDefaults::~UserDefaults()
{
    synchronize();
    m_stopRequested = true; // a save still waiting for a lock gives up waiting
    wakeLockWait();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_saveAsked.notify_all();
    if (m_saver.joinable())
        m_saver.join();
}

QString UserDefaults::standardFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("VANTREL_DEFAULTS_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fileName = QStringLiteral("/defaults.json");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QLatin1Char('/') + QCoreApplication::applicationName();
    const QString path = folder + fileName;
    // Earlier versions kept the file one folder deeper, under the organization's name
    // (~/.config/Vantrel/Vantrel/): move it, so no one loses their settings.
    const QString earlierFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (earlierFolder != folder && !QFileInfo::exists(path) &&
        QFileInfo::exists(earlierFolder + fileName) && QDir().mkpath(folder) &&
        QFile::rename(earlierFolder + fileName, path))
        QDir().rmdir(earlierFolder); // only when nothing else is left in it
    return path;
}

UserDefaults& UserDefaults::standard()
{
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(standardFilePath());
    return *instance;
}

void UserDefaults::setStandardFile(const QString& filePath)
{
    standardInstance() = std::make_unique<UserDefaults>(filePath);
}

std::optional<UserDefaults::Kind> UserDefaults::kindOfValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QVariantList: {
        for (const auto& item : value.toList())
            if (!kindOfValue(item))
                return std::nullopt;
        return Kind::Array;
    }
    case QMetaType::QVariantMap: {
        for (const auto& item : value.toMap())
            if (!kindOfValue(item))
                return std::nullopt;
        return Kind::Dictionary;
    }
    default:
        return std::nullopt;
    }
}

void UserDefaults::load()
{
    // No lock: a file is always replaced whole, so a read sees one save or another, never a mix,
    // and the start never waits for another program. The pending files are listed first: one
    // that a save merges meanwhile is then either read or already in the file.
    const QStringList pending = pendingFiles(m_filePath);
    StoredFile stored = readStoredFile(m_filePath);
    if (stored.state != StoredFile::State::Unreadable) {
        m_values = std::move(stored.values);
        m_saved = m_values;
    } else if (const auto aside = moveAside(m_filePath)) {
        // Keep the unreadable file for the operator to inspect; start from defaults.
        m_setAsidePath = *aside;
        qWarning("Settings file %s could not be read; moved to %s and started with defaults",
                 qPrintable(m_filePath), qPrintable(m_setAsidePath));
    } else {
        m_writable = false;
        qWarning("Settings file %s could not be read nor moved aside; changes will not be saved",
                 qPrintable(m_filePath));
    }

    // Changes a program could not save while another held the lock: shown from the start as the
    // file will hold them, and merged into the file by the first save.
    for (const QString& path : pending) {
        const auto changes = readPendingFile(path);
        for (const PendingChange& change : changes.value_or(std::vector<PendingChange>{})) {
            if (!m_loadedDisk.contains(change.key))
                m_loadedDisk.insert(change.key, m_values.value(change.key));
            m_loadedPending.push_back({change.key, change.mine, change.base, {}});
        }
    }
    for (auto it = m_loadedDisk.cbegin(); it != m_loadedDisk.cend(); ++it)
        foldPending(it.key());
    if (!pending.isEmpty() && m_writable) {
        m_mergePending = true;
        scheduleSave();
    }
}

QString UserDefaults::setAsidePath() const
{
    std::lock_guard lock(m_mutex);
    return m_setAsidePath;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

std::optional<UserDefaults::Kind> UserDefaults::kindOf(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    return it == m_values.cend() ? std::nullopt : kindOfValue(*it);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, QVariant(value)); }
void UserDefaults::setInteger(const QString& key, qint64 value) { store(key, QVariant(qlonglong(value))); }
void UserDefaults::setDouble(const QString& key, double value) { store(key, QVariant(value)); }
void UserDefaults::setString(const QString& key, const QString& value) { store(key, QVariant(value)); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { store(key, QVariant(value)); }
void UserDefaults::setArray(const QString& key, const QVariantList& value) { store(key, QVariant(value)); }
void UserDefaults::setDictionary(const QString& key, const QVariantMap& value) { store(key, QVariant(value)); }

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!kindOfValue(value))
        return false;
    store(key, value);
    return true;
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (m_values.remove(key) == 0)
        return;
    m_changed.insert(key);
    scheduleSave();
}

void UserDefaults::store(const QString& key, QVariant value)
{
    std::lock_guard lock(m_mutex);
    // Compared in stored form, so that a change of kind (1 to 1.0) is a change.
    if (const auto it = m_values.constFind(key);
        it != m_values.cend() && encode(*it) == encode(value))
        return;
    m_values.insert(key, std::move(value));
    m_changed.insert(key);
    scheduleSave();
}

void UserDefaults::setMerge(const QString& key, Merge merge)
{
    std::lock_guard lock(m_mutex);
    m_merges.insert(key, std::move(merge));
    if (m_loadedDisk.contains(key) && !m_changed.contains(key))
        foldPending(key);
}

void UserDefaults::setPrefixMerge(const QString& prefix, Merge merge)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_prefixMerges, [&](const auto& entry) { return entry.first == prefix; });
    m_prefixMerges.emplace_back(prefix, std::move(merge));
    for (auto it = m_loadedDisk.cbegin(); it != m_loadedDisk.cend(); ++it) {
        if (it.key().startsWith(prefix) && !m_changed.contains(it.key()))
            foldPending(it.key());
    }
}

void UserDefaults::foldPending(const QString& key)
{
    const Merge merge = mergeOf(key);
    QVariant value = m_loadedDisk.value(key);
    for (const Change& change : m_loadedPending) {
        if (change.key == key)
            value = merge ? merge(change.base, change.mine, value) : change.mine;
    }
    // This store's own changes of the key will be against what it shows.
    if (value.isValid()) {
        m_values.insert(key, value);
        m_saved.insert(key, value);
    } else {
        m_values.remove(key);
        m_saved.remove(key);
    }
}

UserDefaults::Merge UserDefaults::mergeOf(const QString& key) const
{
    if (const auto it = m_merges.constFind(key); it != m_merges.cend())
        return *it;
    for (const auto& [prefix, merge] : m_prefixMerges) {
        if (key.startsWith(prefix))
            return merge;
    }
    return {};
}

// The changes of one event-loop turn go in one save: asked for once the turn's work is done.
void UserDefaults::scheduleSave()
{
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::lock_guard lock(m_mutex);
            m_saveScheduled = false;
            requestSave();
        },
        Qt::QueuedConnection);
}

quint64 UserDefaults::requestSave()
{
    if (!m_saver.joinable())
        m_saver = std::thread([this] { runSaves(); });
    ++m_savesAsked;
    m_saveAsked.notify_all();
    return m_savesAsked;
}

bool UserDefaults::synchronize()
{
    std::unique_lock lock(m_mutex);
    if (m_changed.isEmpty() && !m_mergePending && m_savesDone == m_savesAsked)
        return m_lastSaveOk;
    // No save waits for a lock another program holds while this call waits: what the lock keeps
    // out goes to a pending file. The write itself takes milliseconds; the margin is for a slow
    // disk.
    ++m_synchronizing;
    wakeLockWait();
    const quint64 asked = requestSave();
    const bool done =
        m_saveDone.wait_for(lock, std::chrono::seconds(10), [&] { return m_savesDone >= asked; });
    --m_synchronizing;
    return done && m_lastSaveOk;
}

bool UserDefaults::mustNotWait() const
{
    return m_synchronizing > 0 || m_stopRequested;
}

void UserDefaults::wakeLockWait()
{
    {
        // A wait that has checked before the change is waiting by now: it hears the notify.
        std::lock_guard lock(m_lockWaitMutex);
    }
    m_lockWaitWake.notify_all();
}

// The save thread: one save per request, of every change made until it has the file's lock.
void UserDefaults::runSaves()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_saveAsked.wait(lock, [this] { return m_savesAsked > m_savesDone || m_stopping; });
        if (m_savesAsked == m_savesDone)
            return; // stopping, and nothing asked
        quint64 asked = m_savesAsked;
        bool saved = true;
        if (!m_changed.isEmpty() || m_mergePending) {
            const bool writable = m_writable;
            lock.unlock();
            saved = writable && save(&asked);
            lock.lock();
        }
        m_savesDone = asked;
        m_lastSaveOk = saved;
        m_saveDone.notify_all();
    }
}

UserDefaults::Snapshot UserDefaults::takeSnapshot(quint64* asked)
{
    std::lock_guard lock(m_mutex);
    *asked = m_savesAsked; // every save asked until now is this one
    Snapshot snapshot;
    for (const QString& key : std::as_const(m_changed))
        snapshot.changes.push_back({key, m_values.value(key), m_saved.value(key), mergeOf(key)});
    snapshot.values = m_values;
    m_changed.clear();
    m_mergePending = false;
    return snapshot;
}

void UserDefaults::settle(const Snapshot& snapshot, bool saved)
{
    std::lock_guard lock(m_mutex);
    for (const Change& change : snapshot.changes) {
        if (!saved)
            m_changed.insert(change.key); // still to save, with its value now
        else if (change.mine.isValid())
            m_saved.insert(change.key, change.mine);
        else
            m_saved.remove(change.key);
    }
}

// On the save thread, without the mutex: takes the file's lock, then the changes made until
// then, and writes them into the file, or beside it while the lock is another's and this store
// is not to wait.
bool UserDefaults::save(quint64* asked)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        report(QStringLiteral("the folder %1 cannot be made").arg(folder));
        return false;
    }
    QLockFile fileLock(lockPathOf(m_filePath));
    QString failure, holder;
    const LockState state = lockFile(fileLock, &failure, &holder);
    if (state == LockState::Failed) {
        report(failure);
        return false;
    }
    const Snapshot snapshot = takeSnapshot(asked);
    const bool saved = state == LockState::Taken
                           ? write(snapshot)
                           : snapshot.changes.empty() || writePending(snapshot, holder);
    settle(snapshot, saved);
    return saved;
}

// Takes the file's lock. A lock held by a program running on this machine is never taken: this
// waits for it (saying so once when that takes long), or gives Held while a caller must not
// wait. Qt removes a lock whose holder here has ended at once (it takes the holder's file lock
// too). A lock file that names a running program which does not hold it (its own program was
// killed, and its process id is now another's) goes once it has stayed so for staleLockAge: a
// holder lets go of its file lock a moment before it removes the file. A lock whose holder is
// not known to run here goes by its age. Failed, with the reason, when no lock can be made here.
UserDefaults::LockState UserDefaults::lockFile(QLockFile& fileLock, QString* failure,
                                               QString* holder)
{
    using namespace std::chrono;
    const QString lockPath = lockPathOf(m_filePath);
    fileLock.setStaleLockTime(0); // never stale by age alone in Qt's eyes
    milliseconds pause{2};
    QElapsedTimer waiting;
    waiting.start();
    bool toldOfWait = false;
    std::optional<LockFileHold::Identity> unheld; // the lock file seen held by no one, and since
    QElapsedTimer unheldFor;
    for (;;) {
        if (fileLock.tryLock(0))
            return LockState::Taken;
        if (fileLock.error() != QLockFile::LockFailedError) {
            *failure = QStringLiteral("no lock file can be made at %1").arg(lockPath);
            return LockState::Failed;
        }
        const std::optional<QString> running = runningHolder(fileLock);
        if (running) {
            const std::optional<LockFileHold::Identity> now = LockFileHold::unheld(lockPath);
            if (!now || now != unheld)
                unheldFor.start();
            unheld = now;
            if (unheld && unheldFor.elapsed() > staleLockAge.count() &&
                LockFileHold::removeUnheld(lockPath, *unheld)) {
                qWarning("Settings: removed the lock %s, which names %s but no program holds",
                         qPrintable(lockPath), qPrintable(*running));
                continue;
            }
            if (!unheld && !toldOfWait && waiting.elapsed() > longLockWait.count()) {
                toldOfWait = true;
                qWarning("Settings: %s has kept the lock %s for %lld s; saves wait until it lets go",
                         qPrintable(*running), qPrintable(lockPath),
                         static_cast<long long>(waiting.elapsed() / 1000));
            }
        } else {
            // An empty or garbage file, or a lock of another machine: gone once no save in
            // progress can hold it any more.
            const QFileInfo info(lockPath);
            const qint64 age =
                info.exists() ? std::abs(info.lastModified().msecsTo(QDateTime::currentDateTime()))
                              : 0;
            if (age > staleLockAge.count()) {
                if (!QFile::remove(lockPath) && QFileInfo::exists(lockPath)) {
                    *failure = QStringLiteral("the stale lock %1 cannot be removed").arg(lockPath);
                    return LockState::Failed;
                }
                qWarning("Settings: removed the lock %s, which no program released for %lld s",
                         qPrintable(lockPath), static_cast<long long>(age / 1000));
                continue;
            }
        }
        if (mustNotWait()) {
            *holder = running.value_or(QStringLiteral("a program that may still be saving"));
            return LockState::Held;
        }
        // Woken early when a caller may no longer wait. Not on the store's mutex, which readers
        // of values take.
        std::unique_lock lock(m_lockWaitMutex);
        m_lockWaitWake.wait_for(lock, pause, [this] { return mustNotWait(); });
        pause = std::min(pause * 2, milliseconds(50));
    }
}

// Under the file's lock: the pending changes beside the file, then the snapshot's, into the
// file as it is now.
bool UserDefaults::write(const Snapshot& snapshot)
{
    const QStringList pending = pendingFiles(m_filePath);
    if (snapshot.changes.empty() && pending.isEmpty())
        return true;

    // Another program sharing the file may have saved keys of its own since this store read
    // it: this store's changes go into the file as it is now, and nothing else of this store.
    StoredFile stored = readStoredFile(m_filePath);
    QVariantMap merged = snapshot.values;
    if (stored.state == StoredFile::State::Readable) {
        merged = std::move(stored.values);
    } else if (stored.state == StoredFile::State::Unreadable) {
        // Nothing in it can be merged: keep it aside and save everything this store holds.
        const auto aside = moveAside(m_filePath);
        if (!aside) {
            report(QStringLiteral("%1 cannot be read nor moved aside").arg(m_filePath));
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_setAsidePath = *aside;
        }
        qWarning("Settings file %s could not be read; moved to %s and saved anew",
                 qPrintable(m_filePath), qPrintable(*aside));
    }
    // The changes left while a lock was held are older than this store's own: they go first.
    QStringList merging;
    for (const QString& path : pending) {
        const auto changes = readPendingFile(path);
        if (!changes) {
            if (const auto aside = moveAside(path))
                qWarning("Settings: the pending changes %s could not be read; moved to %s",
                         qPrintable(path), qPrintable(*aside));
            continue;
        }
        for (const PendingChange& change : *changes) {
            Merge merge;
            {
                std::lock_guard lock(m_mutex);
                merge = mergeOf(change.key);
            }
            applyChange(merged, change.key, change.base, change.mine, merge);
        }
        merging << path;
    }
    for (const Change& change : snapshot.changes)
        applyChange(merged, change.key, change.base, change.mine, change.merge);

    QSaveFile file(m_filePath);
    if (!writeStoredFile(file, merged)) {
        report(file.errorString());
        return false;
    }
    for (const QString& path : std::as_const(merging))
        QFile::remove(path);
    std::lock_guard lock(m_mutex);
    m_lastFailure.clear();
    return true;
}

// While another program holds the lock and this store is not to wait: its changes go beside the
// file, for the next save of either program (or the next start) to merge.
bool UserDefaults::writePending(const Snapshot& snapshot, const QString& holder)
{
    std::vector<PendingChange> changes;
    for (const Change& change : snapshot.changes)
        changes.push_back({change.key, change.base, change.mine});
    const QString path = newPendingPath(m_filePath);
    QString failure;
    if (!writePendingFile(path, changes, &failure)) {
        report(failure);
        return false;
    }
    qWarning("Settings: %s is locked by %s; the changes wait in %s for the next save",
             qPrintable(m_filePath), qPrintable(holder), qPrintable(path));
    std::lock_guard lock(m_mutex);
    m_lastFailure.clear();
    return true;
}

// One message per cause: a folder that cannot be written says so once, not at every change.
void UserDefaults::report(const QString& failure)
{
    {
        std::lock_guard lock(m_mutex);
        if (failure == m_lastFailure)
            return;
        m_lastFailure = failure;
    }
    qWarning("Settings cannot be saved to %s (%s); the changes are kept and saved again with the "
             "next change and at quit",
             qPrintable(m_filePath), qPrintable(failure));
}

std::optional<QString> UserDefaults::text(const QString& key) const
{
    const QVariant v = value(key);
    switch (kindOfValue(v).value_or(Kind::Array)) {
    case Kind::String:
        return v.toString();
    case Kind::Integer:
        return QString::number(v.toLongLong());
    case Kind::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const QVariant v = value(key);
    const auto kind = kindOfValue(v);
    if (kind == Kind::Integer)
        return double(v.toLongLong());
    if (kind == Kind::Double)
        return v.toDouble();
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString& key, qint64 min, qint64 max) const
{
    const QVariant v = value(key);
    const auto kind = kindOfValue(v);
    std::optional<qint64> whole;
    if (kind == Kind::Integer) {
        whole = v.toLongLong();
    } else if (kind == Kind::Double) {
        const double d = v.toDouble();
        // 2^63 is the first double above the qint64 range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            whole = qint64(d);
    }
    if (whole && *whole >= min && *whole <= max)
        return whole;
    return std::nullopt;
}

std::optional<bool> UserDefaults::exactBool(const QString& key) const
{
    const QVariant v = value(key);
    const auto kind = kindOfValue(v);
    if (kind == Kind::Boolean)
        return v.toBool();
    if (auto n = number(key); n && (*n == 0 || *n == 1))
        return *n == 1;
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    switch (kindOfValue(v).value_or(Kind::Array)) {
    case Kind::Boolean:
        return v.toBool();
    case Kind::Integer:
        return v.toLongLong() != 0;
    case Kind::Double:
        return v.toDouble() != 0;
    case Kind::String: {
        const QString s = v.toString().trimmed().toLower();
        bool ok = false;
        const qlonglong n = s.toLongLong(&ok);
        return s == "yes" || s == "true" || (ok && n != 0);
    }
    default:
        return false;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOfValue(v) == Kind::Data)
        return v.toByteArray();
    return std::nullopt;
}

} // namespace vantrel
