/*
 * Draws the time ruler with its flash colours and playhead marker, and turns vertical drags on it
 * into changes of the split. A layout pass is stored and given to AxisScroll, which handles
 * movement of the axis; painting then works from the stored pass and zoom. The flash is separate:
 * its colours are computed from the state and the scheduler's clock at paint time, so a frame
 * subscription merely asks for repaints while it moves. Drag handlers change the shared state and
 * emit stateChanged().
 */
#include "TimelineRulerBar.h"

#include "timeline/Ruler.h"
#include "timeline/RulerFlash.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TimelineGestures.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace vantrel {

TimelineRulerBar::TimelineRulerBar(TimelineState& state, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("ruler"));
    setCursor(Qt::SizeVerCursor);
    setAttribute(Qt::WA_OpaquePaintEvent); // its first flash layer is black: it can scroll
}

TimelineRulerBar::~TimelineRulerBar() = default;

namespace {

// A labelled tick that has left the ruler (2 points beyond its edge) takes its label along,
// though the label still reaches into it: the labels at the leading edge do not scroll.
constexpr int leadingLabels = 80;

QRegion markerStrip(const std::optional<double>& x, int height)
{
    if (!x)
        return {};
    return QRectF(*x - 2, 0, 4, height).toAlignedRect();
}

} // namespace

void TimelineRulerBar::showPass(const LayoutPass& pass)
{
    // m_state is shared and may have changed already, so the zoom is compared with the copy kept
    // from the last pass.
    const bool sameLayout = pass.rowHeaderWidth == m_pass.rowHeaderWidth &&
                            pass.windowWidth == m_pass.windowWidth &&
                            m_state.pixelsPerSecond == m_pixelsPerSecond;
    m_pass = pass;
    m_pixelsPerSecond = m_state.pixelsPerSecond;
    // rulerMarkerX is used as a position in this widget, so originX is not subtracted from it here
    // or when painting.
    m_scroll.showPass(*this, sameLayout, pass.originX,
                      {markerStrip(pass.rulerMarkerX, height()),
                       QRegion(0, 0, leadingLabels, height())});
}

void TimelineRulerBar::flashChanged()
{
    update();
    // A running subscription reads m_state anew on each frame and so picks up a changed flash by
    // itself; a hidden bar needs no frames.
    if (m_ticket || !isVisible())
        return;
    m_ticket = FrameClock::subscribe(m_scheduler, [this](const FrameClock::Frame& frame) {
        // Comes before the test, so the frame on which the flash comes to rest is still painted.
        update();
        if (!rulerFlashMoving(m_state, frame.time))
            m_ticket.reset(); // allowed inside the frame callback
    });
}

void TimelineRulerBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_ticket.reset();
}

void TimelineRulerBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    // The layers are painted in the order given, each over the one before.
    for (const QColor& layer : rulerFlashColors(m_state, m_scheduler.clock().now()))
        painter.fillRect(area, layer);

    const QFont font = arialFont(10, QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (const RulerTick& tick :
         rulerTicks(m_pass.originX, width(), m_pass.rowHeaderWidth, m_pixelsPerSecond)) {
        if (tick.labelled) {
            painter.fillRect(QRectF(tick.x, 1, 1, 10), whiteAt(0.7));
            painter.setPen(whiteAt(0.62));
            const double textWidth = metrics.horizontalAdvance(tick.label);
            // The label is centred on y = 18: with metrics 12 high it runs from 12 to 24, below
            // the tick.
            painter.drawText(
                QRectF(tick.x + 4, 18 - metrics.height() / 2, textWidth + 2, metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, tick.label);
        } else {
            painter.fillRect(QRectF(tick.x, 1, 1, 5), whiteAt(0.32));
        }
    }
    drawTopLine(painter, width(), whiteAt(0.45));
    drawBottomLine(painter, width(), height(), whiteAt(0.2));
    drawPlayheadMarker(painter, m_pass.rulerMarkerX, height());
}

void TimelineRulerBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragStart = event->globalPosition();
    // The pane height is taken once at the press, so passes that arrive during the drag do not
    // shift the value it is measured with.
    m_dragCurrent = m_pass.lowerRegionPaneHeight;
}

void TimelineRulerBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart)
        return;
    // Global positions stay comparable even if the bar itself moves along with the split.
    splitDragChanged(m_state, *m_dragStart, event->globalPosition(), m_dragCurrent);
    emit stateChanged();
}

void TimelineRulerBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    m_dragStart.reset();
    splitDragEnded(m_state);
    emit stateChanged();
}

} // namespace vantrel
