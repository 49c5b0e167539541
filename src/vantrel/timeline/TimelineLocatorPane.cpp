#include "TimelineLocatorPane.h"

#include "timeline/CueMatching.h"
#include "timeline/ResizeGrip.h"
#include "timeline/TimelineRows.h"
#include "timeline/WaveformStripHost.h"

#include "cueviews/DrawingRules.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <cmath>

namespace vantrel {

namespace {

// One notch of the wheel (120 eighths of a degree) zooms as much as the header's zoom button.
constexpr double wheelNotchFactor = 1.25;

} // namespace

// The map and the lane under it: paints the blocks and takes every pointer gesture of both.
class TimelineLocatorPane::MapArea : public QWidget {
public:
    explicit MapArea(TimelineLocatorPane& pane)
        : QWidget(&pane)
        , m_pane(pane)
    {
        setObjectName(QStringLiteral("overviewMap"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The blocks changed: the next paint draws them anew.
    void redraw()
    {
        m_drawing = QPixmap();
        update();
    }

protected:
    // Every move of the indicator over it repaints the map: the blocks are drawn once into a
    // pixmap and copied from there until they or the size change.
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (m_drawing.isNull() || m_drawing.size() != pixels) {
            m_drawing = QPixmap(pixels);
            m_drawing.setDevicePixelRatio(ratio);
            m_drawing.fill(Qt::black);
            QPainter canvas(&m_drawing);
            const LayoutPass& pass = m_pane.m_pass;
            drawOverviewMap(canvas, pass.rows(), m_pane.m_fills, QSizeF(width(), pass.mapHeight),
                            pass.totalSpan);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_drawing);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return event->ignore();
        m_pane.mapPressed(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override { m_pane.mapMoved(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pane.mapReleased();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (!(event->modifiers() & Qt::ControlModifier))
            return event->ignore();
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            m_pane.magnifyStep(event->position(), std::pow(wheelNotchFactor, notches));
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture)
                m_pane.magnifyStep(gesture->position(), 1 + gesture->value());
            return true;
        }
        return QWidget::event(event);
    }

private:
    TimelineLocatorPane& m_pane;
    QPixmap m_drawing;
};

// The frame of the visible part, over map and lane; the pointer passes through it.
class TimelineLocatorPane::IndicatorLayer : public QWidget {
public:
    explicit IndicatorLayer(TimelineLocatorPane& pane, QWidget* parent)
        : QWidget(parent)
        , m_pane(pane)
    {
        setObjectName(QStringLiteral("mapWindowIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const MapWindowIndicator& indicator = m_pane.m_indicator;
        paintMapWindowIndicator(painter, QRectF(indicator.x, 0, indicator.width, height()));
    }

private:
    TimelineLocatorPane& m_pane;
};

TimelineLocatorPane::TimelineLocatorPane(TimelineState& state, Scheduler& scheduler,
                                         WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_scheduler(scheduler)
    , m_grip(new ResizeGrip(this))
    , m_map(new MapArea(*this))
    , m_lane(new WaveformStripHost(scheduler, store, m_map))
    , m_indicatorLayer(new IndicatorLayer(*this, m_map))
{
    setObjectName(QStringLiteral("locatorPane"));
    m_pass.rowList = std::make_shared<const std::vector<TimelineRow>>();
    m_lane->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_grip->setHandlers(
        [this](QPointF start, QPointF location) {
            locatorDragChanged(m_state, start, location, m_pass.locatorPaneHeight);
            emit stateChanged();
        },
        [this] {
            locatorDragEnded(m_state);
            emit stateChanged();
        });
}

TimelineLocatorPane::~TimelineLocatorPane() = default;

QWidget& TimelineLocatorPane::overviewMap() const
{
    return *m_map;
}

void TimelineLocatorPane::showPass(const LayoutPass& pass, const ShowSnapshot& show)
{
    const std::vector<TimelineRow>& rows = pass.rows();
    std::vector<int> playing = playingRows(show, rows);
    // Between two changes of the lists only the playing cues change what the map and the lane
    // show: the fills of the rows that start or stop playing, and the files that playing cues
    // lend to rows without one of their own. The rest is made again only with new rows.
    std::vector<std::pair<int, QString>> lent;
    for (int position : playing) {
        const TimelineRow& row = rows[std::size_t(position)];
        if (row.cue.filePath && !row.cue.filePath->isEmpty())
            continue;
        if (const PlayingCue* cue = playingCue(show, row);
            cue && cue->filePath && !cue->filePath->isEmpty())
            lent.emplace_back(position, *cue->filePath);
    }
    const bool sameRows = pass.rowList == m_pass.rowList && !m_fills.empty();
    bool fillsChanged = false;
    if (!sameRows) {
        std::vector<QColor> fills = overviewMapFills(show, rows);
        fillsChanged = fills != m_fills;
        m_fills = std::move(fills);
    } else if (playing != m_rowsPlaying) {
        for (const std::vector<int>* changed : {&m_rowsPlaying, &playing}) {
            for (int position : *changed) {
                const TimelineRow& row = rows[std::size_t(position)];
                QColor fill = rowFillColor(row, isRowPlaying(show, row));
                fillsChanged |= fill != m_fills[std::size_t(position)];
                m_fills[std::size_t(position)] = std::move(fill);
            }
        }
    }
    const bool blocksChanged = fillsChanged || pass.totalSpan != m_pass.totalSpan ||
                               pass.mapHeight != m_pass.mapHeight ||
                               (!sameRows && rows != m_pass.rows());
    if (!sameRows || show.index.listRevision() != m_listRevision || lent != m_lentFiles)
        m_lane->setContent(waveformLaneContent(show, rows));
    m_listRevision = show.index.listRevision();
    m_rowsPlaying = std::move(playing);
    m_lentFiles = std::move(lent);
    const MapWindowIndicator indicator =
        mapWindowIndicator(pass.windowWidth, pass.originX, pass.contentWidth);
    const bool indicatorMoved =
        indicator.x != m_indicator.x || indicator.width != m_indicator.width;
    m_pass = pass;
    const MapWindowIndicator previous = std::exchange(m_indicator, indicator);

    const int width = int(std::lround(drawing::boundedCoordinate(pass.windowWidth)));
    const int handle = int(TimelineState::resizeHandleHeight);
    const int inner = int(std::lround(drawing::boundedCoordinate(pass.locatorInnerHeight)));
    const int map = int(std::lround(drawing::boundedCoordinate(pass.mapHeight)));
    m_grip->setGeometry(0, 0, width, handle);
    m_map->setGeometry(0, handle, width, inner);
    m_lane->setGeometry(0, map, width, inner - map);
    m_indicatorLayer->setGeometry(0, 0, width, inner);
    // A resize repaints by itself; a pass that changed neither leaves both as they are.
    if (blocksChanged)
        m_map->redraw();
    if (indicatorMoved) {
        // Where it was and where it is, with the outline's anti-aliased edge.
        const int height = m_indicatorLayer->height();
        const QRect before =
            QRectF(previous.x, 0, previous.width, height).toAlignedRect().adjusted(-2, 0, 2, 0);
        const QRect now =
            QRectF(indicator.x, 0, indicator.width, height).toAlignedRect().adjusted(-2, 0, 2, 0);
        m_indicatorLayer->update(QRegion(before) + now);
    }
}

MapGeometry TimelineLocatorPane::mapGeometry() const
{
    return MapGeometry{m_pass.windowWidth, m_pass.totalSpan, m_pass.laneWidth,
                       m_pass.rowsAreaHeight};
}

void TimelineLocatorPane::mapPressed(QPointF location)
{
    m_dragStart = location;
    mapDragChanged(m_state, m_pass.rows(), mapGeometry(), location, location);
    emit stateChanged();
}

void TimelineLocatorPane::mapMoved(QPointF location)
{
    if (!m_dragStart)
        return;
    mapDragChanged(m_state, m_pass.rows(), mapGeometry(), *m_dragStart, location);
    emit stateChanged();
}

void TimelineLocatorPane::mapReleased()
{
    if (!m_dragStart)
        return;
    m_dragStart.reset();
    mapGestureEnded(m_state);
    emit stateChanged();
}

void TimelineLocatorPane::magnifyStep(QPointF location, double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    if (!m_magnifyStart) {
        m_magnifyStart = location;
        m_magnification = 1;
    }
    // Held far beyond the zoom limits, which the handler applies, so it can never overflow.
    m_magnification = std::clamp(m_magnification * factor, 1e-6, 1e6);
    mapMagnifyChanged(m_state, m_pass.rows(), mapGeometry(), *m_magnifyStart, m_magnification);
    m_magnifyEnd = m_scheduler.schedule(toDuration(magnifyEndDelay), [this] { endMagnify(); });
    emit stateChanged();
}

void TimelineLocatorPane::endMagnify()
{
    m_magnifyStart.reset();
    m_magnification = 1;
    mapGestureEnded(m_state);
    emit stateChanged();
}

} // namespace vantrel
