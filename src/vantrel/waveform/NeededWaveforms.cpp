/*
 * Keeps a bounded list of paths, each with the time it was last noted. Noting and listing both
 * drop stale entries first, under the same lock, so no timer is needed. Noting then trims the list
 * to its maximum, oldest entries first.
 */
#include "NeededWaveforms.h"

#include "waveform/PathVariants.h"

#include <algorithm>
#include <vector>

namespace vantrel {
namespace {

// Orders texts by their Unicode scalar values (UTF-16 code-unit order differs above U+D7FF).
bool scalarLess(const QString& a, const QString& b)
{
    // U+1F600 sorts after U+FFFD here, although its first UTF-16 unit, 0xD83D, is the smaller one.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

NeededWaveforms::NeededWaveforms(const Clock& clock)
    : m_clock(clock)
{
}

// The caller holds m_mutex. An entry exactly staleAfter old is still kept.
void NeededWaveforms::dropStaleLocked(Clock::TimePoint now)
{
    m_notes.removeIf([&](const auto& item) { return now - item.value().at > staleAfter; });
}

void NeededWaveforms::note(const QString& path)
{
    note(QStringList{path});
}

void NeededWaveforms::note(const QStringList& paths)
{
    const Clock::TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    dropStaleLocked(now);
    for (const QString& path : paths) {
        // Inserting a listed path replaces its note, which renews both its time and its order.
        if (!path.isEmpty())
            m_notes.insert(path, Note{now, m_nextOrder++});
    }
    dropOldestLocked();
}

void NeededWaveforms::dropOldestLocked()
{
    if (m_notes.size() <= maximumCount)
        return;
    std::vector<std::pair<Note, QString>> byAge;
    byAge.reserve(m_notes.size());
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it)
        byAge.emplace_back(it.value(), it.key());
    // At least 1 after the early return, so begin() + excess - 1 is a valid position; 203 notes
    // give 3.
    const qsizetype excess = m_notes.size() - maximumCount;
    // Only the `excess` oldest need to be found, not the whole order.
    std::nth_element(byAge.begin(), byAge.begin() + excess - 1, byAge.end(),
                     [](const auto& a, const auto& b) {
                         return a.first.at != b.first.at ? a.first.at < b.first.at
                                                         : a.first.order < b.first.order;
                     });
    for (qsizetype i = 0; i < excess; ++i)
        m_notes.remove(byAge[size_t(i)].second);
}

QStringList NeededWaveforms::paths()
{
    const Clock::TimePoint now = m_clock.now();
    QStringList result;
    {
        std::lock_guard lock(m_mutex);
        dropStaleLocked(now);
        result = m_notes.keys();
    }
    // Sorting works on the copied keys, so it needs no lock and does not hold up other threads.
    std::sort(result.begin(), result.end(), scalarLess);
    return result;
}

void NeededWaveforms::clear(const QSet<QString>& paths, const QSet<QString>& fileNames)
{
    std::lock_guard lock(m_mutex);
    m_notes.removeIf([&](const auto& item) {
        return paths.contains(item.key()) || fileNames.contains(waveformFileName(item.key()));
    });
}

} // namespace vantrel
