/*
 * Paints the rows part of the timeline and turns mouse, wheel and trackpad input on it into
 * changes of the timeline state. TimelineRowsArea hands a layout pass to its label column and
 * canvas, which compare it with their copy of the previous one to decide what to repaint; their
 * paint events draw from that copy and a fresh show snapshot. Input goes the other way: handlers
 * change the shared state and emit stateChanged(), and new positions show with the next pass.
 * Geometry and the meter's place must be set before the canvas gets its pass, because it uses
 * both.
 */
#include "TimelineRowsArea.h"

#include "timeline/CueMatching.h"
#include "timeline/RowDrawing.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineRows.h"
#include "timeline/TimelineWindowRules.h"

#include "cueviews/AnalyzedLevelMeter.h"

#include "show/OSCManager.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The text at the largest size between `minimumScale` and 1 of the font's that fits `width`,
// elided when even the least does not.
void drawFittedText(QPainter& painter, const QRectF& rect, QFont font, const QString& text,
                    double minimumScale, Qt::Alignment alignment)
{
    // An empty or negative width would make the scale below meaningless, so nothing is drawn then.
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > rect.width() && natural > 0) {
        // Text 100 wide in a width of 80 with a minimum of 0.7 is scaled by 0.8 and fits; in a
        // width of 50 the scale stops at 0.7 and the elision below cuts the remaining 70.
        const double scale = std::max(minimumScale, rect.width() / natural);
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    // Measured again because the font may have shrunk: eliding with the old metrics would cut text
    // that now fits.
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter),
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

// Draws the followed cue's meter on black with a faint line at its leading edge.
class MeterFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.fillRect(QRectF(0, 0, 1, height()), whiteAt(0.18));
    }
};

// Lays out one name without painting it, so the canvas can keep the result between paints. The
// name is measured at a size that follows the row height (15.2 for a 40 point row, never under
// 11), and rowNameFontSize() picks the final size from that width and the room; what still does
// not fit is elided.
RowNamePill namePill(const TimelineRow& row, double y, double h, double w)
{
    // Text starts at 8 and keeps 8 free on the right; the floor of 1 keeps the room positive in a
    // very narrow lane.
    const double room = std::max(1.0, w - 16);
    const QString name = row.cue.name.isEmpty() ? QStringLiteral("未命名") : row.cue.name;
    QFont font = arialFont(std::max(11.0, 0.38 * h), QFont::DemiBold);
    const double natural = QFontMetricsF(font).horizontalAdvance(name);
    RowNamePill pill;
    pill.font = arialFont(rowNameFontSize(h, natural, room), QFont::DemiBold);
    const QFontMetricsF metrics(pill.font);
    pill.text = metrics.elidedText(name, Qt::ElideRight, room);
    const double textWidth = metrics.horizontalAdvance(pill.text);
    const double textHeight = metrics.height();
    // The pill reaches 4 beyond the text on each side and stays inside the band: with h 40 and
    // text 18 high it starts 10 below the row's top and is 20 high, while with h 22 and text 24
    // high both limits apply and it runs from 1 to 21.
    pill.pill = QRectF(4, y + std::max(1.0, (h - textHeight) * 0.5 - 1),
                       std::min(textWidth, room) + 8, std::min(textHeight + 2, h - 2));
    pill.textRect = QRectF(8, y, room, h);
    return pill;
}

// Whether a row's band at y, h tall, meets the area being painted.
bool meets(const QRect& area, double y, double h)
{
    // QRect::bottom() is the last row of pixels inside, hence the + 1 to get the true edge. A band
    // that merely touches the area does not count.
    return y + h > area.top() && y < area.bottom() + 1;
}

} // namespace

RowLabelColumn::RowLabelColumn(IndexedShow& show, QWidget* parent)
    : QWidget(parent)
    , m_show(show)
{
    setObjectName(QStringLiteral("rowLabelColumn"));
    setAttribute(Qt::WA_TransparentForMouseEvents); // the rows area pans
}

