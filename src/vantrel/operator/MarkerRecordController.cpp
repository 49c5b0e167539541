/*
 * Turns taps, drags and deletions on marker rows into changes of the show model and commands to
 * QLab. A tap passes the lock check, updates the selection and, depending on the modifier keys,
 * goes on to the marker command. A drag runs from beginDrag() through a dragEntered() for each row
 * passed, which already moves the records, to drop() or endDrag(). Selection is kept by record id,
 * so it survives reordering, while the start of a Shift range is kept as a row position. Changes
 * to the selection or the dragged record emit stateChanged() so that rows can redraw.
 */
#include "operator/MarkerRecordController.h"

#include "operator/MarkerCommand.h"

#include "show/OSCManager.h"
#include "show/link/QLabLink.h"
#include "show/markers/MarkerRecord.h"

#include "shared/ThreadCheck.h"

#include <cmath>
#include <cstdio>

namespace vantrel {
namespace {

std::optional<qsizetype> positionOf(const std::vector<std::shared_ptr<MarkerRecord>>& records,
                                    const QUuid& id)
{
    for (std::size_t p = 0; p < records.size(); ++p)
        if (records[p]->id == id)
            return qsizetype(p);
    return std::nullopt;
}

} // namespace

MarkerRecordController::MarkerRecordController(OSCManager& model, MarkerCommand& command,
                                               QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_command(command)
{
}

void MarkerRecordController::setAutoScroll(bool on)
{
    if (m_isAutoScroll == on)
        return;
    m_isAutoScroll = on;
    emit stateChanged();
}

bool MarkerRecordController::canAdd() const
{
    // Two ways to qualify: a cue is running or paused without panicking, or the playhead shows a
    // real name, not the disconnected text, and its cue has a target number.
    const bool active = (m_model.activeCueIsRunning.get() || m_model.activeCueIsPaused.get()) &&
                        !m_model.activeCueIsPanicking.get();
    const QString& playhead = m_model.playheadCueName.get();
    const bool nextCueReady = playhead != QLabLink::disconnectedText && !playhead.isEmpty() &&
                              m_model.playheadCueTargetNumber.get().has_value();
    return active || nextCueReady;
}

void MarkerRecordController::addMarker()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!canAdd())
        return;
    // The same number goes into the name and the record. deleteMarker() leaves the counter alone,
    // so deleting a marker does not free its number.
    m_model.addMarker(QStringLiteral("Marker ") + QString::number(m_markerCounter),
                      m_markerCounter);
    ++m_markerCounter;
    emit stateChanged();
}

QString MarkerRecordController::formatTime(double seconds)
{
    // 2^63: the first double beyond the 64-bit range.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9223372036854775808.0)
        return QStringLiteral("--:--");
    // Fractions are cut, not rounded: 65.9 gives "1:05" and 3725.9 gives "1:02:05". Hours appear
    // from 3600 seconds on.
    const qint64 s = qint64(seconds);
    const int minutes = int((s % 3600) / 60);
    const int rest = int(s % 60);
    char buffer[64];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d", minutes, rest);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                      minutes, rest);
    return QString::fromLatin1(buffer);
}

bool MarkerRecordController::jumpLocked() const
{
    return m_model.showMode.get() == ShowMode::performance ||
           isCueBusy(m_model.playingCues.get(), m_model.activeCueIsRunning.get(),
                     m_model.activeCueIsPaused.get(), m_model.activeCueIsPanicking.get());
}

// Performance mode is asked first, so its text wins when a cue is playing as well. The second text
// is also the fallback when nothing is locked, so ask jumpLocked() first, as the list's tooltip
// does.
QString MarkerRecordController::lockHelp() const
{
    return m_model.showMode.get() == ShowMode::performance
               ? QStringLiteral("演出模式下不能切换时间点")
               : QStringLiteral("CUE 正在播放中，无法切换 marker 点");
}

// A tap on a locked row changes nothing, not even the selection. The check is here only;
// selectMarker() does not repeat it.
void MarkerRecordController::handleRowTap(const std::shared_ptr<MarkerRecord>& record,
                                          qsizetype position, Qt::KeyboardModifiers modifiers)
{
    if (!record || jumpLocked())
        return;
    selectMarker(record, position, modifiers);
}

