#pragma once

#include "timeline/TimelineState.h"

#include "show/mics/MicPlotCue.h"
#include "show/playing/PlayingCue.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// Lookup tables over the show model's three cue lists, so that matching a row with a playing cue,
// a playing cue with its row or a row with its mic-plot entry costs one hash lookup. Ids are
// compared without regard to letter case (case-folded keys), numbers exactly; each table keeps
// the first entry of a key, as a search in list order would find it.
//
// A playing cue and a timeline cue match by id. A number stands in only for a playing cue
// whose id QLab left out: a cue with an id of its own is never taken for another cue that
// carries its number (a cue replaced by a new one with the same number, in a list read before
// the edit, is not the new cue).
//
// Build a part again whenever its list changes (the lists are replaced whole when published):
// the timeline cues and the mic-plot cues cost a walk over the list, the playing cues only one
// over the playing cues (they change ten times a second while cues run). Main thread only, like
// the lists.
class TimelineIndex {
public:
    TimelineIndex() = default;
    TimelineIndex(const std::vector<MicPlotCue>& timelineCues,
                  const std::vector<PlayingCue>& playingCues,
                  const std::vector<MicPlotCue>& micPlotCues);

    void indexTimelineCues(const std::vector<MicPlotCue>& cues);
    void indexPlayingCues(const std::vector<PlayingCue>& cues);
    void indexMicPlotCues(const std::vector<MicPlotCue>& cues);

    // The case-folded id of the timeline cue at `position`.
    const QString& foldedTimelineId(int position) const { return m_timelineIds[position]; }
    std::size_t timelineCount() const { return m_timelineIds.size(); }

    // The first timeline cue that the playing cue's id names (case ignored); for a playing cue
    // without an id, the first whose number equals its number, both present.
    std::optional<int> timelineCueFor(const PlayingCue& cue) const;
    // The first timeline cue whose id is exactly `id` (case counts).
    std::optional<int> timelineCueWithExactId(const QString& id) const;
    // The first playing cue with this case-folded id; else, for a number present and not empty,
    // the first playing cue without an id that has that number.
    std::optional<int> playingCueFor(const QString& foldedId,
                                     const std::optional<QString>& number) const;
    // The first mic-plot cue with this case-folded id.
    std::optional<int> micPlotCueFor(const QString& foldedId) const;

    // The same two matches for the timeline cue at `position`, looked up in tables that are
    // rebuilt when a list changes, so that a layout pass pays one array read per row.
    std::optional<int> playingCueAt(int position) const { return linked(m_playingFor, position); }
    std::optional<int> micPlotCueAt(int position) const { return linked(m_micPlotFor, position); }

    // The positions of the timeline cues that have a playing cue, ascending.
    const std::vector<int>& playingPositions() const { return m_playingPositions; }
    // Raised whenever the timeline cues or the mic-plot cues are indexed anew.
    std::uint64_t listRevision() const { return m_listRevision; }

    // The rows laid out last time (sharedTimelineRows, TimelineRows.h) while neither the timeline
    // cues nor the mic-plot cues were indexed anew and the playing cues lend the same spans
    // (`lent`: position and span, in position order); none otherwise.
    std::shared_ptr<const std::vector<TimelineRow>>
    cachedRows(const std::vector<std::pair<int, double>>& lent) const;
    // The rows laid out last time, whether or not they still hold: equal new rows are shared
    // rather than copied, so that a list published again unchanged keeps its rows.
    const std::shared_ptr<const std::vector<TimelineRow>>& lastRows() const { return m_rows; }
    void keepRows(std::vector<std::pair<int, double>> lent,
                  std::shared_ptr<const std::vector<TimelineRow>> rows) const;

private:
    static std::optional<int> find(const QHash<QString, int>& table, const QString& key);
    static std::optional<int> linked(const std::vector<int>& links, int position);
    void linkPlayingCues();
    void linkMicPlotCues();

    struct PlayingKey {
        QString foldedId;
        std::optional<QString> number;
    };

    std::vector<QString> m_timelineIds; // case-folded, in list order
    QHash<QString, int> m_timelineById;
    QHash<QString, int> m_timelineByExactId;
    QHash<QString, int> m_timelineByNumber;
    QHash<QString, int> m_playingById;
    QHash<QString, int> m_playingByNumber;
    QHash<QString, int> m_micPlotById;
    QMultiHash<QString, int> m_timelinePositionsById;     // case-folded id → every position
    QMultiHash<QString, int> m_timelinePositionsByNumber; // numbers not empty
    std::vector<PlayingKey> m_playingKeys;
    std::vector<int> m_playingFor; // per timeline position: its playing cue, or −1
    std::vector<int> m_playingPositions; // those with one, ascending
    std::vector<int> m_micPlotFor; // per timeline position: its mic-plot cue, or −1
    std::uint64_t m_listRevision = 0;
    mutable bool m_rowsHold = false;
    mutable std::vector<std::pair<int, double>> m_rowsLent;
    mutable std::shared_ptr<const std::vector<TimelineRow>> m_rows;
};

} // namespace vantrel
