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
    m_timelineIds.clear();
    m_timelineIds.reserve(cues.size());
    m_timelineById.clear();
    m_timelineByExactId.clear();
    m_timelineByNumber.clear();
    m_timelineById.reserve(qsizetype(cues.size()));
    m_timelineByExactId.reserve(qsizetype(cues.size()));
    for (int i = 0; i < int(cues.size()); ++i) {
        const MicPlotCue& cue = cues[std::size_t(i)];
        m_timelineIds.push_back(cue.id.toCaseFolded());
        keepFirst(m_timelineById, m_timelineIds.back(), i);
        keepFirst(m_timelineByExactId, cue.id, i);
        if (cue.number)
            keepFirst(m_timelineByNumber, *cue.number, i);
    }
}

void TimelineIndex::indexPlayingCues(const std::vector<PlayingCue>& cues)
{
    m_playingById.clear();
    m_playingByNumber.clear();
    for (int i = 0; i < int(cues.size()); ++i) {
        const PlayingCue& cue = cues[std::size_t(i)];
        keepFirst(m_playingById, cue.id.toCaseFolded(), i);
        if (cue.number)
            keepFirst(m_playingByNumber, *cue.number, i);
    }
}

void TimelineIndex::indexMicPlotCues(const std::vector<MicPlotCue>& cues)
{
    m_micPlotById.clear();
    m_micPlotById.reserve(qsizetype(cues.size()));
    for (int i = 0; i < int(cues.size()); ++i)
        keepFirst(m_micPlotById, cues[std::size_t(i)].id.toCaseFolded(), i);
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
