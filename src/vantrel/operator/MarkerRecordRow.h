#pragma once

#include "shared/Subscription.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;

namespace vantrel {

class MarkerRecord;

// One location-memory row: the time in yellow, the cue's "#number" and name, and the note (or
// the placeholder "备注"), which a click turns into a one-line editor until Return commits it.
// The row follows its record's note itself; the list updates its other state in place, so an
// open editor and a drag survive the model's frequent changes.
//
// Clicking the row (not its note) asks for a tap, dragging it asks for a drag; it accepts
// dropped text; its context menu holds "删除". Main thread only.
class MarkerRecordRow : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool selected = false;
        bool jumpLocked = false;
        QString lockHelp;
        bool dimmed = false; // being dragged
        bool operator==(const State&) const = default;
    };
    struct Callbacks {
        std::function<void(Qt::KeyboardModifiers)> onTap;
        std::function<void()> onDelete;
        std::function<void(const QString&)> onNoteChange;
        std::function<void()> onDragStart;
        std::function<void()> onDragEnter;
        std::function<bool(const QString&)> onDrop;
    };

    MarkerRecordRow(std::shared_ptr<MarkerRecord> record,
                    const std::function<QString(double)>& formatTime, Callbacks callbacks,
                    QWidget* parent = nullptr);
    ~MarkerRecordRow() override;

    const std::shared_ptr<MarkerRecord>& record() const { return m_record; }
    const State& state() const { return m_state; }
    void setState(const State& state);

    bool isEditingNote() const;
    void openNoteEditor();
    QLineEdit* noteEditor() const { return m_noteEditor; }
    QLabel* noteLabel() const { return m_noteLabel; }
    QMenu* contextMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNote(const QString& note);
    void commitNote();

    std::shared_ptr<MarkerRecord> m_record;
    Callbacks m_callbacks;
    State m_state;
    QLabel* m_noteLabel = nullptr;
    QLineEdit* m_noteEditor = nullptr;
    QMenu* m_menu = nullptr;
    QPoint m_pressPosition;
    bool m_pressed = false;
    Subscription m_noteSubscription;
};

} // namespace vantrel
