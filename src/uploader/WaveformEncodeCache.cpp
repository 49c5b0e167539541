/*
 * Keeps encoded waveforms by canonical path, so that a file whose fingerprint still matches need
 * not be decoded again. Lookup and store stamp entries from one rising counter, and store drops
 * those with the lowest stamps once the map outgrows its limit. The map and the counter are
 * touched only under the mutex.
 */
#include "WaveformEncodeCache.h"

#include "waveform/PathVariants.h"

#include <algorithm>
#include <vector>

namespace uploader {

WaveformEncodeCache& WaveformEncodeCache::shared()
{
    static WaveformEncodeCache cache;
    return cache;
}

std::optional<EncodedWaveform> WaveformEncodeCache::lookup(const QString& path,
                                                           const QString& fingerprint)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(vantrel::canonicalText(path));
    if (found == m_entries.end() || found->fingerprint != fingerprint)
        return std::nullopt;
    found->usedAt = ++m_uses;
    return found->waveform;
}

void WaveformEncodeCache::store(const QString& path, const QString& fingerprint,
                                const EncodedWaveform& waveform)
{
    const QString key = vantrel::canonicalText(path);
    std::lock_guard lock(m_mutex);
    m_entries.insert(key, Entry{fingerprint, waveform, ++m_uses});
    if (m_entries.size() <= maxEntries)
        return;
    std::vector<std::pair<std::uint64_t, QString>> byUse;
    byUse.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        byUse.emplace_back(it->usedAt, it.key());
    // At least 1 here, because a map within maxEntries returned above, so begin() + excess - 1 is
    // a valid position. nth_element moves the excess lowest stamps to the front without sorting
    // the rest: 81 entries give an excess of 1. The entry just stored carries the highest stamp
    // and stays.
    const auto excess = std::ptrdiff_t(m_entries.size() - maxEntries);
    std::nth_element(byUse.begin(), byUse.begin() + excess - 1, byUse.end());
    for (auto it = byUse.begin(); it != byUse.begin() + excess; ++it)
        m_entries.remove(it->second);
}

void WaveformEncodeCache::remove(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList keys;
    for (const QString& path : paths)
        keys.append(vantrel::canonicalText(path));
    std::lock_guard lock(m_mutex);
    for (const QString& key : keys)
        m_entries.remove(key);
}

int WaveformEncodeCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

} // namespace uploader
