#include "TimelineLowerRegion.h"

#include "timeline/SectionDrawing.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineRows.h"

#include "shared/Colors.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr double sideColumns = TimelineState::sideColumnsWidth;

class CornerBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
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
}

void CueStripCanvas::showPass(const TimelineState& state, const LayoutPass& pass)
{
    m_pass = pass;
    m_pixelsPerSecond = state.pixelsPerSecond;
    update();
}

void CueStripCanvas::paintEvent(QPaintEvent*)
{
    const auto& rows = m_pass.rows();
    if (rows.empty())
        return;
    QPainter painter(this);
    const double w = width();
    const double h = height();
    const double pps = m_pixelsPerSecond;
    const QFont font = arialFont(std::min(std::max(0.46 * h, 16.0), 26.0), QFont::DemiBold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const ShowSnapshot show = m_show.snapshot();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TimelineRow& row = rows[i];
        const double x = m_pass.rowHeaderWidth + (pps * row.start - m_pass.originX) - sideColumns;
        const double end = i + 1 < rows.size() ? rows[i + 1].start : row.end();
        const double blockWidth = std::max(1.0, pps * end - pps * row.start);
        if (x + blockWidth < 0 || x > w)
            continue;
        const double left = drawing::boundedCoordinate(x);
        const QRectF block(left, 0, drawing::boundedCoordinate(x + blockWidth) - left, h);
        painter.save();
        painter.setClipRect(block);
        const bool playing = isRowPlaying(show, row);
        const QColor fill = rowFillColor(row, playing);
        painter.fillRect(block, fill);
        if (playing) {
            painter.setPen(drawing::strokePen(standardColor(StandardColor::Yellow), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(block.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter.fillRect(QRectF(block.right() - 1, 0, 1, h),
                             withOpacity(QColor(Qt::black), 0.35));
        }
        const double labelLeft = std::max(0.0, block.left()) + 8;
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
    bar->setContentsMargins(0, 1, 1, 0);
    bar->setSpacing(0);
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder}) {
        auto* toggle = new TrackToggleButton(kind, m_corner);
        connect(toggle, &QAbstractButton::clicked, this, [this, kind] {
            trackShown(m_state, kind) = !trackShown(m_state, kind);
            emit stateChanged();
        });
        bar->addWidget(toggle, 1);
        m_toggles[std::size_t(kind)] = toggle;
    }
}

void TimelineLowerRegion::showPass(const LayoutPass& pass)
{
    m_pass = pass;
    const double height = pass.lowerRegionPaneHeight;
    m_corner->setGeometry(QRectF(0, 0, sideColumns, height).toAlignedRect());
    m_strip->setGeometry(
        QRectF(sideColumns, 1, pass.stripWidth, std::max(0.0, height - 1)).toAlignedRect());
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        toggle(kind).setChecked(trackShown(m_state, kind));
    m_strip->showPass(m_state, pass);
    update();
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
    if (event->button() != Qt::LeftButton || event->position().x() < sideColumns)
        return QWidget::mousePressEvent(event);
    m_dragStart = event->globalPosition();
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
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    m_dragStart.reset();
    stripPanEnded(m_state);
    emit stateChanged();
}

} // namespace vantrel
