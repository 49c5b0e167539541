#pragma once

#include "timeline/OverviewMap.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineLayout.h"

#include "shared/Scheduler.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

class ResizeGrip;
class WaveformStore;
class WaveformStripHost;

// The locator pane at the foot of the timeline window: its resize handle, the overview map of the
// whole show with the frame of the visible part, and the waveform lane under the map (40 : 42 of
// the height below the handle).
//
// Pressing and dragging anywhere over map and lane locates or zooms (mapDragChanged), Ctrl+wheel
// and the trackpad's zoom gesture zoom about the time under the pointer (mapMagnifyChanged, ended
// 250 ms after the last step); dragging the handle resizes the pane. Each gesture changes the
// timeline's state and then emits stateChanged(): the owner lays the window out again and hands
// the new pass to showPass().
//
// Main thread only. The state, the scheduler (the show model's) and the waveform store must
// outlive the pane.
class TimelineLocatorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds magnifyEndDelay{250};

    TimelineLocatorPane(TimelineState& state, Scheduler& scheduler, WaveformStore& store,
                        QWidget* parent = nullptr);
    ~TimelineLocatorPane() override;

    // Lays the inside out for the pass's width, rows, axis and heights (the owner places the
    // pane itself where the pass puts its section); the show gives the blocks' colours and the
    // lane's files. Only a new list of files restarts the lane's wait.
    void showPass(const LayoutPass& pass, const ShowSnapshot& show);

    ResizeGrip& resizeGrip() const { return *m_grip; }
    QWidget& overviewMap() const;
    WaveformStripHost& lane() const { return *m_lane; }
    double mapHeight() const { return m_pass.mapHeight; }
    double waveLaneHeight() const { return m_pass.waveLaneHeight; }
    MapWindowIndicator windowIndicator() const { return m_indicator; }

signals:
    void stateChanged();

private:
    class MapArea;
    class IndicatorLayer;
    friend class MapArea;

    MapGeometry mapGeometry() const;
    void mapPressed(QPointF location);
    void mapMoved(QPointF location);
    void mapReleased();
    void magnifyStep(QPointF location, double factor);
    void endMagnify();

    TimelineState& m_state;
    Scheduler& m_scheduler;
    LayoutPass m_pass;
    std::vector<QColor> m_fills; // per row
    // What the map's fills and the lane's content were made from, besides the rows: the lists'
    // revision, the playing rows and the files playing cues lend to rows without one. Passes
    // come ten times a second and mostly change none of them.
    std::uint64_t m_listRevision = 0;
    std::vector<int> m_rowsPlaying;
    std::vector<std::pair<int, QString>> m_lentFiles;
    MapWindowIndicator m_indicator;
    ResizeGrip* m_grip;
    MapArea* m_map;
    WaveformStripHost* m_lane;
    IndicatorLayer* m_indicatorLayer;
    std::optional<QPointF> m_dragStart;
    std::optional<QPointF> m_magnifyStart;
    double m_magnification = 1;
    std::unique_ptr<ScheduledTask> m_magnifyEnd;
};

} // namespace vantrel
