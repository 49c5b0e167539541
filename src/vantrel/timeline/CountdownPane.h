#pragma once

#include "timeline/CountdownStrip.h"
#include "timeline/IndexedShow.h"
#include "timeline/TimelineLayout.h"

#include "shared/Scheduler.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;

namespace vantrel {

class ResizeGrip;

// A block's outline: square at the bottom, its top corners rounded with radius
// min(8, width ÷ 2, height ÷ 2) by quadratic curves through the corner points.
QPainterPath topRoundedBlockPath(const QRectF& rect);

// Draws one countdown block over the strip's black: header and body clipped to the block's
// outline, the outline stroked unclipped over them (the block's ground), the number centred on
// the header and the seconds on the body (its texts).
void drawCountdownBlock(QPainter& painter, const CountdownBlock& block);

// A block's ground drawn over black into an image of its rectangle and 2 points around, at whole
// device pixels, to be copied at `origin`: the blocks keep their places and colours from one
// second to the next while their texts change, and the anti-aliased outline is the dearest part
// of a block to draw. Blocks stand 4 points apart, so the image holds nothing of a neighbour.
struct CountdownGround {
    CountdownBlock block; // drawn for this block; its texts do not count
    QPoint origin;
    QImage image;

    static CountdownGround of(const CountdownBlock& block, qreal devicePixelRatio);
    bool fits(const CountdownBlock& block, qreal devicePixelRatio) const;
};

// The canvas of the countdown strip: paints the blocks of a strip layout that meet the area to
// repaint, and nothing else (the same pixels as painting them all); beyond the blocks laid out
// it is black. Main thread only.
class CountdownStripCanvas : public QWidget {
    Q_OBJECT
public:
    explicit CountdownStripCanvas(QWidget* parent = nullptr);

    void setStrip(CountdownLayout strip);
    const CountdownLayout& strip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Ground {
        CountdownGround ground;
        std::uint64_t lastUse = 0;
    };

    CountdownLayout m_strip;
    QHash<std::size_t, Ground> m_grounds; // by place in the strip, kept while the block looks the same
    std::uint64_t m_paints = 0;
};

// The countdown pane at the foot of the timeline window: its resize handle over a black,
// horizontally scrolling view of the countdown strip. The strip is laid out again on its own
// schedule, on the show model's scheduler: every 0.2 s while a cue runs unpaused, else every
// second (the period the last layout pass chose), and with every pass that changes more than
// the playing cues' elapsed times (those the schedule takes up: the strip shows whole seconds),
// and when the strip scrolls; only the blocks in sight are laid out. The scroll bar, 14 points
// high, shows only when the blocks overflow the width, in the room the strip leaves for it.
// Dragging the handle resizes the pane and emits stateChanged(); the owner lays the window out
// again and hands the new pass to showPass().
//
// Main thread only. The state and the show must outlive the pane.
class CountdownPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int scrollBarHeight = 14;

    // Reads the model through the window's indexed show.
    CountdownPane(TimelineState& state, IndexedShow& show, QWidget* parent = nullptr);
    ~CountdownPane() override;

    // Lays the inside out for the pass's width and heights (the owner places the pane itself
    // where the pass puts its section) and the strip anew.
    void showPass(const LayoutPass& pass);

    ResizeGrip& resizeGrip() const { return *m_grip; }
    QScrollArea& scrollArea() const { return *m_scrollArea; }
    CountdownStripCanvas& countdownStrip() const { return *m_canvas; }
    double refreshInterval() const { return m_interval; }

signals:
    void stateChanged();
    // After each scheduled layout of the strip.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What a pass changes of the strip besides the elapsed times.
    struct Arrangement {
        struct Playing {
            QString id;
            bool isRunning = false;
            bool isPaused = false;
            bool infiniteLoop = false;
            std::optional<double> duration;
            bool operator==(const Playing&) const = default;
        };
        double width = 0;
        double height = 0;
        std::shared_ptr<const std::vector<TimelineRow>> rows;
        std::vector<Playing> playing;
        bool followPlayhead = false;
        std::optional<QString> lastFollowedCueID;
        bool operator==(const Arrangement&) const = default;
    };
    Arrangement arrangement(const LayoutPass& pass) const;
    void layOutStrip();
    void scheduleRefresh();

    TimelineState& m_state;
    IndexedShow& m_show;
    double m_width = 0;
    double m_height = 1;     // of the display below the handle
    double m_paneHeight = 0; // as the last pass laid it out
    double m_interval = 1;
    Arrangement m_arrangement; // as the last pass left it
    bool m_layingOut = false;
    ResizeGrip* m_grip;
    QScrollArea* m_scrollArea;
    CountdownStripCanvas* m_canvas;
    std::unique_ptr<ScheduledTask> m_refresh;
};

} // namespace vantrel