RowLabelColumn::~RowLabelColumn() = default;

// Takes over a pass. The comparison has to come before m_pass and m_rowHeight are overwritten, and
// m_fast has to be set before updateSchedule() reads it.
void RowLabelColumn::showPass(const TimelineState& state, const LayoutPass& pass)
{
    const bool rowsStayed = pass.rowList == m_pass.rowList && pass.originY == m_pass.originY &&
                            pass.visibleFirst == m_pass.visibleFirst &&
                            pass.visibleEnd == m_pass.visibleEnd &&
                            pass.rowHeaderWidth == m_pass.rowHeaderWidth &&
                            state.rowHeight == m_rowHeight;
    m_pass = pass;
    m_rowHeight = state.rowHeight;
    m_fast = pass.rowLabelInterval < 1;
    updateSchedule();
    if (!rowsStayed) {
        // The kept labels are keyed by row index, which may now mean another cue or another place,
        // so they are dropped together with the full repaint.
        m_drawnPlaying.clear();
        update();
    }
    updatePlayingRows();
}

QRect RowLabelColumn::rowRect(int index) const
{
    // Row 3 at height 40 with an origin of 50 starts at 70. Rounding outwards to whole pixels
    // makes the rectangle cover a row at a fractional position entirely.
    const double y = drawing::boundedCoordinate(index * m_rowHeight - m_pass.originY);
    return QRectF(0, y, m_pass.rowHeaderWidth, m_rowHeight).toAlignedRect();
}

// Works out which visible rows play now and compares them with the last look. It only marks
// rectangles; paintEvent() records in m_drawnPlaying what was really drawn, and that record
// decides here whether a label is out of date.
void RowLabelColumn::updatePlayingRows()
{
    const ShowSnapshot show = m_show.snapshot();
    const auto& rows = m_pass.rows();
    std::vector<int> playing;
    for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
        if (isRowPlaying(show, rows[std::size_t(i)]))
            playing.push_back(i);
    }
    // A row that stopped playing needs one more repaint to lose its playing look, although its
    // label is no longer followed.
    for (int i : m_playingRows) {
        if (std::find(playing.begin(), playing.end(), i) == playing.end())
            update(rowRect(i));
    }
    for (int i : playing) {
        const auto drawn = m_drawnPlaying.constFind(i);
        // No entry means the label has not been fully painted since it began to play, so it is
        // marked regardless of its content.
        if (drawn == m_drawnPlaying.cend() || *drawn != rowLabelContent(show, rows[std::size_t(i)]))
            update(rowRect(i));
    }
    m_playingRows = std::move(playing);
}

void RowLabelColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSchedule();
}

void RowLabelColumn::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSchedule();
}

// Keeps at most one source of refreshes: the frame clock while shown and fast, the one-second tick
// while shown otherwise, none while hidden. It is safe to call repeatedly, since a source that
// already fits is left running.
void RowLabelColumn::updateSchedule()
{
    Scheduler& scheduler = m_show.model().scheduler();
    const bool shown = isVisible();
    if (shown && m_fast) {
        m_slowTick.reset();
        if (!m_ticket)
            m_ticket =
                FrameClock::subscribe(scheduler, [this](const FrameClock::Frame&) {
                    updatePlayingRows();
                });
        return;
    }
    m_ticket.reset();
    if (!shown) {
        m_slowTick.reset();
        return;
    }
    // A running tick is kept: replacing it on each pass would start its second anew, and frequent
    // passes could put the refresh off indefinitely.
    if (!m_slowTick || !m_slowTick->isActive())
        m_slowTick = scheduler.schedule(
            toDuration(std::chrono::seconds(1)), [this] { updatePlayingRows(); },
            toDuration(std::chrono::seconds(1)));
}

