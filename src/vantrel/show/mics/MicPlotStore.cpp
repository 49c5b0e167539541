#include "show/mics/MicPlotStore.h"

#include "show/mics/MicPlotFields.h"
#include "show/mics/SavedMicPlot.h"

#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

#include <algorithm>

namespace vantrel {
namespace {

std::optional<SavedMicPlot> storedPlot(const QVariant& stored)
{
    if (UserDefaults::kindOfValue(stored) != UserDefaults::Kind::Data)
        return std::nullopt;
    return SavedMicPlot::decode(stored.toByteArray());
}

// Another program following the same workspace saves the same key: each save brings in only
// the records this program changed (SavedMicPlot::merged). An entry on disk that does not
// decode gives way to this one.
QVariant mergeStoredPlot(const QVariant& base, const QVariant& mine, const QVariant& disk)
{
    const auto minePlot = storedPlot(mine);
    const auto diskPlot = storedPlot(disk);
    if (!minePlot || !diskPlot)
        return mine;
    return SavedMicPlot::merged(storedPlot(base), *minePlot, *diskPlot).encoded();
}

} // namespace

MicPlotStore::MicPlotStore(MicPlotFields& fields, UserDefaults& defaults,
                           std::function<std::optional<QString>()> workspaceId)
    : m_fields(fields)
    , m_defaults(defaults)
    , m_workspaceId(std::move(workspaceId))
{
    m_defaults.setPrefixMerge(SavedMicPlot::defaultsKey(QString()), mergeStoredPlot);
}

qint64 MicPlotStore::clampedMicCount(qint64 count)
{
    return std::clamp(count, minMicCount, maxMicCount);
}

bool MicPlotStore::applyStored(const QString& workspaceId)
{
    const auto data = m_defaults.data(SavedMicPlot::defaultsKey(workspaceId));
    const auto plot = data ? SavedMicPlot::decode(*data) : std::nullopt;
    if (!plot)
        return false;
    m_fields.micCount = clampedMicCount(plot->micCount);
    // The stored assignments are not applied: they always follow from the records.
    m_fields.micPlotRecords = plot->records;
    rebuildAssignments();
    return true;
}

bool MicPlotStore::load(const QString& workspaceId)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_workspaceID == workspaceId)
        return false;
    m_workspaceID = workspaceId;
    if (!applyStored(workspaceId)) {
        m_fields.micCount = defaultMicCount;
        m_fields.micAssignments = {};
        m_fields.micPlotRecords = {};
    }
    return true;
}

void MicPlotStore::save()
{
    VANTREL_ASSERT_MAIN_THREAD();
    adoptWorkspace();
    if (!m_workspaceID)
        return;
    SavedMicPlot plot;
    plot.micCount = m_fields.micCount;
    plot.assignments = m_fields.micAssignments;
    plot.records = m_fields.micPlotRecords;
    m_defaults.setData(SavedMicPlot::defaultsKey(*m_workspaceID), plot.encoded());
}

void MicPlotStore::adoptWorkspace()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_workspaceID)
        return;
    const auto workspaceId = m_workspaceId ? m_workspaceId() : std::nullopt;
    if (!workspaceId || workspaceId->isEmpty())
        return;
    m_workspaceID = *workspaceId;
    // Edits already in memory win; the stored entry is overwritten by the next save.
    if (m_fields.micPlotRecords.get().empty())
        applyStored(*workspaceId);
}

void MicPlotStore::rebuildAssignments()
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_fields.micAssignments = SavedMicPlot::assignmentsOf(m_fields.micPlotRecords.get());
}

} // namespace vantrel
