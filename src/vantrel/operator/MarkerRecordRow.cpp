/*
 * Draws one row of the marker list and turns mouse, menu, drag and Return-key input into calls on
 * its callbacks; it never writes to the record itself. Outside state arrives through setState,
 * while the note comes from a subscription that leads to showNote. The note label and the line
 * editor take turns being visible, and which one is hidden is the only record of whether editing
 * is under way. A left press is merely remembered in m_pressed, and the following move or release
 * decides whether it was a drag or a tap.
 */
#include "operator/MarkerRecordRow.h"

#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr int padding = 8; // the row's inner margin

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// The colour is set in the label's palette, not in a style sheet, so showNote can later swap just
// that role. The parent owns the label.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // cue names and notes are never markup
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

MarkerRecordRow::MarkerRecordRow(std::shared_ptr<MarkerRecord> record,
                                 const std::function<QString(double)>& formatTime,
                                 Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_record(std::move(record))
    , m_callbacks(std::move(callbacks))
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(12);

    const QFont semibold = systemFont(14, QFont::DemiBold);
    QLabel* time = plainLabel(formatTime(m_record->elapsedTime), semibold,
                              standardColor(StandardColor::Yellow), this);
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(time, 0, Qt::AlignTop);

    auto* cue = new QVBoxLayout;
    cue->setSpacing(4);
    cue->setContentsMargins(0, 0, 0, 0);
    if (m_record->cueNumber) {
        cue->addWidget(plainLabel(QStringLiteral("#") + *m_record->cueNumber,
                                  systemFont(12, QFont::Medium), white(0.7), this));
    }
    QLabel* name = plainLabel(m_record->cueName, semibold, Qt::white, this);
    name->setWordWrap(true);
    name->setMaximumHeight(2 * name->fontMetrics().lineSpacing()); // at most two lines
    // Ignoring the width hint keeps a long name from widening the row: it wraps in whatever width
    // is left, and the minimum below stops it from shrinking to nothing.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(40);
    cue->addWidget(name);
    // The editor has the same stretch of 1, so the cue column takes all the spare width while the
    // editor is hidden and shares it during editing.
    layout->addLayout(cue, 1);

    m_noteLabel = plainLabel(QString(), semibold, Qt::white, this);
    m_noteLabel->setCursor(Qt::IBeamCursor);
    m_noteLabel->installEventFilter(this);
    layout->addWidget(m_noteLabel, 0, Qt::AlignTop);

    m_noteEditor = new QLineEdit(this);
    m_noteEditor->setPlaceholderText(QStringLiteral("添加备注..."));
    m_noteEditor->setFrame(false);
    m_noteEditor->setFont(semibold);
    m_noteEditor->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: rgba(255, 255, 255, 26); border-radius: 4px;"
        " padding: 4px; }"));
    m_noteEditor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without an explicit hide the editor would appear together with the row, and isEditingNote
    // would report true from the start.
    m_noteEditor->hide();
    connect(m_noteEditor, &QLineEdit::returnPressed, this, &MarkerRecordRow::commitNote);
    layout->addWidget(m_noteEditor, 1, Qt::AlignTop);

    m_menu = new QMenu(this);
    QAction* remove =
        m_menu->addAction(QIcon(symbolPixmap(QStringLiteral("trash"), QSize(16, 16),
                                             palette().color(QPalette::Text), devicePixelRatioF())),
                          QStringLiteral("删除"));
    connect(remove, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so each callback is tested before use.
        if (m_callbacks.onDelete)
            m_callbacks.onDelete();
    });

    // Subscribed only once m_noteLabel exists, because showNote writes to it. As the last member
    // declared, the subscription is destroyed first, before the row lets go of the record.
    m_noteSubscription = m_record->note.subscribe([this](const QString& note) { showNote(note); });
    setToolTip(QStringLiteral("点击执行 marker 命令"));
}

MarkerRecordRow::~MarkerRecordRow() = default;

void MarkerRecordRow::setState(const State& state)
{
    if (state == m_state)
        return;
    // The effect is touched only when dimming flips, so a change of selection alone leaves it in
    // place. It covers the child labels too, which paintEvent could not do.
    if (state.dimmed != m_state.dimmed) {
        QGraphicsOpacityEffect* veil = nullptr;
        if (state.dimmed) {
            veil = new QGraphicsOpacityEffect(this);
            veil->setOpacity(0.5);
        }
        setGraphicsEffect(veil); // replaces (and deletes) the former one
    }
    m_state = state;
    // A locked row still reports its taps through onTap; only the tooltip changes here, and
    // refusing the tap is left to the receiver.
    setToolTip(state.jumpLocked ? state.lockHelp : QStringLiteral("点击执行 marker 命令"));
    update();
}

