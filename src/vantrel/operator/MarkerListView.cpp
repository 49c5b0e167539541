#include "operator/MarkerListView.h"

#include "operator/MarkerListModel.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRowDelegate.h"
#include "operator/OpeningClicks.h"

#include "show/OSCManager.h"
#include "show/markers/MarkerRecord.h"

#include "shared/Scheduler.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto edgeScrollInterval = 20ms;
constexpr int edgeScrollAcceleration = 2; // pixels a step, added every step

} // namespace

MarkerListView::MarkerListView(MarkerRecordController& controller, MarkerListModel& model,
                               QWidget* parent)
    : QListView(parent)
    , m_controller(controller)
    , m_model(model)
    , m_delegate(new MarkerRowDelegate(controller, this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(NoSelection); // the controller keeps the selection
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(ScrollPerPixel);
    setResizeMode(Adjust);
    setSpacing(4); // 8 between rows, 4 at the edges
    // Rows are dragged and dropped by the handlers below, not the view's own moves.
    setAcceptDrops(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
    viewport()->setAutoFillBackground(true);
    setItemDelegate(m_delegate);
    setModel(&model);

    connect(&model, &MarkerListModel::noteChanged, this, &MarkerListView::relayoutRow);
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    m_delegate->setEditorOpen(m_model.recordAt(row).get(), false);
            });
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int row = 0; row < m_model.rowCount(); ++row)
            m_delegate->setEditorOpen(m_model.recordAt(row).get(), false);
    });
}

MarkerListView::~MarkerListView() = default;

void MarkerListView::doItemsLayout()
{
    const int width = m_delegate->rowWidth();
    const bool newWidth = m_laidOutWidth >= 0 && width != m_laidOutWidth;
    m_laidOutWidth = width;
    if (!newWidth)
        return QListView::doItemsLayout();
    // Rows above the view may wrap otherwise now: the view keeps its place by a row.
    const ViewAnchor anchor = viewAnchor();
    QListView::doItemsLayout();
    restore(anchor);
}

void MarkerListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The list view lays out again for a new height only; a row's height follows the width.
    if (m_delegate->rowWidth() != m_laidOutWidth && m_model.rowCount() > 0)
        doItemsLayout();
}

MarkerListView::ViewAnchor MarkerListView::viewAnchor() const
{
    ViewAnchor anchor;
    const QScrollBar* bar = verticalScrollBar();
    anchor.atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    // The first row whose top is in view. Rows still stand where the last layout put them,
    // though each already takes its height at the new width: a row above may reach down.
    const int x = viewport()->width() / 2;
    for (int y = 0; y < viewport()->height() && anchor.row < 0; y += std::max(1, spacing()))
        anchor.row = indexAt(QPoint(x, y)).row();
    if (anchor.row < 0)
        return anchor;
    if (visualRect(m_model.index(anchor.row)).top() < 0 && anchor.row + 1 < m_model.rowCount())
        ++anchor.row;
    anchor.top = visualRect(m_model.index(anchor.row)).top();
    return anchor;
}

void MarkerListView::restore(const ViewAnchor& anchor)
{
    QScrollBar* bar = verticalScrollBar();
    if (anchor.atEnd)
        bar->setValue(bar->maximum());
    else if (anchor.row >= 0 && anchor.row < m_model.rowCount())
        bar->setValue(bar->value() + visualRect(m_model.index(anchor.row)).top() - anchor.top);
}

QString MarkerListView::rowToolTip() const
{
    return m_controller.jumpLocked() ? m_controller.lockHelp()
                                     : QStringLiteral("点击执行 marker 命令");
}

QRect MarkerListView::noteRect(int row) const
{
    const QModelIndex index = m_model.index(row);
    return m_delegate->layoutFor(index, visualRect(index)).noteRect;
}

bool MarkerListView::isEditingNote(int row) const
{
    return row >= 0 && row < m_model.rowCount() &&
           m_delegate->isEditorOpen(m_model.recordAt(row).get());
}

