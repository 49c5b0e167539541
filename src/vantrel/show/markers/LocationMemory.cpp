/*
 * Keeps the list of markers set at positions in cues, and asks QLab to select a cue or load it at
 * a time. The list lives in the model: adding, deleting, moving and importing assign a new list
 * through runOnMain, while a note is written into the shared record. Export only reads the list.
 * Requests to QLab leave through the model, after the cue number has passed isSafeCueNumber.
 */
#include "show/markers/LocationMemory.h"

#include "show/OSCManager.h"
#include "show/link/QLabLink.h"
#include "show/replies/ReplyAddress.h"

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/OSCMessage.h"
#include "shared/ThreadCheck.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vantrel {

LocationMemory::LocationMemory(OSCManager& model, const Clock& clock)
    : m_model(model)
    , m_clock(clock)
{
}

void LocationMemory::addMarker(const QString& markerName, qint64 markerNumber)
{
    VANTREL_ASSERT_MAIN_THREAD();
    const OSCManager& m = m_model;
    // A panicking cue doesn't count as active, even while it runs or is paused.
    const bool active =
        (m.activeCueIsRunning.get() || m.activeCueIsPaused.get()) && !m.activeCueIsPanicking.get();
    const QString& playheadName = m.playheadCueName.get();

    QString cueName;
    std::optional<QString> cueNumber;
    double elapsed = 0;
    // With nothing active, the marker belongs to the playhead cue, provided it has a target
    // number.
    if (!playheadName.isEmpty() && playheadName != QLabLink::disconnectedText &&
        m.playheadCueTargetNumber.get() && !active) {
        // A cached time wins over the published one, even when it is zero, and a zero then stops
        // the marker below.
        const std::optional<double> cached =
            m.readCache([](const CueDataCache& c) { return c.playheadCueActionElapsed; });
        const std::optional<double> e = cached ? cached : m.playheadCueActionElapsed.get();
        // Written as !(x > 0) so that NaN is refused too; isfinite is left to catch infinity. The
        // active cue's time, by contrast, may be zero.
        if (!e || !(*e > 0) || !std::isfinite(*e))
            return;
        cueName = playheadName;
        cueNumber = m.playheadCueTargetNumber.get();
        elapsed = *e;
    } else if (active) {
        cueName = m.activeCueName.get();
        cueNumber = m.activeCueTargetNumber.get();
        elapsed = m.activeCueElapsedTimeDisplay.get();
        if (!std::isfinite(elapsed))
            return;
    } else {
        return;
    }

    // Cue, wall time and elapsed time are taken now, before the hand-over, so they describe the
    // moment of the call.
    auto record =
        std::make_shared<MarkerRecord>(QUuid::createUuid(), cueName, cueNumber, markerName,
                                       markerNumber, m_clock.wallNow(), elapsed);
    runOnMain(&m_model, [this, record] {
        auto records = m_model.markerRecords.get();
        records.push_back(record);
        m_model.markerRecords = std::move(records);
        // Called after the assignment, so the handler finds the record already in the list.
        if (m_model.onMarkerRecorded)
            m_model.onMarkerRecorded(record);
    });
}

void LocationMemory::deleteMarker(const QUuid& id)
{
    deleteMarkers({id});
}

void LocationMemory::deleteMarkers(const QSet<QUuid>& ids)
{
    VANTREL_ASSERT_MAIN_THREAD();
    runOnMain(&m_model, [this, ids] {
        auto records = m_model.markerRecords.get();
        // Ids that match no record are passed over.
        std::erase_if(records, [&ids](const auto& record) { return ids.contains(record->id); });
        m_model.markerRecords = std::move(records);
    });
}

void LocationMemory::setMarkerNote(const QUuid& id, const QString& note)
{
    VANTREL_ASSERT_MAIN_THREAD();
    runOnMain(&m_model, [this, id, note] {
        const auto& records = m_model.markerRecords.get();
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&id](const auto& record) { return record->id == id; });
        if (found != records.end())
            (*found)->note = note; // the record tells its own observers; the list stays
    });
}