bool MarkerRecordRow::isEditingNote() const
{
    // isHidden reads the editor's own flag, so the answer holds even while the row itself is not
    // on screen, where isVisible would be false.
    return !m_noteEditor->isHidden();
}

void MarkerRecordRow::openNoteEditor()
{
    // A second call must not reload the text, or it would overwrite what has been typed so far.
    if (isEditingNote())
        return;
    m_noteEditor->setText(m_record->note.get());
    m_noteLabel->hide();
    m_noteEditor->show();
    m_noteEditor->setFocus(Qt::MouseFocusReason);
}

void MarkerRecordRow::commitNote()
{
    const QString note = m_noteEditor->text();
    // Called even when the text is unchanged or empty. It runs before the swap below, so a note
    // updated during the call reaches the label while it is still hidden.
    if (m_callbacks.onNoteChange)
        m_callbacks.onNoteChange(note);
    m_noteEditor->hide();
    m_noteLabel->show();
}

// Starts from a fresh upright font each time, so the italics of the placeholder vanish once there
// is a note. The placeholder lives only in the label; the editor reads the record and opens empty
// for an empty note.
void MarkerRecordRow::showNote(const QString& note)
{
    QFont font = systemFont(14, QFont::DemiBold);
    QPalette palette = m_noteLabel->palette();
    if (note.isEmpty()) {
        font.setItalic(true);
        palette.setColor(QPalette::WindowText, white(0.4));
        m_noteLabel->setText(QStringLiteral("备注"));
    } else {
        palette.setColor(QPalette::WindowText, Qt::white);
        m_noteLabel->setText(note);
    }
    m_noteLabel->setFont(font);
    m_noteLabel->setPalette(palette);
}

void MarkerRecordRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_state.selected ? standardColor(StandardColor::Blue) : QColor(Qt::white);
    fill.setAlphaF(m_state.selected ? 0.2f : 0.05f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);

    // The outline is a plain rectangle over the rounded fill.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int width = m_state.selected ? 2 : 1;
    QPen pen(m_state.selected ? standardColor(StandardColor::Blue) : QColor(Qt::white), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is inset by half the pen width to keep the
    // stroke inside the widget. Selected, a 100 by 60 row gives a 98 by 58 rectangle at (1, 1),
    // whose 2-pixel stroke covers 0 to 2 at the left edge.
    painter.drawRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
}

void MarkerRecordRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_pressPosition = event->position().toPoint();
}

void MarkerRecordRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Small jitters remain a click. With a start distance of 10, a move by (6, 3) sums to 9 and is
    // ignored, while (6, 4) sums to 10 and starts the drag.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Cleared before the callback, so the release cannot count as a tap and later moves cannot
    // start a second drag. No member may be touched after the callback.
    m_pressed = false;
    if (m_callbacks.onDragStart)
        m_callbacks.onDragStart(); // may run a drag loop; this row may be gone afterwards
}

void MarkerRecordRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // Letting go outside the row cancels the click. The modifiers passed on are those held at
    // release, not at the press.
    if (rect().contains(event->position().toPoint()) && m_callbacks.onTap)
        m_callbacks.onTap(event->modifiers());
}

void MarkerRecordRow::contextMenuEvent(QContextMenuEvent* event)
{
    m_menu->popup(event->globalPos());
}

void MarkerRecordRow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any text is accepted at this stage; whether it names a suitable record is settled in
    // dropEvent.
    if (!event->mimeData()->hasText())
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (m_callbacks.onDragEnter)
        m_callbacks.onDragEnter();
}

// Repeats the answer of dragEnterEvent for each move but makes no callback, so reordering is
// triggered by entering a row, not by moving within it.
void MarkerRecordRow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText())
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MarkerRecordRow::dropEvent(QDropEvent* event)
{
    // A missing callback or a false result refuses the drop, so the drag's source is not told that
    // a move took place.
    const bool handled = m_callbacks.onDrop && m_callbacks.onDrop(event->mimeData()->text());
    if (!handled)
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool MarkerRecordRow::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the note edits it; it is not a click on the row.
    if (watched == m_noteLabel && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openNoteEditor();
        // Returning true keeps the press from the label and the row, so m_pressed stays false and
        // the release is no tap. Other buttons pass through, which leaves the context menu working
        // on the note.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
