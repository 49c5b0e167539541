#pragma once

#include "waveform/NeededWaveforms.h"
#include "waveform/UploadedWaveform.h"
#include "waveform/WaveformCache.h"
#include "waveform/WaveformCacheEntry.h"
#include "waveform/WaveformFingerprints.h"
#include "waveform/WaveformPreloader.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace vantrel {

class Clock;
class NotificationCenter;

struct WaveformStoreOptions {
    // Keys held at most. Every written form of a path takes a key (an upload usually brings
    // three per file); the keys of one file share one entry in memory.
    int capacity = 8192;
    const Clock* clock = nullptr;              // Clock::system() when null
    NotificationCenter* notifications = nullptr; // NotificationCenter::defaultCenter() when null
    int preloadThreads = 4;
    // Bytes of envelope values held at most; beyond them the least recently used go first.
    std::size_t byteBudget = WaveformCache::defaultByteBudget;
};

// The process's waveform store: the cache of waveform envelopes (WaveformCache), the list of
// files needed from the uploader (NeededWaveforms) and the fingerprints of uploaded files
// (WaveformFingerprints), fed by local decoding in the background ("waveform.preload" pool: at
// most 4 decodes at once, at low priority) and by uploads.
//
// Every operation is thread-safe and may be called from any thread. Each table has its own
// lock; no two are held together, and none is held while decoding, resolving paths or posting.
// Paths and file names are compared and keyed in Unicode NFC; a local file is opened by the
// path as given.
//
// Uploads and removals post kRemoteWaveformStored on the main thread, after the store holds
// the change, with user info "paths" (QStringList) and, for removals, "removed" (true).
//
// One shared instance lives for the whole process (shared()); tests make their own. A store
// of its own waits for its background decodes when destroyed.
class WaveformStore final : public WaveformPreloader {
public:
    static constexpr const char* kRemoteWaveformStored = "vantrel.remoteWaveformStored";
    static constexpr const char* kPathsKey = "paths";
    static constexpr const char* kRemovedKey = "removed";

    explicit WaveformStore(WaveformStoreOptions options = {});
    ~WaveformStore() override;
    WaveformStore(const WaveformStore&) = delete;
    WaveformStore& operator=(const WaveformStore&) = delete;

    static WaveformStore& shared();

    // The centre kRemoteWaveformStored is posted to; views that draw from this store observe it.
    NotificationCenter& notifications() const { return m_notifications; }

    // Cache.
    WaveformCacheEntryPtr waveformCacheGet(const QString& path, std::optional<double> start = std::nullopt,
                                           std::optional<double> end = std::nullopt);
    void waveformCacheInsert(WaveformCacheEntry entry, const QString& path,
                             std::optional<double> start = std::nullopt, std::optional<double> end = std::nullopt);
    WaveformCacheEntryPtr waveformLookup(const QString& path, std::optional<double> start = std::nullopt,
                                         std::optional<double> end = std::nullopt);
    void removeCachedWaveforms(const QStringList& paths);
    // Changes whenever a waveform is cached or removed (WaveformCache::revision).
    std::uint64_t cacheRevision() const { return m_cache.revision(); }

    // Needed list.
    void noteNeededWaveform(const QString& path);
    // The trimmed, non-blank paths of the list that have no cached waveform, in order, each
    // noted as needed now (one lookup per path, one update of the list). Empty when all are
    // cached. A view that waits for its files calls it once per pass.
    QStringList noteUncachedWaveforms(const QStringList& paths);
    // Notes again, as needed now, paths that noteUncachedWaveforms returned, without looking
    // them up (a lookup reads the file system): for a waiting view's pass over a cache that did
    // not change since its last lookup (cacheRevision).
    void noteNeededAgain(const QStringList& uncached);
    QStringList neededWaveformPaths();
    void clearNeededWaveforms(const QStringList& paths);

    // Fingerprints. A fingerprint is kept only while its file name has a cached waveform: when
    // a name's last key is evicted or removed its fingerprint goes too, so that the uploader
    // never believes a waveform is held that is gone.
    void recordWaveformFingerprints(const QStringList& paths, const std::optional<QString>& fingerprint);
    void removeWaveformFingerprints(const QStringList& paths);
    QHash<QString, QString> waveformFingerprints() const; // file name -> fingerprint, a copy

    // Uploads.
    void storeUploadedWaveforms(const std::vector<UploadedWaveform>& waveforms);
    void removeUploadedWaveforms(const QStringList& paths);

    // Local files. loadWaveform decodes on the calling thread and throws WaveformLoadError; a
    // missing file goes on the needed list.
    WaveformCacheEntryPtr loadWaveform(const QString& path, std::optional<double> start = std::nullopt,
                                       std::optional<double> end = std::nullopt);
    void preloadWaveforms(const QStringList& paths) override;
    bool allWaveformsCached(const QStringList& paths);

    // For tests and diagnostics.
    const WaveformCache& cache() const { return m_cache; }
    std::uint64_t queuedPreloadCount() const { return m_queuedPreloads.load(); }
    // Preloads that have run to their end, decoded or not; equal to the queued count once the
    // pool is idle.
    std::uint64_t finishedPreloadCount() const { return m_finishedPreloads.load(); }
    void waitForPreloads();

private:
    void preloadWaveformOperation(const QString& path);
    void post(const QVariantMap& userInfo);

    const Clock& m_clock;
    NotificationCenter& m_notifications;
    WaveformFingerprints m_fingerprints;
    NeededWaveforms m_needed;
    WaveformCache m_cache;
    std::unique_ptr<QObject> m_mainContext; // lives on the main thread; posts go through it
    std::atomic<std::uint64_t> m_queuedPreloads{0};
    std::atomic<std::uint64_t> m_finishedPreloads{0};
    QThreadPool m_preloadPool;
};

} // namespace vantrel
