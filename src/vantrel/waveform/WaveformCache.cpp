/*
 * Keeps waveform entries in a table bounded by key count and envelope bytes. The slots, the use
 * order, the keys per file name and the key count per entry describe the same contents, so they
 * change together under the mutex, through the helpers ending in Locked. insert evicts from the
 * front of the use order; lookup tries ever looser matches and inserts what it finds under the
 * asked key. File names that lose their last slot are gathered under the lock and reported after
 * it is released.
 */
#include "WaveformCache.h"

#include "waveform/PathVariants.h"

#include "shared/KeyNumber.h"

#include <algorithm>

namespace vantrel {

namespace {

std::size_t envelopeBytes(const WaveformCacheEntry& entry)
{
    // Only the level values count towards the budget, not keys or bookkeeping.
    return (entry.left.size() + entry.right.size()) * sizeof(float);
}

} // namespace

// The capacity is at least 1: with 0, the eviction loop in insert would take the front of an empty
// list.
WaveformCache::WaveformCache(int capacity, OrphanHandler onOrphaned, std::size_t byteBudget)
    : m_capacity(std::max(1, capacity))
    , m_byteBudget(byteBudget)
    , m_onOrphaned(std::move(onOrphaned))
{
}

void WaveformCache::holdLocked(const WaveformCacheEntryPtr& entry)
{
    // A new map value starts at 0, so only the first key of an entry adds its bytes.
    if (++m_entryKeys[entry.get()] == 1)
        m_bytes += envelopeBytes(*entry);
}

// The counterpart of holdLocked: the bytes go when the last key lets go. The envelope must still
// have the size it was counted with, or m_bytes drifts.
void WaveformCache::releaseLocked(const WaveformCacheEntryPtr& entry)
{
    const auto it = m_entryKeys.find(entry.get());
    if (it == m_entryKeys.end() || --it.value() > 0)
        return;
    m_entryKeys.erase(it);
    m_bytes -= envelopeBytes(*entry);
}

// An absent bound and an explicit 0 give the same key, so both requests share a slot.
QString WaveformCache::key(const QString& path, std::optional<double> start, std::optional<double> end)
{
    return canonicalText(path) + QLatin1Char('|') + keyNumber(start.value_or(0)) + QLatin1Char('|')
        + keyNumber(end.value_or(0));
}

QString WaveformCache::pathPart(const QString& key)
{
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.left(bar);
}

void WaveformCache::touchLocked(Slot& slot)
{
    slot.usedAt = ++m_useClock;
    // splice moves the node without invalidating iterators, so slot.useOrder stays good. The list
    // order and usedAt must keep agreeing.
    m_useOrder.splice(m_useOrder.end(), m_useOrder, slot.useOrder);
}

WaveformCacheEntryPtr WaveformCache::getLocked(const QString& key)
{
    // A hit counts as a use and reorders the list, so even a read needs the lock.
    const auto it = m_slots.find(key);
    if (it == m_slots.end())
        return nullptr;
    touchLocked(it.value());
    return it->entry;
}

void WaveformCache::eraseLocked(const QString& key, QStringList& orphaned)
{
    const auto it = m_slots.find(key);
    if (it == m_slots.end())
        return;
    // This destroys the list's own copy of the key, which is still needed below; key must
    // therefore not refer to that node.
    m_useOrder.erase(it->useOrder);
    releaseLocked(it->entry);
    // Copied because erasing the slot destroys it.
    const QString fileName = it->fileName;
    m_slots.erase(it);
    // Slots with an empty file name were never entered here, so they leave no orphan.
    const auto names = m_keysByFileName.find(fileName);
    if (names == m_keysByFileName.end())
        return;
    names->remove(key);
    if (names->isEmpty()) {
        m_keysByFileName.erase(names);
        orphaned.append(fileName);
    }
}

// Drops the least recently used slot victim, and the file-name index entry when it points to
// the victim's path.
void WaveformCache::evictLocked(QString victim, QStringList& orphaned)
{
    const QString victimPath = pathPart(victim);
    // The victim must have a slot; the result of the search is not tested.
    const QString victimName = m_slots.constFind(victim)->fileName;
    const auto indexed = m_fileIndex.constFind(victimName);
    if (indexed != m_fileIndex.constEnd() && *indexed == victimPath)
        m_fileIndex.remove(victimName);
    eraseLocked(victim, orphaned);
}

void WaveformCache::reportOrphans(const QStringList& fileNames) const
{
    if (fileNames.isEmpty() || !m_onOrphaned)
        return;
    // A name may have gained a slot again since it was noted. With a capacity of 1, inserting
    // /b/show.wav evicts /a/show.wav and notes show.wav, which the new slot then holds, so nothing
    // is reported.
    QStringList stillOrphaned;
    {
        std::lock_guard lock(m_mutex);
        for (const QString& name : fileNames)
            if (!m_keysByFileName.contains(name) && !stillOrphaned.contains(name))
                stillOrphaned.append(name);
    }
    // Runs with the mutex released, so the handler can call the cache without deadlock.
    if (!stillOrphaned.isEmpty())
        m_onOrphaned(stillOrphaned);
}

WaveformCacheEntryPtr WaveformCache::get(const QString& path, std::optional<double> start, std::optional<double> end)
{
    const QString k = key(path, start, end);
    std::lock_guard lock(m_mutex);
    return getLocked(k);
}

void WaveformCache::insert(WaveformCacheEntryPtr entry, const QString& path, std::optional<double> start,
                           std::optional<double> end)
{
    if (!entry)
        return;
    const QString k = key(path, start, end);
    const QString slotFileName = waveformFileName(pathPart(k));
    const QString indexFileName = waveformFileName(path);
    const bool windowless = !start && !end;

    QStringList orphaned;
    {
        std::lock_guard lock(m_mutex);
        ++m_useClock;
        auto it = m_slots.find(k);
        if (it != m_slots.end()) {
            // Held before the old entry is released: when both are the same entry, its count goes
            // 1, 2, 1 and m_bytes does not move.
            holdLocked(entry);
            releaseLocked(it->entry);
            it->entry = std::move(entry);
            it->usedAt = m_useClock;
            m_useOrder.splice(m_useOrder.end(), m_useOrder, it->useOrder);
        } else {
            // Room is made before the new key joins the use order, so it cannot be its own victim
            // and the table does not pass its capacity.
            while (m_slots.size() >= m_capacity)
                evictLocked(m_useOrder.front(), orphaned);
            holdLocked(entry);
            Slot slot;
            slot.entry = std::move(entry);
            slot.usedAt = m_useClock;
            slot.fileName = slotFileName;
            slot.useOrder = m_useOrder.insert(m_useOrder.end(), k);
            m_slots.insert(k, std::move(slot));
            if (!slotFileName.isEmpty())
                m_keysByFileName[slotFileName].insert(k);
        }
        // The new envelope may take the budget of older ones; it stays even when it alone is
        // larger than the budget.
        while (m_bytes > m_byteBudget && m_useOrder.front() != k)
            evictLocked(m_useOrder.front(), orphaned);
        // A request for a window leaves the index alone; only an insert with both bounds absent
        // sets it.
        if (!indexFileName.isEmpty() && windowless)
            m_fileIndex.insert(indexFileName, canonicalText(path));
        // Copies made by lookup pass here too, so a lookup can raise the revision; a hit in get
        // does not, though it changes the use order.
        m_revision.fetch_add(1, std::memory_order_release);
    }
    reportOrphans(orphaned);
}

WaveformCacheEntryPtr WaveformCache::lookup(const QString& path, std::optional<double> start,
                                            std::optional<double> end)
{
    if (auto exact = get(path, start, end))
        return exact;

    for (const QString& variant : waveformPathVariants(path)) {
        const QString variantKey = key(variant, start, end);
        WaveformCacheEntryPtr found;
        {
            std::lock_guard lock(m_mutex);
            found = getLocked(variantKey);
        }
        if (found) {
            // The next lookup of this path is then an exact hit. The entry is shared, so the copy
            // costs a key but no envelope bytes.
            insert(found, path, start, end);
            return found;
        }
    }

    // Same-named files in other folders stand in only for a file this machine lacks (an
    // upload's path, a moved show); a local file gets its own waveform, decoded from it.
    const QString fileName = waveformFileName(path);
    if (fileName.isEmpty() || isLocalRegularFile(path))
        return nullptr;

    std::optional<QString> indexed = indexedPath(fileName);
    // The index and the slot are read under separate locks, and the window must match here; a miss
    // goes on to the search by file name.
    if (indexed) {
        if (auto found = get(*indexed, start, end)) {
            insert(found, path, start, end);
            return found;
        }
    }

    // Any slot of the same file name, whatever its folder or window; the most recently used
    // one when there are several.
    WaveformCacheEntryPtr found;
    {
        std::lock_guard lock(m_mutex);
        const auto names = m_keysByFileName.constFind(fileName);
        if (names == m_keysByFileName.constEnd())
            return nullptr;
        QString best;
        std::uint64_t bestUse = 0;
        for (const QString& candidate : *names) {
            // Each touch or insert advances the clock, so no two slots tie.
            const std::uint64_t used = m_slots.value(candidate).usedAt;
            if (best.isEmpty() || used > bestUse) {
                best = candidate;
                bestUse = used;
            }
        }
        found = getLocked(best);
    }
    // Stored under the asked window, even when the slot found had another one.
    if (found)
        insert(found, path, start, end);
    return found;
}

void WaveformCache::remove(const QStringList& paths)
{
    QSet<QString> variants;
    QSet<QString> fileNames;
    for (const QString& path : paths) {
        for (const QString& variant : waveformPathVariants(path))
            variants.insert(variant);
        // An empty name is left out, as it would match every slot without a file name.
        const QString name = waveformFileName(path);
        if (!name.isEmpty())
            fileNames.insert(name);
    }

    QStringList orphaned;
    {
        std::lock_guard lock(m_mutex);
        // Gathered first, because erasing during the walk would invalidate its iterator.
        QStringList doomed;
        for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
            if (variants.contains(pathPart(it.key())) || fileNames.contains(it->fileName))
                doomed.append(it.key());
        for (const QString& k : doomed)
            eraseLocked(k, orphaned);
        for (const QString& name : fileNames)
            m_fileIndex.remove(name);
        // Raised even when no slot matched.
        m_revision.fetch_add(1, std::memory_order_release);
    }
    reportOrphans(orphaned);
}

int WaveformCache::keyCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts keys, not waveforms: one entry under three keys counts three times.
    return int(m_slots.size());
}

std::size_t WaveformCache::byteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

bool WaveformCache::hasFileName(const QString& fileName) const
{
    std::lock_guard lock(m_mutex);
    return m_keysByFileName.contains(fileName);
}

std::optional<QString> WaveformCache::indexedPath(const QString& fileName) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_fileIndex.constFind(fileName);
    if (it == m_fileIndex.constEnd())
        return std::nullopt;
    // The copy is made under the lock, so it outlives later changes of the index.
    return *it;
}

QStringList WaveformCache::keys() const
{
    std::lock_guard lock(m_mutex);
    // A snapshot, least recently used first; taking it does not count as a use.
    return QStringList(m_useOrder.begin(), m_useOrder.end());
}

} // namespace vantrel
