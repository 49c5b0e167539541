#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vantrel {

class MarkerCommand;
class MarkerRecord;
class OSCManager;

// The location-memory window's state and rules, without widgets: the marker counter, the
// selection with its anchor, the drag in progress, when a marker can be recorded and when the
// rows are locked. Reads the records from the model each time; it never writes the list itself
// (adding, deleting and moving go through the model's marker operations).
//
// Main thread only; the model and the command outlive it.
class MarkerRecordController : public QObject {
    Q_OBJECT
public:
    MarkerRecordController(OSCManager& model, MarkerCommand& command, QObject* parent = nullptr);

    OSCManager& model() const { return m_model; }

    bool isAutoScroll() const { return m_isAutoScroll; }
    void setAutoScroll(bool on);
    qint64 markerCounter() const { return m_markerCounter; }
    const QSet<QUuid>& selectedMarkerIds() const { return m_selectedMarkerIds; }
    std::optional<qsizetype> lastSelectedIndex() const { return m_lastSelectedIndex; }
    const std::shared_ptr<MarkerRecord>& draggedItem() const { return m_draggedItem; }

    // A marker can be recorded: a cue plays or is paused (not panicking), or QLab has a named,
    // numbered playhead cue.
    bool canAdd() const;
    // Records "Marker <n>" with number n when canAdd, and counts on either way.
    void addMarker();
    // "m:ss" below an hour, "h:mm:ss" from there (hours not wrapped); "--:--" for a time that
    // has no whole-second value (not finite, or beyond 64 bits). Pure.
    static QString formatTime(double seconds);

    // Clicking a row is refused: performance mode, or QLab busy playing.
    bool jumpLocked() const;
    // Why, while locked.
    QString lockHelp() const;

    // A click on the row at `position`: nothing while locked, else selectMarker.
    void handleRowTap(const std::shared_ptr<MarkerRecord>& record, qsizetype position,
                      Qt::KeyboardModifiers modifiers);
    // Shift with an anchor adds the range; Ctrl toggles the row (adding it selects its cue);
    // a plain click selects the row alone and fires its marker. The anchor moves to `position`.
    void selectMarker(const std::shared_ptr<MarkerRecord>& record, qsizetype position,
                      Qt::KeyboardModifiers modifiers);
    // Deletes the whole selection when the row is part of a larger one, else the row alone.
    void deleteMarker(const MarkerRecord& record);
    void changeNote(const MarkerRecord& record, const QString& note);

    // Drag and drop: a drag starts on a row, enters other rows (which moves the dragged record,
    // or the whole selection it belongs to, live) and ends with a drop or outside every row.
    void beginDrag(const std::shared_ptr<MarkerRecord>& record);
    void dragEntered(const QUuid& rowId);
    // A drop on a row counts when its payload names the dragged record; then the drag is over.
    bool drop(const QString& payload);
    void endDrag();
    // The text a drag carries: the id as upper-case UUID text without braces.
    static QString dragPayload(const QUuid& id);
    // Moves the record at `from` (or the dragged selection) to destination offset `to`.
    void moveMarkers(qsizetype from, qsizetype to);
    // Drawn dimmed: the dragged row, or every selected row when the drag carries the selection.
    bool isDimmed(const QUuid& id) const;

    // The record count changed: selections of records that are gone are dropped.
    void pruneSelection();

signals:
    // The selection, the drag, the counter or auto-scroll changed.
    void stateChanged();

private:
    void setSelection(QSet<QUuid> ids);
    bool dragsSelection() const;

    OSCManager& m_model;
    MarkerCommand& m_command;
    bool m_isAutoScroll = true;
    qint64 m_markerCounter = 1;
    QSet<QUuid> m_selectedMarkerIds;
    std::optional<qsizetype> m_lastSelectedIndex;
    std::shared_ptr<MarkerRecord> m_draggedItem;
};

} // namespace vantrel
