#pragma once

#include "show/mics/MicPlotRecord.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// The stored form of one workspace's mic plot: one JSON object
//   {"micCount": 8, "assignments": {"<cue id>": [1, 2]}, "records": [{"id", "name", "number",
//    "mics"}]}
// kept as data in the user defaults under "micPlot." + the workspace's unique id. A plain value.
struct SavedMicPlot {
    qint64 micCount = 8;
    QHash<QString, std::vector<qint64>> assignments; // cue id → mics
    std::vector<MicPlotRecord> records;

    bool operator==(const SavedMicPlot&) const = default;

    static QString defaultsKey(const QString& workspaceId)
    {
        return QStringLiteral("micPlot.") + workspaceId;
    }

    // Compact JSON with all three keys; a record's "number" is left out when absent.
    QByteArray encoded() const;

    // Nothing when the entry is unreadable: not a JSON object, "micCount" missing or not a
    // whole number, or an "assignments" or "records" value (or a record) of the wrong shape.
    // A record needs "id", "name" and "mics"; "number" may be missing or null. Without
    // "records", each assignment becomes a record with an empty name and no number, in the
    // order of their cue ids.
    static std::optional<SavedMicPlot> decode(const QByteArray& data);

    // Record id → mics, for every record with mics; of two records with one id the later wins.
    static QHash<QString, std::vector<qint64>>
    assignmentsOf(const std::vector<MicPlotRecord>& records);

    // One plot as two programs sharing the settings file saved it: the records `mine` added,
    // changed or removed since `base` (none: nothing saved yet) go into `disk`'s, record by
    // record (by id), the others of `disk` stay; the mic count is mine's when it changed since
    // base, else disk's; the assignments follow from the merged records.
    static SavedMicPlot merged(const std::optional<SavedMicPlot>& base, const SavedMicPlot& mine,
                               const SavedMicPlot& disk);
};

} // namespace vantrel
