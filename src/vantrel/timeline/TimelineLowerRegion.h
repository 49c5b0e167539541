#pragma once

#include "timeline/AxisScroll.h"
#include "timeline/IndexedShow.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TrackSideColumns.h"

#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// The cue strip: every cue a block from its start to the next cue's, on the shared axis, in its
// row colour, labelled with number and name where the block is wide enough; playing blocks are
// outlined yellow. Main thread only.
class CueStripCanvas : public QWidget {
    Q_OBJECT
public:
    CueStripCanvas(IndexedShow& show, QWidget* parent = nullptr);
    void showPass(const TimelineState& state, const LayoutPass& pass);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double blockX(const TimelineRow& row) const;
    // The rows whose blocks may meet the strip between these x: [first, end).
    std::pair<int, int> rowsInSight(double left, double right) const;
    QFont labelFont() const;
    // The label of the block that reaches in over the leading edge, held there while the axis
    // moves.
    QRegion leadingLabel() const;

    IndexedShow& m_show;
    LayoutPass m_pass;
    double m_pixelsPerSecond = 28;
    std::vector<int> m_playingRows; // as the last pass found them
    AxisScroll m_scroll;
};

// The lower region: the corner block with the track toggle bar, and the cue strip. Dragging the
// strip sideways scrolls the axis by hand (Follow goes off). Gestures and toggles change the
// state and then emit stateChanged(). Main thread only.
class TimelineLowerRegion : public QWidget {
    Q_OBJECT
public:
    TimelineLowerRegion(TimelineState& state, IndexedShow& show, QWidget* parent = nullptr);

    void showPass(const LayoutPass& pass);

    QWidget& cornerBlock() const { return *m_corner; }
    CueStripCanvas& cueStrip() const { return *m_strip; }
    TrackToggleButton& toggle(TrackKind kind) const { return *m_toggles[std::size_t(kind)]; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TimelineState& m_state;
    LayoutPass m_pass;
    QWidget* m_corner;
    std::array<TrackToggleButton*, 3> m_toggles{};
    CueStripCanvas* m_strip;
    std::optional<QPointF> m_dragStart;
    double m_dragOrigin = 0;
};

} // namespace vantrel
