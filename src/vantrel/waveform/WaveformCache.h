#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace vantrel {

// The table of cached waveforms: slots keyed by path and window, evicted least recently used
// first, with an index from file name to the path last inserted under that name. A lookup finds
// a waveform also under another written form of its path (PathVariants) or, at last, by file
// name in any folder, and copies what it finds to the asked key.
//
// Thread-safe: one mutex guards the slots, the index and the use clock. It is never held while
// path variants are computed (that reads the file system) or while the orphan handler runs.
class WaveformCache {
public:
    // Called, outside the lock, with the file names that have just lost their last slot
    // (through eviction or removal).
    using OrphanHandler = std::function<void(const QStringList& fileNames)>;

    explicit WaveformCache(int capacity, OrphanHandler onOrphaned = {});

    // "path|start|end": the NFC path as given, each bound in the shortest form that reads back
    // to the same number, whole numbers with ".0"; an absent bound is 0.0.
    static QString key(const QString& path, std::optional<double> start, std::optional<double> end);
    // The text of a key before its first "|".
    static QString pathPart(const QString& key);

    WaveformCacheEntryPtr get(const QString& path, std::optional<double> start, std::optional<double> end);
    void insert(WaveformCacheEntryPtr entry, const QString& path, std::optional<double> start,
                std::optional<double> end);
    // Exact key, then the path's variants, then the file-name index, then any slot of the same
    // file name (whatever its window).
    WaveformCacheEntryPtr lookup(const QString& path, std::optional<double> start, std::optional<double> end);
    // Drops every slot whose path is a variant of one of the paths or has the file name of one,
    // and their index entries.
    void remove(const QStringList& paths);

    int capacity() const { return m_capacity; }
    int keyCount() const;
    bool hasFileName(const QString& fileName) const;
    std::optional<QString> indexedPath(const QString& fileName) const;
    QStringList keys() const;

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
    WaveformCacheEntryPtr getLocked(const QString& key);

    void reportOrphans(const QStringList& fileNames) const;

    const int m_capacity;
    const OrphanHandler m_onOrphaned;

    mutable std::mutex m_mutex;
    QHash<QString, Slot> m_slots;
    std::list<QString> m_useOrder; // keys, least recently used first
    QHash<QString, QString> m_fileIndex; // file name -> path of its latest windowless insert
    QHash<QString, QSet<QString>> m_keysByFileName;
    std::uint64_t m_useClock = 0;
};

} // namespace vantrel
