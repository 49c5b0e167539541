/*
 * Joins the waveform cache, the needed list and the fingerprint map, so that a change to one is
 * carried to the others. Waveforms come in by two paths: a local decode, run by the caller or by
 * the preload pool, and an upload, which also records fingerprints and posts a notification. A
 * decode that finds no file puts the path on the needed list; an upload takes it off again. The
 * tables are updated one after another, not as one step, so the order of the calls matters.
 */
#include "WaveformStore.h"

#include "waveform/PathVariants.h"
#include "waveform/WaveformDecoder.h"
#include "waveform/WaveformLoadError.h"

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QSet>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

QStringList trimmedNonBlank(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

// Gives each file name once, in order of first appearance: three paths that end in the same name
// yield one entry. Paths without a file name are dropped.
QStringList fileNamesOf(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) {
        const QString name = waveformFileName(path);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Preloads give way to everything else. Qt's thread priorities do not reach Linux's normal
// scheduling class, so the preload threads lower their own nice value once.
void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    // The flag is per thread because on Linux setpriority with a thread id changes that thread
    // alone. A thread the pool starts later has its own flag and lowers itself on its first task.
    thread_local bool lowered = false;
    if (!lowered) {
        setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
        lowered = true;
    }
#endif
}

} // namespace

// The order of the members in the header matters here: m_needed takes the clock bound before it,
// and the cache's eviction callback writes to m_fingerprints, which is declared earlier and so
// outlives the cache. A clock or notification centre passed in is held by reference and must
// outlive the store.
WaveformStore::WaveformStore(WaveformStoreOptions options)
    : m_clock(options.clock ? *options.clock : Clock::system())
    , m_notifications(options.notifications ? *options.notifications
                                            : NotificationCenter::defaultCenter())
    , m_needed(m_clock)
    , m_cache(
          options.capacity, [this](const QStringList& names) { m_fingerprints.remove(names); },
          options.byteBudget)
    , m_mainContext(std::make_unique<QObject>())
{
    // The store may be created on any thread, and the context object starts out belonging to that
    // one. Without an application object it stays there.
    if (auto* app = QCoreApplication::instance())
        m_mainContext->moveToThread(app->thread());
    m_preloadPool.setObjectName(QStringLiteral("waveform.preload"));
    m_preloadPool.setMaxThreadCount(std::max(1, options.preloadThreads));
    m_preloadPool.setThreadPriority(QThread::LowPriority);
}

WaveformStore::~WaveformStore()
{
    // Queued preloads are dropped and running ones waited for, since each task holds a bare
    // pointer to this store. Dropped tasks do not add to the finished count.
    m_preloadPool.clear();
    m_preloadPool.waitForDone();
}

WaveformStore& WaveformStore::shared()
{
    // Lives until the process ends, like the background decodes that use it.
    static auto* store = new WaveformStore();
    return *store;
}

WaveformCacheEntryPtr WaveformStore::waveformCacheGet(const QString& path, std::optional<double> start,
                                                      std::optional<double> end)
{
    return m_cache.get(path, start, end);
}

void WaveformStore::waveformCacheInsert(WaveformCacheEntry entry, const QString& path,
                                        std::optional<double> start, std::optional<double> end)
{
    m_cache.insert(std::make_shared<const WaveformCacheEntry>(std::move(entry)), path, start, end);
}

WaveformCacheEntryPtr WaveformStore::waveformLookup(const QString& path, std::optional<double> start,
                                                    std::optional<double> end)
{
    return m_cache.lookup(path, start, end);
}

void WaveformStore::removeCachedWaveforms(const QStringList& paths)
{
    m_cache.remove(paths);
}

void WaveformStore::noteNeededWaveform(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || waveformLookup(trimmed))
        return;
    m_needed.note(canonicalText(trimmed));
}

QStringList WaveformStore::noteUncachedWaveforms(const QStringList& paths)
{
    QStringList uncached;
    QStringList canonical;
    for (const QString& path : trimmedNonBlank(paths)) {
        if (waveformLookup(path))
            continue;
        uncached.append(path);
        canonical.append(canonicalText(path));
    }
    m_needed.note(canonical);
    return uncached;
}

// Without a lookup, a path cached in the meantime would go back on the needed list, so the caller
// must know that the cache has not changed.
void WaveformStore::noteNeededAgain(const QStringList& uncached)
{
    QStringList canonical;
    for (const QString& path : trimmedNonBlank(uncached))
        canonical.append(canonicalText(path));
    m_needed.note(canonical);
}

QStringList WaveformStore::neededWaveformPaths()
{
    return m_needed.paths();
}

// Clears by every written form of each path and also by bare file name, so an entry noted under
// another folder can still match.
void WaveformStore::clearNeededWaveforms(const QStringList& paths)
{
    QSet<QString> variants;
    for (const QString& path : paths)
        for (const QString& variant : waveformPathVariants(path))
            variants.insert(variant);
    const QStringList names = fileNamesOf(paths);
    m_needed.clear(variants, QSet<QString>(names.begin(), names.end()));
}

