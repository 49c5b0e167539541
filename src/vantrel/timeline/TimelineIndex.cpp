/*
 * Builds hash tables from the three cue lists and joins them by position: each timeline position
 * gets the index of its playing cue and of its mic-plot cue, or −1. An indexing call refills its
 * own tables and then links them again with what the other lists left, so a list can be replaced
 * alone. Results are positions in the lists as last indexed, so they hold only until those lists
 * change. The laid-out rows are cached alongside: new timeline or mic-plot cues mark them stale,
 * while a change of playing cues shows up as different lent spans.
 */
#include "TimelineIndex.h"

#include <algorithm>

namespace vantrel {

namespace {

// QHash::insert would replace the value of a key already present, so the check is what lets the
// earliest position win.
void keepFirst(QHash<QString, int>& table, const QString& key, int position)
{
    if (!table.contains(key))
        table.insert(key, position);
}

} // namespace

TimelineIndex::TimelineIndex(const std::vector<MicPlotCue>& timelineCues,
                             const std::vector<PlayingCue>& playingCues,
                             const std::vector<MicPlotCue>& micPlotCues)
{
    // The timeline cues are linked here against tables that are still empty; the two calls below
    // then fill in the links.
    indexTimelineCues(timelineCues);
    indexPlayingCues(playingCues);
    indexMicPlotCues(micPlotCues);
}

void TimelineIndex::indexTimelineCues(const std::vector<MicPlotCue>& cues)
{
    // TimelineLocatorPane compares this number to decide whether the waveform lane needs new
    // content.
    ++m_listRevision;
    m_rowsHold = false;
    // With the link table emptied, linkPlayingCues finds a size that differs and fills it with −1
    // afresh, so no position of the old list is undone in the new one.
    m_playingFor.clear();
    m_playingPositions.clear();
    m_timelineIds.clear();
    m_timelineIds.reserve(cues.size());
    m_timelineById.clear();
    m_timelineByExactId.clear();
    m_timelineByNumber.clear();
    m_timelinePositionsById.clear();
    m_timelinePositionsByNumber.clear();
    m_timelineById.reserve(qsizetype(cues.size()));
    m_timelineByExactId.reserve(qsizetype(cues.size()));
    m_timelinePositionsById.reserve(qsizetype(cues.size()));
    for (int i = 0; i < int(cues.size()); ++i) {
        const MicPlotCue& cue = cues[std::size_t(i)];
        // Pushed for a cue without an id too, because the index into m_timelineIds has to equal
        // the position in the list.
        m_timelineIds.push_back(cue.id.toCaseFolded());
        keepFirst(m_timelineById, m_timelineIds.back(), i);
        keepFirst(m_timelineByExactId, cue.id, i);
        if (!cue.id.isEmpty())
            m_timelinePositionsById.insert(m_timelineIds.back(), i);
        // An empty number is kept in the first-match table, where timelineCueFor can find it, but
        // not among the positions that linkPlayingCues uses.
        if (cue.number) {
            keepFirst(m_timelineByNumber, *cue.number, i);
            if (!cue.number->isEmpty())
                m_timelinePositionsByNumber.insert(*cue.number, i);
        }
    }
    linkPlayingCues();
    linkMicPlotCues();
}

void TimelineIndex::indexPlayingCues(const std::vector<PlayingCue>& cues)
{
    m_playingById.clear();
    m_playingByNumber.clear();
    m_playingKeys.clear();
    for (int i = 0; i < int(cues.size()); ++i) {
        const PlayingCue& cue = cues[std::size_t(i)];
        // The number counts only for a cue without an id (see the class comment).
        const std::optional<QString> number =
            cue.id.isEmpty() ? cue.number : std::optional<QString>();
        // Kept for each cue in list order, so that the links can be renewed when only the timeline
        // cues change, without the playing list at hand.
        m_playingKeys.push_back({cue.id.toCaseFolded(), number});
        if (!cue.id.isEmpty())
            keepFirst(m_playingById, m_playingKeys.back().foldedId, i);
        if (number)
            keepFirst(m_playingByNumber, *number, i);
    }
    linkPlayingCues();
}

void TimelineIndex::indexMicPlotCues(const std::vector<MicPlotCue>& cues)
{
    ++m_listRevision;
    m_rowsHold = false;
    m_micPlotById.clear();
    m_micPlotById.reserve(qsizetype(cues.size()));
    for (int i = 0; i < int(cues.size()); ++i)
        keepFirst(m_micPlotById, cues[std::size_t(i)].id.toCaseFolded(), i);
    linkMicPlotCues();
}

// Per timeline cue, the first playing cue with its id; for those without, the first playing cue
// without an id that has its number (not empty). Walking the few playing cues in order gives
// each the first; only the links of the last walk are undone, not the whole table.
void TimelineIndex::linkPlayingCues()
{
    if (m_playingFor.size() != m_timelineIds.size()) {
        m_playingFor.assign(m_timelineIds.size(), -1);
    } else {
        for (int position : m_playingPositions)
            m_playingFor[std::size_t(position)] = -1;
    }
    m_playingPositions.clear();
    const auto link = [this](int position, int playing) {
        int& linked = m_playingFor[std::size_t(position)];
        // An occupied position is left alone, which also enters it in m_playingPositions no more
        // than once.
        if (linked < 0) {
            linked = playing;
            m_playingPositions.push_back(position);
        }
    };
    for (int p = 0; p < int(m_playingKeys.size()); ++p) {
        const QString& id = m_playingKeys[std::size_t(p)].foldedId;
        if (id.isEmpty())
            continue;
        // Several timeline cues may share an id, and all of them are linked to this playing cue.
        const auto range = m_timelinePositionsById.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
            link(*it, p);
    }
    // Ids go first so that they win over numbers. If playing cue 0 has no id and number 5, and
    // playing cue 1 has the id of a row numbered 5, the row is already linked to 1 and stays so.
    for (int p = 0; p < int(m_playingKeys.size()); ++p) {
        const std::optional<QString>& number = m_playingKeys[std::size_t(p)].number;
        if (!number || number->isEmpty())
            continue;
        const auto range = m_timelinePositionsByNumber.equal_range(*number);
        for (auto it = range.first; it != range.second; ++it)
            link(*it, p);
    }
    // Positions were collected in the order of the playing cues and of the hash, neither of which
    // follows the timeline.
    std::sort(m_playingPositions.begin(), m_playingPositions.end());
}

void TimelineIndex::linkMicPlotCues()
{
    // Sized before the early return, so the table matches the timeline even when there is no mic
    // plot.
    m_micPlotFor.assign(m_timelineIds.size(), -1);
    if (m_micPlotById.isEmpty())
        return;
    for (std::size_t i = 0; i < m_timelineIds.size(); ++i)
        m_micPlotFor[i] = find(m_micPlotById, m_timelineIds[i]).value_or(-1);
}

std::shared_ptr<const std::vector<TimelineRow>>
TimelineIndex::cachedRows(const std::vector<std::pair<int, double>>& lent) const
{
    // Spans are compared exactly, and a difference in any of them means a new layout. Stale rows
    // stay in m_rows, where lastRows still offers them.
    return m_rowsHold && m_rows && lent == m_rowsLent ? m_rows : nullptr;
}

void TimelineIndex::keepRows(std::vector<std::pair<int, double>> lent,
                             std::shared_ptr<const std::vector<TimelineRow>> rows) const
{
    m_rowsLent = std::move(lent);
    m_rows = std::move(rows);
    m_rowsHold = true;
}

std::optional<int> TimelineIndex::linked(const std::vector<int>& links, int position)
{
    // A position outside the table, such as any on an index not yet filled, gives none just as a
    // link of −1 does.
    if (position < 0 || std::size_t(position) >= links.size() || links[std::size_t(position)] < 0)
        return std::nullopt;
    return links[std::size_t(position)];
}

std::optional<int> TimelineIndex::find(const QHash<QString, int>& table, const QString& key)
{
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<int> TimelineIndex::timelineCueFor(const PlayingCue& cue) const
{
    // The id decides alone: if it is not in the timeline, the answer is none, even when the number
    // would match.
    if (!cue.id.isEmpty())
        return find(m_timelineById, cue.id.toCaseFolded());
    return cue.number ? find(m_timelineByNumber, *cue.number) : std::nullopt;
}

std::optional<int> TimelineIndex::timelineCueWithExactId(const QString& id) const
{
    return find(m_timelineByExactId, id);
}

std::optional<int> TimelineIndex::playingCueFor(const QString& foldedId,
                                                const std::optional<QString>& number) const
{
    // The table holds no empty ids, so a row without one goes straight on to its number. The
    // caller has to fold the id beforehand.
    if (std::optional<int> byId = find(m_playingById, foldedId))
        return byId;
    if (number && !number->isEmpty())
        return find(m_playingByNumber, *number);
    return std::nullopt;
}

std::optional<int> TimelineIndex::micPlotCueFor(const QString& foldedId) const
{
    return find(m_micPlotById, foldedId);
}

} // namespace vantrel