// Draws the visible rows that meet the dirty area, cell by cell from left to right, and notes
// which playing labels now stand on screen.
void RowLabelColumn::paintEvent(QPaintEvent* event)
{
    if (m_pass.visibleFirst >= m_pass.visibleEnd)
        return;
    QPainter painter(this);
    const ShowSnapshot show = m_show.snapshot();
    const auto& rows = m_pass.rows();
    const RowLabelColumns columns = rowLabelColumns(m_rowHeight, int(rows.size()));
    const QFont timecodeFont = arialFont(columns.timecodeFontSize, QFont::Bold);
    const QFont secondsFont = arialFont(columns.secondsFontSize, QFont::DemiBold);
    const QFont indexFont = arialFont(columns.indexFontSize, QFont::DemiBold);
    const QFont numberFont = arialFont(columns.numberFontSize, QFont::Bold);
    const double h = m_rowHeight;
    const double width = m_pass.rowHeaderWidth;
    for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
        const TimelineRow& row = rows[std::size_t(i)];
        const double y = drawing::boundedCoordinate(row.index * h - m_pass.originY);
        if (!meets(event->rect(), y, h))
            continue;
        const RowLabelContent label = rowLabelContent(show, row);
        // Only a row whose whole rectangle lies in the painted region counts as drawn. After a
        // partial paint the old text may remain in the rest, so its entry is removed and the next
        // look marks the row again.
        if (label.playing && (QRegion(rowRect(i)) - event->region()).isEmpty())
            m_drawnPlaying.insert(i, label);
        else
            m_drawnPlaying.remove(i);
        painter.fillRect(QRectF(0, y, width, h), label.background);
        painter.fillRect(QRectF(0, y + h - 1, width, 1), whiteAt(0.16));

        double x = 0;
        painter.setPen(label.labelColor);
        drawFittedText(painter, QRectF(x, y, columns.timecodeWidth, h), timecodeFont,
                       label.timecode, 0.7, Qt::AlignRight);
        x += columns.timecodeWidth;
        painter.setPen(label.secondsColor);
        drawFittedText(painter, QRectF(x, y, columns.secondsWidth, h), secondsFont, label.seconds,
                       0.7, Qt::AlignRight);
        x += columns.secondsWidth;
        painter.setPen(label.labelColor);
        // With a minimum scale of 1 the ordinal never shrinks; it is elided when too wide.
        drawFittedText(painter, QRectF(x, y, columns.indexWidth, h), indexFont, label.index, 1,
                       Qt::AlignRight);
        x += columns.indexWidth + columns.gap;
        const QRectF cell(x, y, columns.numberWidth, h);
        painter.fillRect(cell, label.numberCell);
        painter.setPen(label.numberColor);
        drawFittedText(painter, cell.adjusted(3, 0, -3, 0), numberFont, label.number, 0.55,
                       Qt::AlignHCenter);
    }
}

