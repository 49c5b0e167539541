#pragma once

#include "timeline/AxisScroll.h"
#include "timeline/IndexedShow.h"
#include "timeline/RowDrawing.h"
#include "timeline/TimelineLayout.h"

#include "ui/FrameClock.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class AnalyzedLevelMeter;
class Scheduler;
class WaveformStore;

// The row headers of the visible rows: remaining time code and seconds, ordinal and the cue
// number on its colour cell. Only the playing rows count down: their labels are looked at on
// the frame clock while some cue runs unpaused, and once a second otherwise (on the show model's
// scheduler), only while shown, and repaint when they read otherwise than they were drawn; a
// pass that moves no row repaints only those. Main thread only.
class RowLabelColumn : public QWidget {
    Q_OBJECT
public:
    RowLabelColumn(IndexedShow& show, QWidget* parent = nullptr);
    ~RowLabelColumn() override;

    void showPass(const TimelineState& state, const LayoutPass& pass);
    // Whether it follows the frame clock now (else a once-a-second refresh).
    bool isAnimating() const { return bool(m_ticket); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSchedule();
    // Marks the labels that count (the playing rows) and those that stopped playing.
    void updatePlayingRows();
    QRect rowRect(int index) const;

    IndexedShow& m_show;
    LayoutPass m_pass;
    double m_rowHeight = 40;
    bool m_fast = false;
    std::vector<int> m_playingRows; // as last marked
    QHash<int, RowLabelContent> m_drawnPlaying; // the playing rows' labels as last painted
    std::unique_ptr<FrameClock::Ticket> m_ticket;
    std::unique_ptr<ScheduledTask> m_slowTick;
};

// A row's name at the lane's left edge, on a dark pill.
struct RowNamePill {
    QFont font;
    QString text;
    QRectF pill;
    QRectF textRect;
};

// The rows canvas: row bands, one block per cue on the time axis (progress and a yellow outline
// while it plays), the names in pills at the left edge and the playhead column. A pass that
// keeps the axis and the rows where they were repaints only the playhead's strip and the
// playing blocks; one that only moves the axis by whole points scrolls the drawn rows and
// repaints besides those only the strip that comes into view and the name pills.
class RowsCanvas : public QWidget {
    Q_OBJECT
public:
    RowsCanvas(IndexedShow& show, QWidget* parent = nullptr);
    // `coveredRight`: how much of its trailing edge lies under another widget.
    void showPass(const TimelineState& state, const LayoutPass& pass, int coveredRight = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What moves between passes over still rows: the playhead column and the playing blocks.
    // Also lists the visible playing rows.
    QRegion movingParts(std::vector<int>& playing) const;
    // The name pills of the rows drawn, which stay at the left edge while the axis moves.
    void layOutNamePills();

    IndexedShow& m_show;
    LayoutPass m_pass;
    double m_pixelsPerSecond = 28;
    double m_rowHeight = 40;
    AxisScroll m_scroll;
    std::vector<int> m_playingRows;  // as last marked
    std::vector<RowNamePill> m_pills; // of the rows drawn, from visibleFirst on
    QRegion m_pillArea;
};

// The rows area: row headers, the rows canvas and, at its trailing edge, the followed cue's
// level meter (78 points wide, transparent for the mouse). Dragging pans both axes (Follow goes
// off); Ctrl+wheel and the trackpad's zoom gesture zoom the time axis, with Shift the row
// height, ending 250 ms after the last wheel step. Each gesture changes the state and then
// emits stateChanged(). Main thread only; state, show, scheduler and store outlive it.
class TimelineRowsArea : public QWidget {
    Q_OBJECT
public:
    static constexpr double meterWidth = 78;
    static constexpr std::chrono::milliseconds pinchEndDelay{250};

    TimelineRowsArea(TimelineState& state, IndexedShow& show, Scheduler& scheduler,
                     WaveformStore& store, QWidget* parent = nullptr);
    ~TimelineRowsArea() override;

    void showPass(const LayoutPass& pass);

    RowLabelColumn& rowLabelColumn() const { return *m_labels; }
    RowsCanvas& rowsCanvas() const { return *m_canvas; }
    QWidget& meterFrame() const { return *m_meterFrame; }
    AnalyzedLevelMeter& followedLevelMeter() const { return *m_meter; }

signals:
    void stateChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The followed cue's meter, shown while the followed cue has a file.
    void placeMeter(const LayoutPass& pass);
    void pinchStep(double factor);
    void endPinch();

    TimelineState& m_state;
    IndexedShow& m_show;
    Scheduler& m_scheduler;
    LayoutPass m_pass;
    RowLabelColumn* m_labels;
    RowsCanvas* m_canvas;
    QWidget* m_meterFrame;
    AnalyzedLevelMeter* m_meter;
    std::optional<QPointF> m_panStart;
    // The pinch's magnification of each axis: steps taken with Shift scale the row height,
    // the others the time axis, each from its value when the pinch began.
    double m_pixelsMagnification = 1;
    double m_rowMagnification = 1;
    bool m_pinching = false;
    std::unique_ptr<ScheduledTask> m_pinchEnd;
};

} // namespace vantrel
