#include "TimelineIndex.h"

namespace vantrel {

namespace {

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
    indexTimelineCues(timelineCues);
    indexPlayingCues(playingCues);
    indexMicPlotCues(micPlotCues);
}

void TimelineIndex::indexTimelineCues(const std::vector<MicPlotCue>& cues)
{
    m_rows.reset();
    m_rowSpans.clear();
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
        m_timelineIds.push_back(cue.id.toCaseFolded());
        keepFirst(m_timelineById, m_timelineIds.back(), i);
        keepFirst(m_timelineByExactId, cue.id, i);
        m_timelinePositionsById.insert(m_timelineIds.back(), i);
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
        m_playingKeys.push_back({cue.id.toCaseFolded(), cue.number});
        keepFirst(m_playingById, m_playingKeys.back().foldedId, i);
        if (cue.number)
            keepFirst(m_playingByNumber, *cue.number, i);
    }
    linkPlayingCues();
}

void TimelineIndex::indexMicPlotCues(const std::vector<MicPlotCue>& cues)
{
    m_micPlotById.clear();
    m_micPlotById.reserve(qsizetype(cues.size()));
    for (int i = 0; i < int(cues.size()); ++i)
        keepFirst(m_micPlotById, cues[std::size_t(i)].id.toCaseFolded(), i);
    linkMicPlotCues();
}

// Per timeline cue, the first playing cue with its id; for those without, the first playing cue
// with its number (not empty). Walking the few playing cues in order gives each the first.
void TimelineIndex::linkPlayingCues()
{
    m_playingFor.assign(m_timelineIds.size(), -1);
    std::vector<bool> byId(m_timelineIds.size(), false);
    for (int p = 0; p < int(m_playingKeys.size()); ++p) {
        const auto range =
            m_timelinePositionsById.equal_range(m_playingKeys[std::size_t(p)].foldedId);
        for (auto it = range.first; it != range.second; ++it) {
            int& link = m_playingFor[std::size_t(*it)];
            if (link < 0 || p < link)
                link = p;
            byId[std::size_t(*it)] = true;
        }
    }
    for (int p = 0; p < int(m_playingKeys.size()); ++p) {
        const std::optional<QString>& number = m_playingKeys[std::size_t(p)].number;
        if (!number || number->isEmpty())
            continue;
        const auto range = m_timelinePositionsByNumber.equal_range(*number);
        for (auto it = range.first; it != range.second; ++it) {
            int& link = m_playingFor[std::size_t(*it)];
            if (!byId[std::size_t(*it)] && (link < 0 || p < link))
                link = p;
        }
    }
}

void TimelineIndex::linkMicPlotCues()
{
    m_micPlotFor.assign(m_timelineIds.size(), -1);
    if (m_micPlotById.isEmpty())
        return;
    for (std::size_t i = 0; i < m_timelineIds.size(); ++i)
        m_micPlotFor[i] = find(m_micPlotById, m_timelineIds[i]).value_or(-1);
}

std::shared_ptr<const std::vector<TimelineRow>>
TimelineIndex::cachedRows(const std::vector<double>& spans) const
{
    return m_rows && spans == m_rowSpans ? m_rows : nullptr;
}

void TimelineIndex::keepRows(std::vector<double> spans,
                             std::shared_ptr<const std::vector<TimelineRow>> rows) const
{
    m_rowSpans = std::move(spans);
    m_rows = std::move(rows);
}

std::optional<int> TimelineIndex::linked(const std::vector<int>& links, int position)
{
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
    std::optional<int> byId = find(m_timelineById, cue.id.toCaseFolded());
    std::optional<int> byNumber = cue.number ? find(m_timelineByNumber, *cue.number) : std::nullopt;
    if (byId && byNumber)
        return std::min(*byId, *byNumber);
    return byId ? byId : byNumber;
}

std::optional<int> TimelineIndex::timelineCueWithExactId(const QString& id) const
{
    return find(m_timelineByExactId, id);
}

std::optional<int> TimelineIndex::playingCueFor(const QString& foldedId,
                                                const std::optional<QString>& number) const
{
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
