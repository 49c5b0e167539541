#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace vantrel {

// The table of cached waveforms: slots keyed by path and window, evicted least recently used
// first once the keys reach their capacity or the envelopes held pass their byte budget (an
// envelope that several keys share counts once), with an index from file name to the path last
// inserted under that name. A lookup finds a waveform also under another written form of its path
// (PathVariants) or, at last, by file name in any folder, and copies what it finds to the asked
// key. The file-name stages serve a path whose file this machine does not have: an existing local
// file is never shown another folder's waveform of the same name.
//
// Thread-safe: one mutex guards the slots, the index and the use clock. It is never held while
// path variants are computed (that reads the file system) or while the orphan handler runs.
class WaveformCache {
public:
    // Called, outside the lock, with the file names that have just lost their last slot
    // (through eviction or removal).
    using OrphanHandler = std::function<void(const QStringList& fileNames)>;

    static constexpr std::size_t defaultByteBudget = std::size_t(256) << 20;

    explicit WaveformCache(int capacity, OrphanHandler onOrphaned = {},
                           std::size_t byteBudget = defaultByteBudget);

    // "path|start|end": the NFC path as given, each bound in the shortest form that reads back
    // to the same number, whole numbers with ".0"; an absent bound is 0.0.
    static QString key(const QString& path, std::optional<double> start, std::optional<double> end);
    // The text of a key before its first "|".
    static QString pathPart(const QString& key);

    WaveformCacheEntryPtr get(const QString& path, std::optional<double> start, std::optional<double> end);
    void insert(WaveformCacheEntryPtr entry, const QString& path, std::optional<double> start,
                std::optional<double> end);
    // Exact key, then the path's variants, then, unless the path names an existing local
    // regular file, the file-name index and at last any slot of the same file name (whatever its
    // window).
    WaveformCacheEntryPtr lookup(const QString& path, std::optional<double> start, std::optional<double> end);
    // Drops every slot whose path is a variant of one of the paths or has the file name of one,
    // and their index entries.
    void remove(const QStringList& paths);

    int capacity() const { return m_capacity; }
    std::size_t byteBudget() const { return m_byteBudget; }
    int keyCount() const;
    // Bytes of envelope values held, each entry counted once however many keys share it.
    std::size_t byteCount() const;
    bool hasFileName(const QString& fileName) const;
    std::optional<QString> indexedPath(const QString& fileName) const;
    QStringList keys() const;

    // Raised after every change of the slots or the index, so a view can keep what it drew
    // from the cache until the cache changes.
    std::uint64_t revision() const { return m_revision.load(std::memory_order_acquire); }

private:
    struct Slot {
        WaveformCacheEntryPtr entry;
        std::uint64_t usedAt = 0;
        QString fileName; // of the key's path part
        std::list<QString>::iterator useOrder;
    };

    // Callers hold m_mutex.
    void touchLocked(Slot& slot);
    void eraseLocked(const QString& key, QStringList& orphaned);
    void evictLocked(QString victim, QStringList& orphaned); // a copy: the key is erased
    void holdLocked(const WaveformCacheEntryPtr& entry);
    void releaseLocked(const WaveformCacheEntryPtr& entry);
    WaveformCacheEntryPtr getLocked(const QString& key);

    void reportOrphans(const QStringList& fileNames) const;

    const int m_capacity;
    const std::size_t m_byteBudget;
    const OrphanHandler m_onOrphaned;

    mutable std::mutex m_mutex;
    QHash<QString, Slot> m_slots;
    std::list<QString> m_useOrder; // keys, least recently used first
    QHash<QString, QString> m_fileIndex; // file name -> path of its latest windowless insert
    QHash<QString, QSet<QString>> m_keysByFileName;
    QHash<const WaveformCacheEntry*, int> m_entryKeys; // keys holding each entry
    std::size_t m_bytes = 0;
    std::uint64_t m_useClock = 0;
    std::atomic<std::uint64_t> m_revision{0};
};

} // namespace vantrel
