#pragma once

#include "cueviews/AnalyzedLevelMeter.h"
#include "cueviews/AudioWaveformView.h"

#include <QWidget>

namespace vantrel {

class Scheduler;
class WaveformStore;

// The playing cue's waveform (with its playhead) above its level meter, either of them left out
// as the settings say; the meter is 28 points high for one channel, else 44. The panel keeps one
// per cue (or per file), so the waveform's loaded envelope and the meter's needle live as long
// as the cue does. Main thread only; the scheduler and the store outlive it.
class CueMediaSection : public QWidget {
    Q_OBJECT
public:
    CueMediaSection(Scheduler& scheduler, WaveformStore& store, QWidget* parent = nullptr);

    struct Content {
        bool showsWaveform = false;
        bool showsMeter = false;
        WaveformViewOptions waveform;
        MeterInputs meter;
    };
    void setContent(const Content& content);

    AudioWaveformView* waveform() const { return m_waveform; }
    AnalyzedLevelMeter* meter() const { return m_meter; }

    static int meterHeight(bool monoOnly) { return monoOnly ? 28 : 44; }

private:
    AudioWaveformView* m_waveform;
    AnalyzedLevelMeter* m_meter;
};

} // namespace vantrel