RowsCanvas::RowsCanvas(IndexedShow& show, QWidget* parent)
    : QWidget(parent)
    , m_show(show)
{
    setObjectName(QStringLiteral("rowsCanvas"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent); // paints black below the rows: it can scroll
}

// Decides between a full repaint and a cheaper scroll. originX is left out of the comparison on
// purpose: a moved axis is what AxisScroll handles, while any other difference rules scrolling
// out.
void RowsCanvas::showPass(const TimelineState& state, const LayoutPass& pass, int coveredRight)
{
    const bool rowsStayed =
        pass.rowList == m_pass.rowList && pass.originY == m_pass.originY &&
        pass.visibleFirst == m_pass.visibleFirst && pass.visibleEnd == m_pass.visibleEnd &&
        pass.laneWidth == m_pass.laneWidth && pass.rowsAreaHeight == m_pass.rowsAreaHeight &&
        state.pixelsPerSecond == m_pixelsPerSecond && state.rowHeight == m_rowHeight;
    m_pass = pass;
    m_pixelsPerSecond = state.pixelsPerSecond;
    m_rowHeight = state.rowHeight;
    // Pills depend on the rows, their height and the lane width but not on originX, so they
    // survive horizontal movement.
    if (!rowsStayed || m_pills.empty())
        layOutNamePills();
    std::vector<int> playing;
    AxisScroll::Parts parts{movingParts(playing), m_pillArea};
    // A change in the set of playing rows also changes their band colours over the full width,
    // which the moving parts do not cover, so it counts as a changed layout. The part under the
    // meter is cut off the scrolled rectangle.
    m_scroll.showPass(*this, rowsStayed && playing == m_playingRows, m_pass.originX,
                      std::move(parts), rect().adjusted(0, 0, -coveredRight, 0));
    m_playingRows = std::move(playing);
}

// Entry k belongs to row visibleFirst + k, which paintEvent() relies on to find it. It reads
// width(), so the canvas must have its new geometry by then.
void RowsCanvas::layOutNamePills()
{
    m_pills.clear();
    m_pillArea = QRegion();
    for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
        const TimelineRow& row = m_pass.rows()[std::size_t(i)];
        const double y = drawing::boundedCoordinate(row.index * m_rowHeight - m_pass.originY);
        m_pills.push_back(namePill(row, y, m_rowHeight, width()));
        // Anti-aliased edges reach into the next pixel.
        m_pillArea += m_pills.back().pill.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
}

// Appends to `playing`, so the caller passes an empty list. It reads m_pass and the zoom values,
// which showPass() must have replaced beforehand.
QRegion RowsCanvas::movingParts(std::vector<int>& playing) const
{
    QRegion region;
    if (m_pass.playheadX) {
        const double px = drawing::boundedCoordinate(*m_pass.playheadX - m_pass.originX);
        // The playhead is painted 2 wide, from px - 1 to px + 1; the strip adds a pixel on each
        // side so that a fractional position leaves no trace. With playheadX 500 and originX 120
        // it runs from 378 to 382.
        region += QRectF(px - 2, 0, 4, height()).toAlignedRect();
    }
    const ShowSnapshot show = m_show.snapshot();
    const auto& rows = m_pass.rows();
    for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
        if (!isRowPlaying(show, rows[std::size_t(i)]))
            continue;
        playing.push_back(i);
        if (const std::optional<RowBlock> block =
                rowBlock(show, rows, i, m_pixelsPerSecond, m_rowHeight, m_pass.originX,
                         m_pass.originY, width()))
            region += block->progress.adjusted(-2, 0, 2, 0).toAlignedRect();
    }
    return region;
}