QLineEdit* MarkerListView::noteEditor(int row) const
{
    return qobject_cast<QLineEdit*>(indexWidget(m_model.index(row)));
}

bool MarkerListView::isNoteEditable(int row) const
{
    return row >= 0 && row < m_model.rowCount() &&
           m_model.recordAt(row)->note.get().size() <= editableNoteLength;
}

QString MarkerListView::longNoteHint()
{
    // An import adds the file's markers to those here, so the file's changed note replaces the
    // old one only once the old markers are gone.
    return QStringLiteral("备注超过 %1 个字符，不能在这里修改。\n"
                          "要修改它：导出，在文件中改好这条备注，\n"
                          "删除这里的全部 marker，再导入该文件。")
        .arg(editableNoteLength);
}

void MarkerListView::openNoteEditor(int row)
{
    if (row < 0 || row >= m_model.rowCount() || isEditingNote(row) || !isNoteEditable(row))
        return;
    const QModelIndex index = m_model.index(row);
    const std::shared_ptr<MarkerRecord> record = m_model.recordAt(row);
    m_delegate->setEditorOpen(record.get(), true);
    openPersistentEditor(index);
    relayoutRow(index);
    if (auto* editor = noteEditor(row)) {
        connect(editor, &QLineEdit::returnPressed, this,
                [this, record, editor] { commitNote(record, editor); });
        editor->setFocus(Qt::MouseFocusReason);
        // The item view selects an editor's whole text as it opens it: one key would replace
        // the note. The caret goes to the end instead.
        editor->deselect();
        editor->end(false);
    }
}

void MarkerListView::commitNote(const std::shared_ptr<MarkerRecord>& record, QLineEdit* editor)
{
    m_controller.changeNote(*record, editor->text());
    const QModelIndex index = m_model.index(m_model.rowOf(record.get()));
    m_delegate->setEditorOpen(record.get(), false);
    if (index.isValid()) {
        closePersistentEditor(index);
        relayoutRow(index);
    }
}

void MarkerListView::relayoutRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // Heights of the other rows are kept: the layout pass that follows reads them back.
    emit m_delegate->sizeHintChanged(index);
}

QMenu* MarkerListView::rowMenu(int row)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<MarkerRecord> weak = m_model.recordAt(row);
    QAction* remove =
        menu->addAction(QIcon(symbolPixmap(QStringLiteral("trash"), QSize(16, 16),
                                           palette().color(QPalette::Text), devicePixelRatioF())),
                        QStringLiteral("删除"));
    connect(remove, &QAction::triggered, this, [this, weak] {
        if (const auto record = weak.lock())
            m_controller.deleteMarker(*record);
    });
    return menu;
}

void MarkerListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // A click on the note edits it; it is not a click on the row.
    if (!isEditingNote(index.row()) &&
        noteRect(index.row()).contains(event->position().toPoint())) {
        if (!isNoteEditable(index.row())) {
            m_pressedLongNote = index.row();
            return;
        }
        openNoteEditor(index.row());
        if (QLineEdit* editor = noteEditor(index.row()))
            OpeningClicks::follow(*event, viewport(), editor);
        return;
    }
    m_pressedRow = index.row();
    m_pressPosition = event->position().toPoint();
}

void MarkerListView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedRow < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() <
        QApplication::startDragDistance())
        return;
    const int row = std::exchange(m_pressedRow, -1);
    startRowDrag(row);
}

void MarkerListView::mouseReleaseEvent(QMouseEvent* event)
{
    const int longNote = std::exchange(m_pressedLongNote, -1);
    if (longNote >= 0 && event->button() == Qt::LeftButton &&
        noteRect(longNote).contains(event->position().toPoint()))
        QToolTip::showText(event->globalPosition().toPoint(), longNoteHint(), viewport(),
                           noteRect(longNote));
    const int pressed = std::exchange(m_pressedRow, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != pressed)
        return;
    m_controller.handleRowTap(m_model.recordAt(pressed), pressed, event->modifiers());
}

void MarkerListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event); // a second click is a click of its own
}

void MarkerListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        rowMenu(index.row())->popup(event->globalPos());
}

void MarkerListView::startRowDrag(int row)
{
    const std::shared_ptr<MarkerRecord> record = m_model.recordAt(row);
    m_controller.beginDrag(record);
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    payload->setText(MarkerRecordController::dragPayload(record->id));
    drag->setMimeData(payload);
    const QRect rect = visualRect(m_model.index(row));
    QPixmap image(rect.size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        m_delegate->paintRow(painter, QRect(QPoint(), rect.size()), m_model.index(row));
    }
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(rect.width() / 2, rect.height() / 2));
    const QPointer<MarkerListView> alive = this;
    drag->exec(Qt::MoveAction);
    if (!alive) // the window closed during the drag
        return;
    // A drop outside every row ends the drag as well.
    stopEdgeScroll();
    m_controller.endDrag();
    m_dragOverRow = QUuid();
}

void MarkerListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText())
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_dragOverRow = QUuid();
    dragMoveEvent(event);
}

void MarkerListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText()) {
        stopEdgeScroll();
        m_dragOverRow = QUuid();
        return event->ignore();
    }
    const QPoint position = event->position().toPoint();
    followDragEdge(position);
    if (!dragOver(position))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool MarkerListView::dragOver(QPoint position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        m_dragOverRow = QUuid();
        return false;
    }
    // Entering a row moves the dragged record there; moving within it does nothing more.
    const QUuid id = m_model.recordAt(index.row())->id;
    if (id != m_dragOverRow) {
        m_dragOverRow = id;
        m_controller.dragEntered(id);
    }
    return true;
}

int MarkerListView::edgeDirection(QPoint position) const
{
    if (!hasAutoScroll())
        return 0;
    if (position.y() < autoScrollMargin())
        return -1;
    if (position.y() >= viewport()->height() - autoScrollMargin())
        return 1;
    return 0;
}

void MarkerListView::followDragEdge(QPoint position)
{
    m_dragPosition = position;
    if (edgeDirection(position) == 0)
        return stopEdgeScroll();
    if (m_edgeScroll)
        return;
    m_edgeScrollStep = 0;
    // Drag moves come only while the pointer moves: the list scrolls on a timer of its own.
    m_edgeScroll = m_controller.model().scheduler().schedule(
        edgeScrollInterval, [this] { scrollAtEdge(); }, edgeScrollInterval);
}

void MarkerListView::scrollAtEdge()
{
    const int direction = edgeDirection(m_dragPosition);
    if (direction == 0)
        return stopEdgeScroll();
    // Faster the longer the pointer stays at the edge, up to a page a step.
    m_edgeScrollStep =
        std::min(m_edgeScrollStep + edgeScrollAcceleration, std::max(1, viewport()->height()));
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + direction * m_edgeScrollStep);
    // The pointer now stands over another row: the dragged record moves along.
    dragOver(m_dragPosition);
}

void MarkerListView::stopEdgeScroll()
{
    m_edgeScroll.reset();
}

void MarkerListView::dragLeaveEvent(QDragLeaveEvent*)
{
    stopEdgeScroll();
    m_dragOverRow = QUuid();
}

void MarkerListView::dropEvent(QDropEvent* event)
{
    stopEdgeScroll();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !m_controller.drop(event->mimeData()->text()))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_dragOverRow = QUuid();
}

bool MarkerListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const QModelIndex index = indexAt(help->pos()); index.isValid())
            QToolTip::showText(help->globalPos(),
                               !isNoteEditable(index.row()) &&
                                       noteRect(index.row()).contains(help->pos())
                                   ? longNoteHint()
                                   : rowToolTip(),
                               viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace vantrel
