#pragma once

#include "show/mics/MicPlotCue.h"
#include "show/playing/PlayingCue.h"

#include "shared/Published.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

struct MicPlotFields;
class MicPlotStore;

// A cue name fit for a mic-plot record: trimmed; nothing when it is blank or one of the
// placeholders and status texts that stand where a cue name is expected ("NO CUE", "未连接",
// "获取workspace…", "错误:…").
std::optional<QString> micPlotCueName(const std::optional<QString>& name);
// A cue number fit for a mic-plot record: trimmed; nothing when it is blank, "active" or
// "playhead" in any letter case, or holds no decimal digit.
std::optional<QString> usableCueNumber(const std::optional<QString>& number);

// The edits of the mic plot: the mic count, switching a mic on or off for a cue, the order of
// the records (show order of the crawled cue list) and the names and numbers records take from
// the playing cues. Every edit that changes the plot ends with one save. At most one record
// per cue id is made; a record whose last mic goes stays, with no mics.
//
// Main thread only. The fields, the setting and the store must outlive it.
class MicAssignments {
public:
    MicAssignments(MicPlotFields& fields, Published<qint64>& micReminderRows, MicPlotStore& store);

    // The count brought into 1...32; mics above it leave every record; the reminder's row count
    // is lowered to the count (and to 5) when it is higher.
    void setMicCount(qint64 count);

    // Adds mic `mic` to the cue (assigned) or takes it off, refreshing the record's name and
    // number from usable values; a new record takes its place in show order. Nothing happens
    // for an empty cue id or a mic outside 1...micCount. Returns whether the cue id was not
    // empty.
    bool setMicAssignment(qint64 mic, bool assigned, const QString& cueID,
                          const std::optional<QString>& cueName = std::nullopt,
                          const std::optional<QString>& cueNumber = std::nullopt);

    // The id under which a cue's mics are kept: the id when given, else the id of the first
    // record, then of the first crawled cue, with exactly that number.
    std::optional<QString> resolvedCueID(const std::optional<QString>& cueID,
                                         const std::optional<QString>& cueNumber) const;

    // After a crawl: records follow the cues' order (ids compared ignoring case), records of
    // other cues last in their previous order; saved only when the order changed.
    void sortMicPlotRecordsByCues(const std::vector<MicPlotCue>& cues);

    // Moves the record of `cueID` before the first record whose cue comes later in the crawled
    // list; it stays where it is when its cue is not in the list.
    void placeMicPlotRecord(const QString& cueID);

    // Records with an empty name or no number take them from the playing cue of the same id;
    // one save when any changed.
    void fillMicPlotRecordsFromPlayingCues(const std::vector<PlayingCue>& cues);

private:
    MicPlotFields& m_fields;
    Published<qint64>& m_micReminderRows;
    MicPlotStore& m_store;
};

} // namespace vantrel
