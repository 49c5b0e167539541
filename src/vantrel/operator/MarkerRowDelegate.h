#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>

class QListView;

namespace vantrel {

class MarkerRecord;
class MarkerRecordController;

// Where the parts of one location-memory row lie in its rectangle: the time in yellow, the cue
// column ("#number" over the name, at most two lines) taking the width left, and the note (or
// the placeholder "备注", or its one-line editor).
struct MarkerRowLayout {
    static constexpr int padding = 8;
    static constexpr int spacing = 12;

    QString time;
    QString number; // "#" and the cue number; empty without one
    QString note;   // the note, or the placeholder
    bool placeholder = false;
    QRect timeRect, numberRect, nameRect, noteRect;
    int height = 0;

    static QFont timeFont();
    static QFont numberFont();
    static QFont nameFont();
    static QFont noteFont(bool placeholder);
    // `editorHeight` is the note editor's height while it is open, else 0.
    static MarkerRowLayout of(const MarkerRecord& record, QRect rect, int editorHeight);
};

// Draws the marker rows and hosts their note editors. Selection, dragging and the lock come
// from the window's controller at paint time, so a change of them costs a repaint of the rows
// in view only. Heights are kept per record for the width they were measured at.
class MarkerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MarkerRowDelegate(const MarkerRecordController& controller, QListView* view);

    // Forgets a row's height (its note changed, or its editor opened or closed).
    void invalidate(const MarkerRecord* record) { m_heights.remove(record); }
    void setEditorOpen(const MarkerRecord* record, bool open);
    bool isEditorOpen(const MarkerRecord* record) const { return m_editing.contains(record); }
    static int editorHeight();

    MarkerRowLayout layoutFor(const QModelIndex& index, QRect rect) const;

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
    int rowWidth() const;

    const MarkerRecordController& m_controller;
    QListView* m_view;
    mutable QHash<const MarkerRecord*, int> m_heights;
    mutable int m_heightsWidth = -1;
    QSet<const MarkerRecord*> m_editing;
};

} // namespace vantrel
