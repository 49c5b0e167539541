#pragma once

#include "timeline/AxisScroll.h"
#include "timeline/TimelineLayout.h"

#include "ui/FrameClock.h"

#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

namespace vantrel {

class Scheduler;

// The ruler bar above the cue strip: the time ticks on the shared axis over the flash colours
// (black, the flash colour, white), its edge lines and the playhead marker. Dragging it moves
// the split between the rows area and the lower region (the up-down cursor shows over it).
// While the flash's opacity moves it repaints on the frame clock; while the axis moves by whole
// points it scrolls its ticks. Main thread only.
class TimelineRulerBar : public QWidget {
    Q_OBJECT
public:
    TimelineRulerBar(TimelineState& state, Scheduler& scheduler, QWidget* parent = nullptr);
    ~TimelineRulerBar() override;

    void showPass(const LayoutPass& pass);
    // A flash began or began to fade: follow the frame clock until it rests.
    void flashChanged();
    bool isAnimating() const { return bool(m_ticket); }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TimelineState& m_state;
    Scheduler& m_scheduler;
    LayoutPass m_pass;
    double m_pixelsPerSecond = 28;
    AxisScroll m_scroll;
    std::optional<QPointF> m_dragStart;
    double m_dragCurrent = 0;
    std::unique_ptr<FrameClock::Ticket> m_ticket;
};

} // namespace vantrel
