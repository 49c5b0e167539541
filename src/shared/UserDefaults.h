#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;

namespace vantrel {

// The program's persistent settings: a typed key-value store kept in one JSON file.
//
// Each value keeps its kind across restarts: boolean, integer, double, string, data, array and
// dictionary (arrays and dictionaries nest these kinds). Keys are kept verbatim, "/" and "."
// included.
//
// The values live in memory, so reading or writing one never waits for the file, on any thread.
// The changes of one event-loop turn are saved together by a worker thread of the store's own;
// synchronize(), which quit and destruction call, waits until every change is written.
//
// Several programs may share one file (two Vantrels on one machine). A save therefore puts only
// the keys this store changed since its last save (values set to something else, keys removed)
// into the file as it is on disk at that moment, and leaves every other key as the file holds
// it: read, merge, write a new file, rename, all under an advisory lock on "<file>.lock". A
// write of the value a key already holds is no change. A key given a merge (setMerge) holds
// items with an identity: the merge applies what this store added, changed or removed since its
// last save to the items on disk and keeps the others. The store keeps showing its own values:
// what another program writes is read at the next start.
//
// A lock held by a program still running on this machine (the lock file names its process,
// machine and program, and the program keeps a file lock on it) is never taken from it: the
// save waits on its own thread, saying so on standard error once it has waited longLockWait,
// the changes stay in memory meanwhile, and the lock goes the moment its holder ends. A lock
// file naming a running process that does not hold it (a kill left it, and another program has
// its process id since) is removed once it has stayed so for staleLockAge. A lock no program of
// this machine is known to hold (an empty or garbage file a kill left, one made on another
// machine) is removed once it is older than staleLockAge. synchronize() never waits for a
// lock another program holds: it leaves what the lock keeps out beside the file
// ("<file>.pending-<time>-<pid>-<n>", each key's value as last saved and now), and the next save of
// any store on the file merges those changes, older first, before its own, then removes them; a
// store that starts shows them at once and merges them with its first save.
//
// A file that cannot be read is renamed aside ("<file>.unreadable-<time>"), at load or when a
// save finds it so; it is never overwritten. At load the store then starts empty; a save then
// writes everything the store holds. A folder or file that cannot be written is reported once
// (again only for another cause); the changes stay pending and are tried again with the next
// change and at quit. Thread-safe.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    enum class Kind { Boolean, Integer, Double, String, Data, Array, Dictionary };

    static constexpr std::chrono::milliseconds staleLockAge{2000};
    // A save that has waited this long for another program's lock says so, once.
    static constexpr std::chrono::milliseconds longLockWait{5000};

    // How a save combines a changed key with the file: `base` is the value this store last loaded
    // or saved, `mine` its value now, `disk` the file's value now; an invalid QVariant stands for
    // an absent key, and a returned one removes the key. Runs on the save thread: a plain
    // function of its arguments.
    using Merge =
        std::function<QVariant(const QVariant& base, const QVariant& mine, const QVariant& disk)>;

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The process's own store, over standardFilePath(). Created on first use.
    static UserDefaults& standard();
    // $VANTREL_DEFAULTS_FILE when set, else "defaults.json" in a configuration folder named
    // after the application (~/.config/Vantrel/defaults.json). A file an earlier version left
    // in ~/.config/<organization>/<application>/ is moved there first.
    static QString standardFilePath();
    // Replaces the process's store (tests, and programs that choose their own file).
    static void setStandardFile(const QString& filePath);

    QString filePath() const { return m_filePath; }
    // Where an unreadable file was moved at load, empty when none was.
    QString setAsidePath() const;

    bool contains(const QString& key) const;
    std::optional<Kind> kindOf(const QString& key) const;
    QVariant value(const QString& key) const; // invalid QVariant when absent
    QStringList keys() const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setArray(const QString& key, const QVariantList& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    // Stores a value of one of the seven kinds; returns false (and stores nothing) otherwise.
    bool setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // The merge of the key, or of every key that begins with `prefix`.
    void setMerge(const QString& key, Merge merge);
    void setPrefixMerge(const QString& prefix, Merge merge);

    // Readers. Each gives no value when the key is absent or its value does not qualify.
    // A text: a stored text, or a stored number as its decimal text.
    std::optional<QString> text(const QString& key) const;
    // A number: a stored integer or double.
    std::optional<double> number(const QString& key) const;
    // An integer from min to max: a stored integer, or a double holding a whole number, in range.
    std::optional<qint64> integer(const QString& key, qint64 min, qint64 max) const;
    // Converts exactly to a boolean: a stored boolean, or the number 0 or 1.
    std::optional<bool> exactBool(const QString& key) const;
    // The lenient boolean reading: absent is false; numbers are true when not zero; the texts
    // "yes", "true" (any case) and non-zero integers are true.
    bool boolValue(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Saves the changes now and waits until they are in the file, or, while another program
    // holds its lock, in a pending file beside it (it never waits for that program). Returns
    // false when neither could be written; the changes then stay in memory. For quit and tests:
    // it waits on the calling thread for the write.
    bool synchronize();

    static std::optional<Kind> kindOfValue(const QVariant& value);

private:
    struct Change;
    struct Snapshot;
    void load();
    void store(const QString& key, QVariant value);
    void scheduleSave();
    quint64 requestSave(); // m_mutex held
    void runSaves();
    bool save(quint64* asked);
    Snapshot takeSnapshot(quint64* asked);
    void settle(const Snapshot& snapshot, bool saved);
    bool write(const Snapshot& snapshot);
    bool writePending(const Snapshot& snapshot, const QString& holder);
    enum class LockState { Taken, Held, Failed };
    // Held: a program that may be running holds the lock and this store is not to wait.
    LockState lockFile(QLockFile& lock, QString* failure, QString* holder);
    bool mustNotWait() const;
    void wakeLockWait();
    Merge mergeOf(const QString& key) const; // m_mutex held
    // Shows the key as the file will hold it once the pending changes found at load are merged
    // (again once the key is given a merge). m_mutex held.
    void foldPending(const QString& key);
    void report(const QString& failure);

    const QString m_filePath;
    mutable std::mutex m_mutex;
    std::condition_variable m_saveAsked;
    std::condition_variable m_saveDone;
    QVariantMap m_values;
    QVariantMap m_saved;     // as last loaded or saved: what this store's changes are against
    QSet<QString> m_changed; // keys set or removed since the last save
    std::vector<Change> m_loadedPending; // the pending changes found at load, oldest first
    QVariantMap m_loadedDisk;            // the file's value of each of their keys (invalid: absent)
    QHash<QString, Merge> m_merges;
    std::vector<std::pair<QString, Merge>> m_prefixMerges;
    QString m_setAsidePath;
    QString m_lastFailure; // reported; cleared by a save that succeeds
    bool m_saveScheduled = false;
    bool m_writable = true;
    bool m_stopping = false;
    bool m_mergePending = false; // pending files were found at load: the first save merges them
    std::atomic<int> m_synchronizing{0}; // calls of synchronize() waiting: no save waits for a lock
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_lockWaitMutex; // the save thread's wait for another program's lock
    std::condition_variable m_lockWaitWake;
    quint64 m_savesAsked = 0;
    quint64 m_savesDone = 0;
    bool m_lastSaveOk = true;
    std::thread m_saver;
};

} // namespace vantrel
