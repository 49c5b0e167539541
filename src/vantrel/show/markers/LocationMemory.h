#pragma once

#include "show/markers/LocationMemoryFile.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

namespace vantrel {

class Clock;
class OSCManager;

// Location memory: the operator's saved play positions (the model's `markerRecords`) and the
// commands that send QLab back to one. Adding, deleting and editing a note take effect one
// event-loop turn after the call, in call order, and do nothing once the model is gone.
//
// A marker is taken from the playhead cue when QLab has one loaded at a position past 0 and no
// cue plays; else from the playing cue (running or paused, not panicking); else none is taken.
//
// The jump commands put the cue number into the address: a number that could make QLab act on
// other cues ("/", "#", OSC pattern characters, control characters, blanks at either end) is
// not sent. Without a ready link they are dropped.
//
// Main thread only; the model and the clock outlive this.
class LocationMemory {
public:
    // `clock` stamps new markers with its wall time.
    LocationMemory(OSCManager& model, const Clock& clock);

    void addMarker(const QString& markerName, qint64 markerNumber);
    void deleteMarker(const QUuid& id); // every record with that id
    void deleteMarkers(const QSet<QUuid>& ids);
    void setMarkerNote(const QUuid& id, const QString& note); // the first record with that id
    // Moves the records with these ids, in their list order, to destination offset `to` of the
    // list as it stands when the move lands: the records that stay and stood before `to`, then
    // the moved ones, then the rest. Ids no longer listed are skipped; `to` is held to 0 ... the
    // record count.
    void moveMarkers(const QSet<QUuid>& ids, qsizetype to);

    // Writes the list to the location-memory file at `path`, replacing it atomically.
    bool exportMarkers(const QString& path) const;
    // Reads the file at `path` and, when it is a whole location-memory file, appends its markers
    // one turn later; otherwise says why in *error and changes nothing.
    bool importMarkers(const QString& path, QString* error);
    // Appends a record per marker, in order, after the existing ones, now. A marker whose id is
    // already listed gets a fresh id: two rows with one id would delete and select together.
    void markerRecordsFromCodables(const std::vector<MarkerRecordCodable>& markers);

    void selectCue(const QString& cueNumber);
    void loadCueAt(const QString& cueNumber, double seconds);
    void loadCueActionAt(const QString& cueNumber, double seconds);

private:
    void sendTimePosition(const QString& cueNumber, const QString& command, double seconds);

    OSCManager& m_model;
    const Clock& m_clock;
};

} // namespace vantrel
