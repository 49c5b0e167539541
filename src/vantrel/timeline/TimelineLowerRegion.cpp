/*
 * Shows the cue strip beside its corner block and turns sideways drags into scrolling of the
 * shared axis. A pass enters through the region's showPass, which places the child widgets first
 * and hands the pass on last, since the strip sizes its label font and marker area from its own
 * height. The strip keeps the pass, the scale and the playing rows; painting works from the first
 * two and asks the show again which rows play. Mouse presses fall through the strip to the region,
 * whose handlers change the shared state and emit stateChanged(). The widgets follow only when the
 * next pass arrives.
 */
#include "TimelineLowerRegion.h"

#include "timeline/CueMatching.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineRows.h"

#include "shared/Colors.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Width taken by the corner block; the strip begins this far from the region's left edge.
constexpr double sideColumns = TimelineState::sideColumnsWidth;
// A block's label starts this far into the visible part of the block.
constexpr double labelInset = 8;

class CornerBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The right-hand and top lines are drawn here, on the block itself; the toggle bar's margins
    // leave them uncovered.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), whiteAt(0.06));
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), whiteAt(0.2));
        drawTopLine(painter, width(), whiteAt(0.2));
    }
};

} // namespace

CueStripCanvas::CueStripCanvas(IndexedShow& show, QWidget* parent)
    : QWidget(parent)
    , m_show(show)
{
    setObjectName(QStringLiteral("cueStrip"));
    setAttribute(Qt::WA_TransparentForMouseEvents); // the region drags
    setAttribute(Qt::WA_OpaquePaintEvent);           // paints black beyond the blocks: it scrolls
}

void CueStripCanvas::showPass(const TimelineState& state, const LayoutPass& pass)
{
    std::vector<int> playing = playingRows(m_show.snapshot(), pass.rows());
    // Must be compared before m_pass is overwritten below. originX and the marker are left out and
    // go to m_scroll separately, so a pass that only scrolls still counts as the same layout.
    const bool sameLayout = pass.rowList == m_pass.rowList &&
                            pass.rowHeaderWidth == m_pass.rowHeaderWidth &&
                            pass.stripWidth == m_pass.stripWidth &&
                            pass.lowerRegionPaneHeight == m_pass.lowerRegionPaneHeight &&
                            state.pixelsPerSecond == m_pixelsPerSecond && playing == m_playingRows;
    m_pass = pass;
    m_pixelsPerSecond = state.pixelsPerSecond;
    m_playingRows = std::move(playing);
    // Stays empty without a marker. With one at x = 100 it spans 98 to 102, rounded outwards to
    // whole points.
    QRegion marker;
    if (pass.stripMarkerX)
        marker = QRectF(*pass.stripMarkerX - 2, 0, 4, height()).toAlignedRect();
    m_scroll.showPass(*this, sameLayout, pass.originX, {marker, leadingLabel()});
}

double CueStripCanvas::blockX(const TimelineRow& row) const
{
    // The subtraction turns a region coordinate into a strip coordinate. With a header width of
    // 200, 28 points per second, a start at 10 s, originX 100 and side columns of 56: 200 + (280 −
    // 100) − 56 = 324.
    return m_pass.rowHeaderWidth + (m_pixelsPerSecond * row.start - m_pass.originX) - sideColumns;
}

QFont CueStripCanvas::labelFont() const
{
    // 46% of the height, held between 16 and 26: a height of 40 gives 18.4, a height of 30 would
    // give 13.8 and so gets 16.
    return arialFont(std::min(std::max(0.46 * height(), 16.0), 26.0), QFont::DemiBold);
}

std::pair<int, int> CueStripCanvas::rowsInSight(double left, double right) const
{
    // x = rowHeaderWidth + pps × t − originX − 56; a block is at least a point wide.
    const double pps = m_pixelsPerSecond;
    // Written as a negation so that NaN is caught along with zero and negative scales; without a
    // usable scale there is nothing to divide by and every row is returned.
    if (!(pps > 0))
        return {0, int(m_pass.rows().size())};
    const double offset = m_pass.originX + sideColumns - m_pass.rowHeaderWidth;
    return rowsMeeting(m_pass.rows(), (left - 1 + offset) / pps, (right + 1 + offset) / pps);
}

QRegion CueStripCanvas::leadingLabel() const
{
    const auto& rows = m_pass.rows();
    const double pps = m_pixelsPerSecond;
    // Starts at the first row that may meet x = 0 and stops at the first block starting at or
    // right of the edge, because such a block carries its label along as it scrolls.
    for (std::size_t i = std::size_t(rowsInSight(0, 0).first); i < rows.size(); ++i) {
        const double x = blockX(rows[i]);
        if (x >= 0)
            break;
        // A block lasts until the next cue starts; the last row has no next cue and uses its own
        // end. paintEvent computes the same, and the two must agree.
        const double end = i + 1 < rows.size() ? rows[i + 1].start : rows[i].end();
        const double right = x + std::max(1.0, pps * end - pps * rows[i].start);
        if (right <= 0)
            continue;
        const QFontMetricsF metrics(labelFont());
        const double room = right - labelInset;
        const double text =
            metrics.horizontalAdvance(metrics.elidedText(cueStripLabel(rows[i]), Qt::ElideRight,
                                                         std::max(0.0, room)));
        // Covers the inset, the elided text and 2 points to spare, but no more than the block:
        // with right = 100 and text 50 wide, min(100, 58) + 2 = 60.
        return QRectF(0, 0, std::min(right, labelInset + text) + 2, height()).toAlignedRect();
    }
    return {};
}

void CueStripCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Needed on every paint: with WA_OpaquePaintEvent Qt does not clear the background first.
    painter.fillRect(event->rect(), Qt::black); // beyond the last block
    const auto& rows = m_pass.rows();
    if (rows.empty())
        return;
    const double w = width();
    const double h = height();
    const double pps = m_pixelsPerSecond;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const ShowSnapshot show = m_show.snapshot();
    // QRect::right() is the last column inside the rectangle, so one is added to get its outer
    // edge.
    const auto [firstRow, endRow] = rowsInSight(event->rect().left(), event->rect().right() + 1);
    for (std::size_t i = std::size_t(firstRow); i < std::size_t(endRow); ++i) {
        const TimelineRow& row = rows[i];
        const double x = blockX(row);
        const double end = i + 1 < rows.size() ? rows[i + 1].start : row.end();
        const double blockWidth = std::max(1.0, pps * end - pps * row.start);
        if (x + blockWidth < 0 || x > w)
            continue;
        const double left = drawing::boundedCoordinate(x);
        const QRectF block(left, 0, drawing::boundedCoordinate(x + blockWidth) - left, h);
        painter.save();
        // Keeps the label and outline inside the block; undone by the restore() at the end of the
        // loop body.
        painter.setClipRect(block);
        const bool playing = isRowPlaying(show, row);
        const QColor fill = rowFillColor(row, playing);
        painter.fillRect(block, fill);
        if (playing) {
            painter.setPen(drawing::strokePen(standardColor(StandardColor::Yellow), 1));
            painter.setBrush(Qt::NoBrush);
            // A stroke is centred on its path, so insetting by half the pen width keeps the whole
            // line within the clip.
            painter.drawRect(block.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter.fillRect(QRectF(block.right() - 1, 0, 1, h),
                             withOpacity(QColor(Qt::black), 0.35));
        }
        // A block cut off on the left keeps its label in sight: left = −50 puts it at 8, left =
        // 120 at 128. leadingLabel relies on the same inset.
        const double labelLeft = std::max(0.0, block.left()) + labelInset;
        if (block.right() - labelLeft > 28) {
            painter.setPen(wantsDarkText(fill) ? Qt::black : Qt::white);
            const QRectF room(labelLeft, 0, block.right() - labelLeft, h);
            painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(cueStripLabel(row), Qt::ElideRight, room.width()));
        }
        painter.restore();
    }
    drawPlayheadMarker(painter, m_pass.stripMarkerX, h);
}

TimelineLowerRegion::TimelineLowerRegion(TimelineState& state, IndexedShow& show, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_corner(new CornerBlock(this))
    , m_strip(new CueStripCanvas(show, this))
{
    setObjectName(QStringLiteral("lowerRegion"));
    m_corner->setObjectName(QStringLiteral("cornerBlock"));
    auto* bar = new QVBoxLayout(m_corner);
    // One point free at the top and right, where the corner block draws its lines.
    bar->setContentsMargins(0, 1, 1, 0);
    bar->setSpacing(0);
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder}) {
        auto* toggle = new TrackToggleButton(kind, m_corner);
        // The click flips the flag in the state, not the button's own mark; showPass later sets
        // the button from the state.
        connect(toggle, &QAbstractButton::clicked, this, [this, kind] {
            trackShown(m_state, kind) = !trackShown(m_state, kind);
            emit stateChanged();
        });
        bar->addWidget(toggle, 1);
        // Indexed by the kind's value, so these three kinds must keep values from 0 to 2.
        m_toggles[std::size_t(kind)] = toggle;
    }
}

void TimelineLowerRegion::showPass(const LayoutPass& pass)
{
    // Only the marker's top point is the region's own to move: the rest is the strip's.
    if (pass.stripMarkerX != m_pass.stripMarkerX)
        update(QRect(int(sideColumns), 0, std::max(0, width() - int(sideColumns)), 1));
    // Replaced only after the marker comparison above, which needs the previous pass.
    m_pass = pass;
    const double height = pass.lowerRegionPaneHeight;
    m_corner->setGeometry(QRectF(0, 0, sideColumns, height).toAlignedRect());
    m_strip->setGeometry(
        QRectF(sideColumns, 1, pass.stripWidth, std::max(0.0, height - 1)).toAlignedRect());
    // setChecked() does not emit clicked(), so this cannot flip the state back.
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        toggle(kind).setChecked(trackShown(m_state, kind));
    m_strip->showPass(m_state, pass);
}

void TimelineLowerRegion::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(sideColumns, 0, width() - sideColumns, height()), Qt::black);
    painter.fillRect(QRectF(sideColumns, 0, width() - sideColumns, 1), whiteAt(0.2));
    if (m_pass.stripMarkerX) // the strip draws the rest of the marker below this line
        drawPlayheadMarker(painter, sideColumns + *m_pass.stripMarkerX, 1);
}

void TimelineLowerRegion::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses over the corner block's columns, start no drag.
    if (event->button() != Qt::LeftButton || event->position().x() < sideColumns)
        return QWidget::mousePressEvent(event);
    m_dragStart = event->globalPosition();
    // The origin is frozen at the press. Moves are measured from there in global coordinates, so
    // passes arriving during the drag do not shift its reference.
    m_dragOrigin = m_pass.originX;
}

void TimelineLowerRegion::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart)
        return;
    stripPanChanged(m_state, *m_dragStart, event->globalPosition(), m_dragOrigin);
    emit stateChanged();
}

void TimelineLowerRegion::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag running; the pan is ended once, by the left button.
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    m_dragStart.reset();
    stripPanEnded(m_state);
    emit stateChanged();
}

} // namespace vantrel