// Paints in layers, one loop each, so that no row's band covers a block or a pill: bands, blocks,
// name pills and last the playhead on top. The playhead stands outside the row test and so appears
// even with no visible rows.
void RowsCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, Qt::black); // below the last row
    const double w = width();
    const double h = m_rowHeight;
    const auto& rows = m_pass.rows();
    if (m_pass.visibleFirst < m_pass.visibleEnd) {
        const ShowSnapshot show = m_show.snapshot();
        for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
            const TimelineRow& row = rows[std::size_t(i)];
            const double y = drawing::boundedCoordinate(row.index * h - m_pass.originY);
            if (!meets(area, y, h))
                continue;
            painter.fillRect(QRectF(0, y, w, h), rowBackground(row.index, isRowPlaying(show, row)));
            painter.fillRect(QRectF(0, y + h - 1, w, 1), whiteAt(0.16));
        }
        for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
            if (!meets(area, drawing::boundedCoordinate(i * h - m_pass.originY), h))
                continue;
            const std::optional<RowBlock> block =
                rowBlock(show, rows, i, m_pixelsPerSecond, h, m_pass.originX, m_pass.originY, w);
            if (!block)
                continue;
            painter.save();
            // The clip cuts off the outline's outer half, and restore() lifts it again before the
            // next block.
            painter.setClipRect(block->rect);
            painter.fillRect(block->rect, block->fill);
            if (block->playing)
                painter.fillRect(block->progress, whiteAt(0.32));
            painter.setPen(drawing::strokePen(block->outline, block->outlineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(block->rect); // clipped: only the inner half shows
            painter.restore();
        }
        // Switched on only now: the rounded pills need it, while the bands and blocks before are
        // drawn with hard edges.
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = m_pass.visibleFirst; i < m_pass.visibleEnd; ++i) {
            const TimelineRow& row = rows[std::size_t(i)];
            const double y = drawing::boundedCoordinate(row.index * h - m_pass.originY);
            if (!meets(area, y, h))
                continue;
            const std::size_t kept = std::size_t(i - m_pass.visibleFirst);
            // Falls back to a fresh layout when no kept pill exists for this row.
            const RowNamePill pill = kept < m_pills.size() ? m_pills[kept] : namePill(row, y, h, w);
            painter.save();
            painter.setClipRect(QRectF(0, y, w, h));
            QPainterPath path;
            path.addRoundedRect(pill.pill, 3, 3);
            painter.fillPath(path, withOpacity(QColor(Qt::black), 0.55));
            painter.setFont(pill.font);
            painter.setPen(Qt::white);
            painter.drawText(pill.textRect, Qt::AlignLeft | Qt::AlignVCenter, pill.text);
            painter.restore();
        }
    }
    if (m_pass.playheadX) {
        const double px = *m_pass.playheadX - m_pass.originX;
        if (px >= -2 && px <= w + 2)
            painter.fillRect(QRectF(px - 1, 0, 2, height()), Qt::white);
    }
}

// The children belong to this widget through Qt's parent chain. m_meter takes m_meterFrame in its
// initialiser, so the frame has to stay declared before it.
TimelineRowsArea::TimelineRowsArea(TimelineState& state, IndexedShow& show, Scheduler& scheduler,
                                   WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_show(show)
    , m_scheduler(scheduler)
    , m_labels(new RowLabelColumn(show, this))
    , m_canvas(new RowsCanvas(show, this))
    , m_meterFrame(new MeterFrame(this))
    , m_meter(new AnalyzedLevelMeter(scheduler, MeterStyle::timeline(), store, m_meterFrame))
{
    setObjectName(QStringLiteral("rowsArea"));
    m_meterFrame->setObjectName(QStringLiteral("followedLevelMeter"));
    m_meterFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // It covers the canvas: the meter's frames repaint the meter alone.
    m_meterFrame->setAttribute(Qt::WA_OpaquePaintEvent);
    m_meter->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_meterFrame->hide();
    setAttribute(Qt::WA_AcceptTouchEvents, false);
}

TimelineRowsArea::~TimelineRowsArea() = default;

// The order matters: the canvas lays out its pills from its new width, and the covered width can
// only be measured once placeMeter() has shown or hidden the frame. With the canvas from 200 to
// pixel 999 and the meter at 922, 999 - 922 + 1 = 78 points are covered.
void TimelineRowsArea::showPass(const LayoutPass& pass)
{
    m_pass = pass;
    const double height = pass.rowsAreaHeight;
    m_labels->setGeometry(QRectF(0, 0, pass.rowHeaderWidth, height).toAlignedRect());
    m_canvas->setGeometry(QRectF(pass.rowHeaderWidth, 0, pass.laneWidth, height).toAlignedRect());
    placeMeter(pass);
    m_labels->showPass(m_state, pass);
    // The meter covers the canvas's trailing edge: that part is not scrolled.
    const int covered =
        m_meterFrame->isVisible() ? std::max(0, m_canvas->geometry().right() - m_meterFrame->x() + 1)
                                  : 0;
    m_canvas->showPass(m_state, pass, covered);
}

// Without a followed cue or a file path for it, the frame is hidden and the meter's inputs are
// cleared, so it does not keep the previous cue's.
void TimelineRowsArea::placeMeter(const LayoutPass& pass)
{
    const ShowSnapshot show = m_show.snapshot();
    const PlayingCue* cue = followedCue(show.playingCues);
    const std::optional<QString> path = followedMeterPath(show, pass.rows());
    if (!cue || !path || path->isEmpty()) {
        m_meterFrame->hide();
        m_meter->setInputs({});
        return;
    }
    m_meter->setInputs({path, cue->elapsed, cue->startTime, cue->endTime, false,
                        cue->isRunning && !cue->isPaused});
    m_meterFrame->setGeometry(
        QRectF(std::max(0.0, width() - meterWidth), 0, meterWidth, pass.rowsAreaHeight)
            .toAlignedRect());
    m_meter->setGeometry(m_meterFrame->rect().adjusted(4, 8, -4, -8));
    m_meterFrame->show();
    m_meterFrame->raise();
}

// Starts a pan. m_panStart doubles as the flag for one in progress, which the move and release
// handlers test.
void TimelineRowsArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_panStart = event->globalPosition();
}

void TimelineRowsArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panStart)
        return;
    // Global positions: the rows move under the pointer while it pans.
    panChanged(m_state, *m_panStart, event->globalPosition(), m_pass.originX, m_pass.originY);
    emit stateChanged();
}

void TimelineRowsArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_panStart)
        return;
    m_panStart.reset();
    panEnded(m_state);
    emit stateChanged();
}

void TimelineRowsArea::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Some mice and modifier combinations report the wheel on the horizontal axis, so x stands in
    // when y is 0.
    const int steps =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (steps == 0)
        return;
    // The power makes steps cancel out: +120 gives 1.1 and -120 gives 1 / 1.1, and two half
    // notches equal one whole.
    pinchStep(std::pow(1.1, steps / 120.0)); // one notch: 10 %
    // A wheel has no end event, so each step replaces the pending end with a later one.
    m_pinchEnd = m_scheduler.schedule(toDuration(pinchEndDelay), [this] { endPinch(); });
    event->accept();
}

bool TimelineRowsArea::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports an increment: a value of 0.02 becomes a factor of 1.02.
            pinchStep(1 + gesture->value());
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture && m_pinching) {
            // A wheel step may have left an end pending; dropped here, it cannot cut short a pinch
            // that begins soon after.
            m_pinchEnd.reset();
            endPinch();
            return true;
        }
    }
    return QWidget::event(event);
}

// One zoom step, shared by wheel and trackpad; the first one opens the pinch. Factors are gathered
// into a total per axis, so pressing or releasing Shift midway switches the axis without losing
// what the other has reached.
void TimelineRowsArea::pinchStep(double factor)
{
    if (!m_pinching) {
        m_pinching = true;
        m_pixelsMagnification = 1;
        m_rowMagnification = 1;
    }
    // Shift as the keyboard holds it now, not as the event saw it.
    const bool shift = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    double& magnification = shift ? m_rowMagnification : m_pixelsMagnification;
    // A factor that is zero, negative or not finite would spoil the running product for the rest
    // of the pinch, so it is left out.
    if (std::isfinite(factor) && factor > 0)
        magnification *= factor;
    pinchChanged(m_state, magnification, shift);
    // Held at the bound the axis stopped at, so turning back takes effect at once.
    const std::optional<double> base = shift ? m_state.pinchBaseRow : m_state.pinchBasePixels;
    // With a base of 80 and the zoom stopped at 160, a magnification of 2.5 is set back to 2; a
    // following factor of 0.9 then gives 144, where 2.25 would still ask for 180.
    if (base && *base > 0)
        magnification = (shift ? m_state.rowHeight : m_state.pixelsPerSecond) / *base;
    emit stateChanged();
}

void TimelineRowsArea::endPinch()
{
    // Can be reached from the timer as well as from the trackpad's end event; the flag lets
    // pinchEnded() run once per pinch.
    if (!m_pinching)
        return;
    m_pinching = false;
    pinchEnded(m_state);
    emit stateChanged();
}

} // namespace vantrel
