#pragma once

#include "timeline/TimelineState.h"

#include "show/mics/MicPlotCue.h"
#include "show/playing/PlayingCue.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// Lookup tables over the show model's three cue lists, so that matching a row with a playing cue,
// a playing cue with its row or a row with its mic-plot entry costs one hash lookup. Ids are
// compared without regard to letter case (case-folded keys), numbers exactly; each table keeps
// the first entry of a key, as a search in list order would find it.
//
// Build a part again whenever its list changes (the lists are replaced whole when published);
// a layout pass then stays linear in the number of rows. Main thread only, like the lists.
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

    // The first timeline cue that the playing cue's id names (case ignored) or whose number
    // equals the playing cue's number, both present: whichever comes first.
    std::optional<int> timelineCueFor(const PlayingCue& cue) const;
    // The first timeline cue whose id is exactly `id` (case counts).
    std::optional<int> timelineCueWithExactId(const QString& id) const;
    // The first playing cue with this case-folded id; else, for a number present and not empty,
    // the first playing cue with that number.
    std::optional<int> playingCueFor(const QString& foldedId,
                                     const std::optional<QString>& number) const;
    // The first mic-plot cue with this case-folded id.
    std::optional<int> micPlotCueFor(const QString& foldedId) const;

    // The same two matches for the timeline cue at `position`, looked up in tables that are
    // rebuilt when a list changes, so that a layout pass pays one array read per row.
    std::optional<int> playingCueAt(int position) const { return linked(m_playingFor, position); }
    std::optional<int> micPlotCueAt(int position) const { return linked(m_micPlotFor, position); }

    // The rows laid out last time (sharedTimelineRows, TimelineRows.h), while the timeline cues
    // are the same and every row keeps its span; none otherwise.
    std::shared_ptr<const std::vector<TimelineRow>>
    cachedRows(const std::vector<double>& spans) const;
    void keepRows(std::vector<double> spans,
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
    std::vector<int> m_micPlotFor; // per timeline position: its mic-plot cue, or −1
    mutable std::vector<double> m_rowSpans;
    mutable std::shared_ptr<const std::vector<TimelineRow>> m_rows;
};

} // namespace vantrel
