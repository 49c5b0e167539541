#pragma once

#include "operator/MarkerRowLayout.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>

class QListView;

namespace vantrel {

class MarkerRecord;
class MarkerRecordController;

// Draws the marker rows and hosts their note editors. Selection, dragging and the lock come
// from the window's controller at paint time, so a change of them costs a repaint of the rows
// in view only. Each row's texts are measured once for every width (the list model keeps the
// measure): a new width lays the whole list out again without setting any text.
class MarkerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MarkerRowDelegate(const MarkerRecordController& controller, QListView* view);

    void setEditorOpen(const MarkerRecord* record, bool open);
    bool isEditorOpen(const MarkerRecord* record) const { return m_editing.contains(record); }
    static int editorHeight();
    // The width every row takes: the list's, less the spacing at its sides.
    int rowWidth() const;

    MarkerRowLayout layoutFor(const QModelIndex& index, QRect rect) const;
    // The texts the row draws in `rect`, each at its baseline.
    QList<MarkerRowRun> runsFor(const QModelIndex& index, QRect rect) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The editor keeps what the operator typed: the note is copied in only when it opens.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Draws one row into `rect` (also the drag image).
    void paintRow(QPainter& painter, QRect rect, const QModelIndex& index) const;

protected:
    // The list commits a note on Return itself; the item views' own key handling of editors
    // would commit it once more, a turn later, to an editor already closed.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    const MarkerRecordController& m_controller;
    QListView* m_view;
    QSet<const MarkerRecord*> m_editing;
};

} // namespace vantrel