void MarkerRecordController::selectMarker(const std::shared_ptr<MarkerRecord>& record,
                                          qsizetype position, Qt::KeyboardModifiers modifiers)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!record)
        return;
    // The record must stay alive while the commands run: a model change may drop it.
    const std::shared_ptr<MarkerRecord> kept = record;
    QSet<QUuid> selection = m_selectedMarkerIds;
    // Shift is tested before Ctrl and adds to the selection without sending anything to QLab. With
    // the last position 5 and a tap on 2, rows 2 to 5 join and 2 becomes the next start. Without
    // an earlier position Shift has no effect and the tap is handled as if it were not held.
    if (modifiers.testFlag(Qt::ShiftModifier) && m_lastSelectedIndex) {
        const auto& records = m_model.markerRecords.get();
        const qsizetype low = std::min(*m_lastSelectedIndex, position);
        const qsizetype high = std::max(*m_lastSelectedIndex, position);
        // The stored position may date from a longer list, so rows outside the present one are
        // skipped.
        for (qsizetype p = std::max<qsizetype>(low, 0); p <= high; ++p)
            if (p < qsizetype(records.size()))
                selection.insert(records[std::size_t(p)]->id);
        m_lastSelectedIndex = position;
        setSelection(std::move(selection));
        return;
    }
    m_lastSelectedIndex = position;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // remove() is true when the marker was selected: Ctrl then only deselects it. Otherwise it
        // joins the selection and its cue is selected, but nothing is loaded.
        if (selection.remove(kept->id)) {
            setSelection(std::move(selection));
            return;
        }
        selection.insert(kept->id);
        setSelection(std::move(selection));
        m_command.sendSelectCommand(*kept);
        return;
    }
    setSelection({kept->id});
    // The cue is selected before it is loaded at the recorded time.
    m_command.sendSelectCommand(*kept);
    m_command.runMarkerCommand(*kept);
}

void MarkerRecordController::deleteMarker(const MarkerRecord& record)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Deleting one marker of a multiple selection deletes them all; a marker outside the selection
    // goes alone.
    if (m_selectedMarkerIds.size() > 1 && m_selectedMarkerIds.contains(record.id)) {
        m_model.deleteMarkers(m_selectedMarkerIds);
        setSelection({});
        return;
    }
    // Copied first, since the model may drop the record that the reference points to.
    const QUuid id = record.id;
    m_model.deleteMarker(id);
    // Read after the deletion, so a selection pruned meanwhile is not overwritten with an older
    // one.
    QSet<QUuid> selection = m_selectedMarkerIds;
    selection.remove(id);
    setSelection(std::move(selection));
}

void MarkerRecordController::changeNote(const MarkerRecord& record, const QString& note)
{
    m_model.setMarkerNote(record.id, note);
}

void MarkerRecordController::beginDrag(const std::shared_ptr<MarkerRecord>& record)
{
    m_draggedItem = record;
    emit stateChanged();
}

void MarkerRecordController::dragEntered(const QUuid& rowId)
{
    if (!m_draggedItem || m_draggedItem->id == rowId)
        return;
    // Positions from the list as it stands now: rows built earlier may show an older one.
    const auto& records = m_model.markerRecords.get();
    // Either may be missing if a record was deleted during the drag; m_draggedItem keeps its own
    // record alive, so its id can still be read.
    const std::optional<qsizetype> from = positionOf(records, m_draggedItem->id);
    std::optional<qsizetype> to = positionOf(records, rowId);
    if (!from || !to || *from == *to)
        return;
    // The target is a gap between rows, counted before the move. In A B C D, dragging B onto D
    // turns 3 into 4, behind D; dragging D onto B keeps 1, in front of B.
    if (*from < *to)
        *to += 1;
    moveMarkers(*from, *to);
}

// Accepts only the text of the drag in progress, so text dragged in from elsewhere is refused. The
// order is already final by now.
bool MarkerRecordController::drop(const QString& payload)
{
    if (!m_draggedItem || payload != dragPayload(m_draggedItem->id))
        return false;
    endDrag();
    return true;
}

void MarkerRecordController::endDrag()
{
    // The view calls this again after a successful drop; the second call emits nothing.
    if (!m_draggedItem)
        return;
    m_draggedItem.reset();
    emit stateChanged();
}

QString MarkerRecordController::dragPayload(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void MarkerRecordController::moveMarkers(qsizetype from, qsizetype to)
{
    VANTREL_ASSERT_MAIN_THREAD();
    const auto& records = m_model.markerRecords.get();
    // When the dragged record belongs to a multiple selection, the whole selection moves and from
    // is not used. Ids are gathered from the present list, leaving out those without a record.
    if (dragsSelection()) {
        QSet<QUuid> moved;
        for (const auto& record : records)
            if (m_selectedMarkerIds.contains(record->id))
                moved.insert(record->id);
        if (!moved.isEmpty())
            m_model.moveMarkers(moved, to);
        return;
    }
    if (from < 0 || from >= qsizetype(records.size()))
        return;
    m_model.moveMarkers({records[std::size_t(from)]->id}, to);
}

bool MarkerRecordController::isDimmed(const QUuid& id) const
{
    if (!m_draggedItem)
        return false;
    return m_draggedItem->id == id || (dragsSelection() && m_selectedMarkerIds.contains(id));
}

bool MarkerRecordController::dragsSelection() const
{
    return m_draggedItem && m_selectedMarkerIds.contains(m_draggedItem->id) &&
           m_selectedMarkerIds.size() > 1;
}

// Keeps only ids that still have a record; if none is lost, setSelection() stays silent.
void MarkerRecordController::pruneSelection()
{
    QSet<QUuid> kept;
    for (const auto& record : m_model.markerRecords.get())
        if (m_selectedMarkerIds.contains(record->id))
            kept.insert(record->id);
    setSelection(std::move(kept));
}

void MarkerRecordController::setSelection(QSet<QUuid> ids)
{
    if (ids == m_selectedMarkerIds)
        return;
    m_selectedMarkerIds = std::move(ids);
    emit stateChanged();
}

} // namespace vantrel
