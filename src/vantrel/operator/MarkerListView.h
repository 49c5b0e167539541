#pragma once

#include "operator/MarkerRowLayout.h"

#include <QListView>
#include <QPoint>
#include <QUuid>

#include <memory>

class QLineEdit;
class QMenu;

namespace vantrel {

class MarkerListModel;
class MarkerRecord;
class MarkerRecordController;
class MarkerRowDelegate;
class ScheduledTask;

// The location-memory list: the rows in view are drawn, the others cost nothing. A click on a
// row taps it (Shift and Ctrl as the controller says), a click on its note opens the note's
// one-line editor, the caret at the end, until Return commits it; the rest of a double-click
// changes nothing there (a note too long for the editor to follow typing stays as it is: its row
// says so, and a click on it tells how to change it), dragging a row reorders live as
// it passes other rows (the list scrolls while the pointer stays near its top or bottom edge,
// carrying the record along), and the context menu holds "删除". The hover hint says why clicks are
// refused while the rows are locked. Rows wrap by the list's width: a new width lays them out again
// at once, the row at the top of the view staying there (the last row, when the view was at the
// end).
//
// Main thread only; the controller and the model outlive it.
class MarkerListView : public QListView {
    Q_OBJECT
public:
    MarkerListView(MarkerRecordController& controller, MarkerListModel& model,
                   QWidget* parent = nullptr);
    ~MarkerListView() override;

    MarkerListModel& listModel() const { return m_model; }
    MarkerRowDelegate& delegate() const { return *m_delegate; }

    // What the rows' hover hint says now.
    QString rowToolTip() const;
    // The note part of a row, in viewport coordinates.
    QRect noteRect(int row) const;
    bool isEditingNote(int row) const;
    // The longest note the editor opens, and the longest it lets a note grow.
    static constexpr qsizetype editableNoteLength = MarkerRowLayout::editableNoteLength;
    bool isNoteEditable(int row) const;
    // What a click on, or the hover hint over, a note too long for the editor says: how to
    // change it all the same.
    static QString longNoteHint();
    // Opens the row's note editor; nothing for a note longer than editableNoteLength.
    void openNoteEditor(int row);
    QLineEdit* noteEditor(int row) const;
    // The context menu of a row; deletes itself once closed.
    QMenu* rowMenu(int row);

    void doItemsLayout() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Where the view stands: a row and its top in the viewport, or the end of the list.
    struct ViewAnchor {
        int row = -1;
        int top = 0;
        bool atEnd = false;
    };
    ViewAnchor viewAnchor() const;
    void restore(const ViewAnchor& anchor);

    // Dragging: the row under the pointer takes the dragged record; false over no row.
    bool dragOver(QPoint position);
    // -1 near the top edge, 1 near the bottom edge, else 0.
    int edgeDirection(QPoint position) const;
    void followDragEdge(QPoint position);
    void scrollAtEdge();
    void stopEdgeScroll();

    void commitNote(const std::shared_ptr<MarkerRecord>& record, QLineEdit* editor);
    void startRowDrag(int row);
    void relayoutRow(const QModelIndex& index);

    MarkerRecordController& m_controller;
    MarkerListModel& m_model;
    MarkerRowDelegate* m_delegate;
    QPoint m_pressPosition;
    int m_pressedRow = -1;
    int m_pressedLongNote = -1; // its hint shows on release: a press would hide it again
    QUuid m_dragOverRow;
    QPoint m_dragPosition;
    std::unique_ptr<ScheduledTask> m_edgeScroll;
    int m_edgeScrollStep = 0;
    int m_laidOutWidth = -1;
};

} // namespace vantrel