void WaveformStore::recordWaveformFingerprints(const QStringList& paths, const std::optional<QString>& fingerprint)
{
    const QString trimmed = fingerprint.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return;
    const QStringList names = fileNamesOf(paths);
    m_fingerprints.record(names, trimmed);
    // Checked after recording: an eviction that races with this call then either sees the
    // fingerprint and removes it, or has already happened and is seen here.
    QStringList uncached;
    for (const QString& name : names)
        if (!m_cache.hasFileName(name))
            uncached.append(name);
    m_fingerprints.remove(uncached);
}

void WaveformStore::removeWaveformFingerprints(const QStringList& paths)
{
    m_fingerprints.remove(fileNamesOf(paths));
}

QHash<QString, QString> WaveformStore::waveformFingerprints() const
{
    return m_fingerprints.snapshot();
}

void WaveformStore::storeUploadedWaveforms(const std::vector<UploadedWaveform>& waveforms)
{
    if (waveforms.empty())
        return;
    QStringList stored;
    for (const UploadedWaveform& waveform : waveforms) {
        // One immutable entry is shared by all paths of the upload, so further paths add keys but
        // no copies of the envelope.
        auto entry = std::make_shared<const WaveformCacheEntry>(WaveformCacheEntry{
            waveform.left, waveform.right, waveform.stereo, waveform.duration, waveform.leftPeak,
            waveform.rightPeak});
        for (const QString& path : waveform.paths) {
            m_cache.insert(entry, path, std::nullopt, std::nullopt);
            stored.append(path);
        }
        // Must follow the inserts: recording drops the fingerprint of a name that has no cached
        // waveform. Clearing the needed list comes last too, as a view that looked the file up
        // before the insert would miss and note it again.
        recordWaveformFingerprints(waveform.paths, waveform.fingerprint);
        clearNeededWaveforms(waveform.paths);
    }
    post({{QString::fromLatin1(kPathsKey), stored}});
}

void WaveformStore::removeUploadedWaveforms(const QStringList& paths)
{
    const QStringList trimmed = trimmedNonBlank(paths);
    if (trimmed.isEmpty())
        return;
    removeCachedWaveforms(trimmed);
    // Drops the fingerprints by file name, whether or not the cache still holds that name under
    // another path.
    removeWaveformFingerprints(trimmed);
    clearNeededWaveforms(trimmed);
    post({{QString::fromLatin1(kPathsKey), trimmed}, {QString::fromLatin1(kRemovedKey), true}});
}

void WaveformStore::post(const QVariantMap& userInfo)
{
    // The closure takes the centre's address and a copy of the user info, not the store itself.
    NotificationCenter* center = &m_notifications;
    runOnMain(m_mainContext.get(), [center, userInfo] {
        center->post(QString::fromLatin1(kRemoteWaveformStored), userInfo);
    });
}

WaveformCacheEntryPtr WaveformStore::loadWaveform(const QString& path, std::optional<double> start,
                                                  std::optional<double> end)
{
    // No lock or reservation covers the decode below, so two threads that miss the same path
    // together both decode it.
    if (auto cached = waveformLookup(path, start, end))
        return cached;
    WaveformCacheEntryPtr entry;
    try {
        entry = std::make_shared<const WaveformCacheEntry>(decodeAudioWaveform(path, start, end));
    } catch (const WaveformLoadError& error) {
        // Only a missing file is asked for; the other kinds mean that something exists at the
        // path. The caller gets the error in either case.
        if (error.kind == WaveformLoadError::Kind::missingFile)
            noteNeededWaveform(path);
        throw;
    }
    m_cache.insert(entry, path, start, end);
    return entry;
}

void WaveformStore::preloadWaveforms(const QStringList& paths)
{
    for (const QString& path : trimmedNonBlank(paths)) {
        if (waveformLookup(path))
            continue;
        // Counted before the task starts, so the finished count cannot overtake the queued one.
        ++m_queuedPreloads;
        m_preloadPool.start([this, path] { preloadWaveformOperation(path); });
    }
}

void WaveformStore::preloadWaveformOperation(const QString& path)
{
    lowerCurrentThreadPriority();
    if (!waveformLookup(path)) { // else an earlier decode or an upload got there first
        // No exception may leave a pool task, and the count below must be reached after a failure
        // too, or the two counters would not meet once the pool is idle.
        try {
            loadWaveform(path);
        } catch (const WaveformLoadError& error) {
            if (error.kind == WaveformLoadError::Kind::missingFile)
                noteNeededWaveform(path);
        } catch (...) {
            // Nobody waits for a preload: whatever else went wrong, the view's own load reports
            // it.
        }
    }
    ++m_finishedPreloads;
}

// Blank paths are skipped, so an empty or all-blank list counts as cached.
bool WaveformStore::allWaveformsCached(const QStringList& paths)
{
    for (const QString& path : trimmedNonBlank(paths))
        if (!waveformLookup(path))
            return false;
    return true;
}

// Must not be called from a preload task, which would wait for itself.
void WaveformStore::waitForPreloads()
{
    m_preloadPool.waitForDone();
}

} // namespace vantrel
