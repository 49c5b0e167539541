#include "operator/MarkerRowDelegate.h"

#include "operator/MarkerListModel.h"
#include "operator/MarkerRecordController.h"

#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

constexpr int cueLineSpacing = 4;
constexpr int minimumCueWidth = 40;
constexpr int nameFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// The row's record, read from the list model directly: a layout pass asks for every row.
const MarkerRecord* recordOf(const QModelIndex& index)
{
    return static_cast<const MarkerListModel*>(index.model())->recordAt(index.row()).get();
}

} // namespace

QFont MarkerRowLayout::timeFont()
{
    return systemFont(14, QFont::DemiBold);
}

QFont MarkerRowLayout::numberFont()
{
    return systemFont(12, QFont::Medium);
}

QFont MarkerRowLayout::nameFont()
{
    return systemFont(14, QFont::DemiBold);
}

QFont MarkerRowLayout::noteFont(bool placeholder)
{
    QFont font = systemFont(14, QFont::DemiBold);
    font.setItalic(placeholder);
    return font;
}

MarkerRowLayout MarkerRowLayout::of(const MarkerRecord& record, QRect rect, int editorHeight)
{
    // Font metrics are cached per font: measuring thousands of rows stays cheap.
    static const QFontMetrics timeMetrics(timeFont());
    static const QFontMetrics numberMetrics(numberFont());
    static const QFontMetrics nameMetrics(nameFont());
    static const QFontMetrics noteMetrics(noteFont(false));
    static const QFontMetrics placeholderMetrics(noteFont(true));

    MarkerRowLayout row;
    row.time = MarkerRecordController::formatTime(record.elapsedTime);
    if (record.cueNumber)
        row.number = QStringLiteral("#") + *record.cueNumber;
    const QString& note = record.note.get();
    row.placeholder = note.isEmpty();
    row.note = row.placeholder ? QStringLiteral("备注") : note;

    const QRect inner = rect.adjusted(padding, padding, -padding, -padding);
    const int timeWidth = timeMetrics.horizontalAdvance(row.time);
    const bool editing = editorHeight > 0;
    const QFontMetrics& noteShape = row.placeholder ? placeholderMetrics : noteMetrics;
    const int free = inner.width() - timeWidth - 2 * spacing;
    // The open editor shares the width with the cue column; a note takes its own width.
    int noteWidth = editing ? free / 2 : noteShape.horizontalAdvance(row.note);
    noteWidth = std::max(0, std::min(noteWidth, free - minimumCueWidth));
    const int cueWidth = std::max(minimumCueWidth, free - noteWidth);

    row.timeRect = QRect(inner.left(), inner.top(), timeWidth, timeMetrics.height());
    const int cueLeft = row.timeRect.right() + 1 + spacing;
    int cueTop = inner.top();
    if (!row.number.isEmpty()) {
        row.numberRect = QRect(cueLeft, cueTop, cueWidth, numberMetrics.height());
        cueTop += numberMetrics.height() + cueLineSpacing;
    }
    const int oneLine = nameMetrics.height();
    int nameHeight = oneLine;
    if (nameMetrics.horizontalAdvance(record.cueName) > cueWidth) {
        const int wrapped =
            nameMetrics.boundingRect(QRect(0, 0, cueWidth, 1 << 20), nameFlags, record.cueName)
                .height();
        nameHeight = std::min(wrapped, oneLine + nameMetrics.lineSpacing()); // two lines at most
    }
    row.nameRect = QRect(cueLeft, cueTop, cueWidth, nameHeight);
    const int noteHeight = editing ? editorHeight : noteShape.height();
    row.noteRect = QRect(cueLeft + cueWidth + spacing, inner.top(), noteWidth, noteHeight);

    const int content =
        std::max({row.timeRect.height(), row.nameRect.bottom() + 1 - inner.top(), noteHeight});
    row.height = content + 2 * padding;
    return row;
}

MarkerRowDelegate::MarkerRowDelegate(const MarkerRecordController& controller, QListView* view)
    : QStyledItemDelegate(view)
    , m_controller(controller)
    , m_view(view)
{
}

int MarkerRowDelegate::editorHeight()
{
    static const int height = [] {
        QLineEdit probe;
        probe.setFont(MarkerRowLayout::noteFont(false));
        return QFontMetrics(probe.font()).height() + 8; // 4 points of padding above and below
    }();
    return height;
}

void MarkerRowDelegate::setEditorOpen(const MarkerRecord* record, bool open)
{
    if (open)
        m_editing.insert(record);
    else
        m_editing.remove(record);
    invalidate(record);
}

int MarkerRowDelegate::rowWidth() const
{
    return std::max(1, m_view->viewport()->width() - 2 * m_view->spacing());
}

MarkerRowLayout MarkerRowDelegate::layoutFor(const QModelIndex& index, QRect rect) const
{
    const MarkerRecord* record = recordOf(index);
    return MarkerRowLayout::of(*record, rect, isEditorOpen(record) ? editorHeight() : 0);
}

QSize MarkerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = rowWidth();
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const MarkerRecord* record = recordOf(index);
    auto it = m_heights.find(record);
    if (it == m_heights.end())
        it = m_heights.insert(record, layoutFor(index, QRect(0, 0, width, 0)).height);
    return QSize(width, *it);
}

void MarkerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    paintRow(*painter, option.rect, index);
}

void MarkerRowDelegate::paintRow(QPainter& painter, QRect rect, const QModelIndex& index) const
{
    const MarkerRecord* record = recordOf(index);
    const MarkerRowLayout row = layoutFor(index, rect);
    const bool selected = m_controller.selectedMarkerIds().contains(record->id);

    painter.save();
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
    const int width = selected ? 2 : 1;
    QPen pen(selected ? standardColor(StandardColor::Blue) : QColor(Qt::white), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));

    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(MarkerRowLayout::timeFont());
    painter.setPen(standardColor(StandardColor::Yellow));
    painter.drawText(row.timeRect, Qt::AlignLeft | Qt::AlignTop, row.time);
    if (!row.number.isEmpty()) {
        painter.setFont(MarkerRowLayout::numberFont());
        painter.setPen(white(0.7));
        painter.drawText(row.numberRect, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetrics(painter.font())
                             .elidedText(row.number, Qt::ElideRight, row.numberRect.width()));
    }
    painter.setFont(MarkerRowLayout::nameFont());
    painter.setPen(Qt::white);
    painter.save();
    painter.setClipRect(row.nameRect);
    painter.drawText(row.nameRect, nameFlags, record->cueName);
    painter.restore();
    if (!isEditorOpen(record)) {
        painter.setFont(MarkerRowLayout::noteFont(row.placeholder));
        painter.setPen(row.placeholder ? white(0.4) : QColor(Qt::white));
        painter.drawText(row.noteRect, Qt::AlignLeft | Qt::AlignTop, row.note);
    }
    painter.restore();
}

QWidget* MarkerRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setPlaceholderText(QStringLiteral("添加备注..."));
    editor->setFrame(false);
    editor->setFont(MarkerRowLayout::noteFont(false));
    editor->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: rgba(255, 255, 255, 26); border-radius: 4px;"
        " padding: 4px; }"));
    editor->setText(recordOf(index)->note.get());
    return editor;
}

void MarkerRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    editor->setGeometry(layoutFor(index, option.rect).noteRect);
}

} // namespace vantrel
