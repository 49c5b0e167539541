/*
 * Lays out, paints and edits marker rows from the record and measure held by the list model. Size
 * hints, painting and editor placement all go through layoutFor, so a row's reserved height, its
 * drawn texts and its editor agree. The set of open editors feeds that layout: it decides whether
 * the note's box has the editor's height and whether the note is drawn.
 */
#include "operator/MarkerRowDelegate.h"

#include "operator/MarkerListModel.h"
#include "operator/MarkerRecordController.h"

#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

// The row's record and measure, read from the list model directly: a layout pass asks for
// every row.
const MarkerListModel& modelOf(const QModelIndex& index)
{
    // The cast is unchecked, so an index must come straight from a MarkerListModel, not from a
    // proxy over it.
    return *static_cast<const MarkerListModel*>(index.model());
}

const MarkerRecord* recordOf(const QModelIndex& index)
{
    // The pointer is borrowed: it is good only while something else keeps the record alive.
    return modelOf(index).recordAt(index.row()).get();
}

} // namespace

MarkerRowDelegate::MarkerRowDelegate(const MarkerRecordController& controller, QListView* view)
    : QStyledItemDelegate(view)
    , m_controller(controller)
    , m_view(view)
{
}

int MarkerRowDelegate::editorHeight()
{
    // Measured once, on the first call; that call builds a widget, so the application object must
    // already exist.
    static const int height = [] {
        QLineEdit probe;
        probe.setFont(MarkerRowLayout::noteFont(false));
        return QFontMetrics(probe.font()).height() + 8; // 4 points of padding above and below
    }();
    return height;
}

void MarkerRowDelegate::setEditorOpen(const MarkerRecord* record, bool open)
{
    // Only notes the state: no relayout or repaint starts here, so the caller has to ask for them.
    // Records are keyed by address, so an entry should go before its record does, or a new record
    // at that address would count as open.
    if (open)
        m_editing.insert(record);
    else
        m_editing.remove(record);
}

int MarkerRowDelegate::rowWidth() const
{
    // A viewport of 400 with spacing 4 gives 392; a view narrower than its spacing still gives 1.
    return std::max(1, m_view->viewport()->width() - 2 * m_view->spacing());
}

MarkerRowLayout MarkerRowDelegate::layoutFor(const QModelIndex& index, QRect rect) const
{
    return MarkerRowLayout::of(modelOf(index).measureAt(index.row()), rect,
                               isEditorOpen(recordOf(index)) ? editorHeight() : 0);
}

QList<MarkerRowRun> MarkerRowDelegate::runsFor(const QModelIndex& index, QRect rect) const
{
    const MarkerRecord* record = recordOf(index);
    return layoutFor(index, rect)
        .runs(*record, modelOf(index).measureAt(index.row()), isEditorOpen(record));
}

QSize MarkerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = rowWidth();
    // The zero height does no harm: the layout takes only position and width from the rectangle
    // and works out the height from the texts.
    return QSize(width, layoutFor(index, QRect(0, 0, width, 0)).height);
}

void MarkerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    paintRow(*painter, option.rect, index);
}

void MarkerRowDelegate::paintRow(QPainter& painter, QRect rect, const QModelIndex& index) const
{
    const MarkerRecord* record = recordOf(index);
    // Selection comes from the controller by record id; the view's own selection state in `option`
    // is not looked at.
    const bool selected = m_controller.selectedMarkerIds().contains(record->id);

    painter.save();
    // Intersecting keeps the clip the view has already set, while long texts stay inside this row.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (m_controller.isDimmed(record->id))
        painter.setOpacity(0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = selected ? standardColor(StandardColor::Blue) : QColor(Qt::white);
    fill.setAlphaF(selected ? 0.2f : 0.05f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 8, 8);
    painter.fillPath(shape, fill);

    // The outline is a plain rectangle over the rounded fill.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The rectangle is inset by half the pen's width, so the stroke stays inside the row: with
    // width 2, a 100 by 40 row gives a 98 by 38 rectangle starting at 1, 1.
    const int width = selected ? 2 : 1;
    QPen pen(selected ? standardColor(StandardColor::Blue) : QColor(Qt::white), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));

    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const MarkerRowRun& run : runsFor(index, rect)) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        painter.drawText(run.baseline, run.text);
    }
    painter.restore();
}

QWidget* MarkerRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    // Only notes it can follow typing in open here, and none grows past that by typing or a
    // paste, so a note edited here can always be edited here again.
    editor->setMaxLength(int(MarkerRowLayout::editableNoteLength));
    editor->setPlaceholderText(QStringLiteral("添加备注..."));
    editor->setFrame(false);
    editor->setFont(MarkerRowLayout::noteFont(false));
    // The 4px padding is the counterpart of the 8 that editorHeight adds; change both together.
    editor->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: rgba(255, 255, 255, 26); border-radius: 4px;"
        " padding: 4px; }"));
    // The line edit would cut a longer text to its maximum length, so a note above that limit must
    // not get here.
    editor->setText(recordOf(index)->note.get());
    return editor;
}

void MarkerRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    // The row must be marked open first; otherwise this rectangle has the height of the note's
    // text, not the editor's.
    editor->setGeometry(layoutFor(index, option.rect).noteRect);
}

} // namespace vantrel
