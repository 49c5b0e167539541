#pragma once

#include "cueviews/MeterLevels.h"
#include "cueviews/MeterNeedle.h"

#include "ui/FrameClock.h"

#include "waveform/WaveformStore.h"

#include "shared/Subscription.h"

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QPainter;

namespace vantrel {

class Scheduler;
struct Notification;

enum class MeterAxis { horizontal, vertical };

// How a meter is laid out, in points.
struct MeterStyle {
    MeterAxis axis = MeterAxis::horizontal;
    double barWidth = 10;         // thickness of one bar
    double scaleColumnWidth = 22; // width of the scale column (vertical meters)
    double markFontSize = 8;      // scale labels
    double barSpacing = 2;        // between bars and scale

    static MeterStyle card();     // the main window's cards: horizontal 10, 22, 8, 2
    static MeterStyle timeline(); // the cue timeline: vertical 14, 28, 11, 4
};

// What the creator passes in: the cue's file, trim range and position as the model reports them.
struct MeterInputs {
    std::optional<QString> filePath; // none or empty: a silent meter
    double elapsed = 0;              // seconds since the trim start, as last reported
    std::optional<double> startTime;
    std::optional<double> endTime;
    bool monoOnly = false; // one bar (the left channel) even for stereo files
    bool isPlaying = false;

    bool operator==(const MeterInputs&) const = default;
};

// Draws one bar: white at 0.08 behind, the level gradient uncovered up to the RMS level (never
// thinner than 2 points), a white peak marker at the higher of the two levels and a faint
// outline. Horizontal bars fill from the left, vertical ones from the bottom.
void paintMeterBar(QPainter& painter, const QRectF& rect, MeterAxis axis, double rmsDb,
                   double peakDb);

// A level meter for the cue that plays, without live audio: it reads the cue's stored waveform
// envelope at the estimated play position and shows RMS bars with peak markers and a dB scale,
// 30 times a second while the cue plays and is shown (it holds a frame-clock ticket only then).
// The waveform is looked up when the file changes, when the store announces new waveforms, and
// at most once a second while there is none; the meter never loads waveforms itself.
//
// The needle (smoothed levels and position anchor) lives as long as the file stays and is
// replaced on a new file; creators decide the widget's identity (one per cue or file).
// Main thread only; the scheduler and the store outlive the meter.
class AnalyzedLevelMeter : public QWidget {
    Q_OBJECT
public:
    AnalyzedLevelMeter(Scheduler& scheduler, const MeterStyle& style,
                       WaveformStore& store = WaveformStore::shared(), QWidget* parent = nullptr);
    ~AnalyzedLevelMeter() override;

    const MeterInputs& inputs() const { return m_inputs; }
    void setInputs(const MeterInputs& inputs);

    const MeterStyle& style() const { return m_style; }
    const MeterNeedle& needle() const { return *m_needle; }
    bool showsStereo() const { return m_levels && m_levels->isStereo; }
    bool isAnimating() const { return bool(m_ticket); }
    // Raised whenever new waveforms concern the meter's file (a redraw follows).
    int waveformRevision() const { return m_waveformRevision; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool hasPath() const { return m_inputs.filePath && !m_inputs.filePath->isEmpty(); }
    void lookUpEntry(Clock::TimePoint now);
    void showFrame(Clock::TimePoint now);
    void updateTicket();
    void handleWaveformStored(const Notification& notification);
    // What a frame draws: the bars' count and the needle's levels.
    std::array<double, 5> shownLevels() const;
    void drawScaleColumn(QPainter& painter, const QRectF& rect) const;
    void drawScaleRow(QPainter& painter, const QRectF& rect) const;

    Scheduler& m_scheduler;
    WaveformStore& m_store;
    MeterStyle m_style;
    MeterInputs m_inputs;
    std::unique_ptr<MeterNeedle> m_needle = std::make_unique<MeterNeedle>();
    WaveformCacheEntryPtr m_entry; // entries are immutable: kept until the next lookup
    std::optional<Clock::TimePoint> m_lastLookup;
    std::optional<MeterLevelSet> m_levels;
    int m_waveformRevision = 0;
    std::unique_ptr<FrameClock::Ticket> m_ticket;
    Subscription m_storedObserver;
    std::optional<std::array<double, 5>> m_paintedLevels; // as the last paint drew them
    QPixmap m_scalePicture; // the scale's marks and labels, drawn when the layout changes
    QRectF m_scaleRect;
};

} // namespace vantrel