void LocationMemory::moveMarkers(const QSet<QUuid>& ids, qsizetype to)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Positions are resolved when the move lands: a row's view of the list may be stale.
    runOnMain(&m_model, [this, ids, to] {
        const auto& records = m_model.markerRecords.get();
        // `to` counts positions in the list as it is before the moved records are taken out; the
        // list's size means the end.
        const auto destination = std::clamp<qsizetype>(to, 0, qsizetype(records.size()));
        std::vector<std::shared_ptr<MarkerRecord>> before, moved, after;
        for (std::size_t p = 0; p < records.size(); ++p) {
            // Moved records keep their list order, whatever the order of the set. With A B C D E,
            // moving B and D to 4 puts A and C before, E after, and gives A C B D E.
            if (ids.contains(records[p]->id))
                moved.push_back(records[p]);
            else
                (qsizetype(p) < destination ? before : after).push_back(records[p]);
        }
        if (moved.empty())
            return;
        before.insert(before.end(), moved.begin(), moved.end());
        before.insert(before.end(), after.begin(), after.end());
        m_model.markerRecords = std::move(before);
    });
}

bool LocationMemory::exportMarkers(const QString& path) const
{
    VANTREL_ASSERT_MAIN_THREAD();
    std::vector<MarkerRecordCodable> markers;
    for (const auto& record : m_model.markerRecords.get())
        markers.push_back(MarkerRecordCodable::from(*record));
    return LocationMemoryFile::write(path, markers);
}

// True means the file was read and its markers handed on; when reading fails the list stays as it
// was.
bool LocationMemory::importMarkers(const QString& path, QString* error)
{
    VANTREL_ASSERT_MAIN_THREAD();
    auto markers = LocationMemoryFile::read(path, error);
    if (!markers)
        return false;
    runOnMain(&m_model,
              [this, markers = std::move(*markers)] { markerRecordsFromCodables(markers); });
    return true;
}

// Appends to the present list and replaces nothing, so importing the same file twice doubles its
// markers, the second set under new ids.
void LocationMemory::markerRecordsFromCodables(const std::vector<MarkerRecordCodable>& markers)
{
    VANTREL_ASSERT_MAIN_THREAD();
    auto records = m_model.markerRecords.get();
    QSet<QUuid> ids;
    for (const auto& record : records)
        ids.insert(record->id);
    for (const MarkerRecordCodable& marker : markers) {
        QUuid id = marker.id;
        // Deleting, moving and noting find records by id, so a shared id would make them hit the
        // wrong record.
        while (ids.contains(id))
            id = QUuid::createUuid();
        // Noted at once, so a duplicate within the imported file gets a new id as well.
        ids.insert(id);
        records.push_back(std::make_shared<MarkerRecord>(
            id, marker.cueName, marker.cueNumber, marker.markerName, marker.markerNumber,
            marker.timestamp, marker.elapsedTime, marker.note));
    }
    m_model.markerRecords = std::move(records);
}

void LocationMemory::selectCue(const QString& cueNumber)
{
    // The number becomes part of the address, so it is checked before it is joined on.
    if (!isSafeCueNumber(cueNumber))
        return;
    m_model.send(m_model.workspaceAddress(QStringLiteral("/select/") + cueNumber));
}

void LocationMemory::loadCueAt(const QString& cueNumber, double seconds)
{
    sendTimePosition(cueNumber, QStringLiteral("/loadAt"), seconds);
}

void LocationMemory::loadCueActionAt(const QString& cueNumber, double seconds)
{
    sendTimePosition(cueNumber, QStringLiteral("/loadActionAt"), seconds);
}

// Shared by both load commands, which differ only in the address ending: cue "12" with "/loadAt"
// gives "/cue/12/loadAt". Nothing is sent when splitSeconds yields no time or the cue number is
// refused.
void LocationMemory::sendTimePosition(const QString& cueNumber, const QString& command,
                                      double seconds)
{
    const std::optional<OSCTimePosition> time = splitSeconds(seconds);
    if (!time || !isSafeCueNumber(cueNumber))
        return;
    m_model.sendTimePosition(
        m_model.workspaceAddress(QStringLiteral("/cue/") + cueNumber + command), *time);
}

} // namespace vantrel
