#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

struct MicPlotFields;
class UserDefaults;

// The mic plot of the followed workspace as it is kept between runs: whose plot the fields
// hold, loading it when the workspace changes, saving it after every change, and the mic
// assignments derived from its records. Each workspace's plot is stored under
// "micPlot." + its unique id (SavedMicPlot); entries are never removed. Another program that
// saves the same plot keeps its records: a save merges them record by record
// (SavedMicPlot::merged).
//
// Main thread only. The fields and the store must outlive it.
class MicPlotStore {
public:
    static constexpr qint64 minMicCount = 1;
    static constexpr qint64 maxMicCount = 32;
    static constexpr qint64 defaultMicCount = 8;

    // `workspaceId` reads the reply cache's workspace id.
    MicPlotStore(MicPlotFields& fields, UserDefaults& defaults,
                 std::function<std::optional<QString>()> workspaceId);

    // The workspace whose plot the fields hold; nothing until one is known.
    const std::optional<QString>& workspaceID() const { return m_workspaceID; }

    // Puts the plot of `workspaceId` into the fields: the stored mic count (brought into
    // 1...32) and records, the assignments rebuilt from the records; 8 mics and an empty plot
    // when nothing readable is stored (an unreadable entry stays until the next save). The
    // crawled cue list is left as it is. Returns false, and changes nothing, when that plot is
    // in place already.
    bool load(const QString& workspaceId);

    // Writes the mic count, the assignments and the records under the workspace's key, after
    // adopting the workspace when none is known yet; nothing is written before a workspace is
    // known.
    void save();

    // For edits made before any workspace was loaded: takes the reply cache's workspace as the
    // plot's, and when the plot in memory is still empty, that workspace's stored plot.
    void adoptWorkspace();

    // micAssignments = record id → mics for every record with mics, later records winning.
    void rebuildAssignments();

    static qint64 clampedMicCount(qint64 count);

private:
    bool applyStored(const QString& workspaceId);

    MicPlotFields& m_fields;
    UserDefaults& m_defaults;
    const std::function<std::optional<QString>()> m_workspaceId;
    std::optional<QString> m_workspaceID;
};

} // namespace vantrel
