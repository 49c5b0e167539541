/*
 * Stacks a waveform over a level meter and passes each new content on to them, choosing the
 * cheaper waveform update where only the play position moved.
 */
#include "CueMediaSection.h"

#include <QVBoxLayout>

namespace vantrel {

CueMediaSection::CueMediaSection(Scheduler& scheduler, WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_waveform(new AudioWaveformView(WaveformViewOptions{}, store, this))
    , m_meter(new AnalyzedLevelMeter(scheduler, MeterStyle::card(), store, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_waveform);
    layout->addWidget(m_meter);
}

void CueMediaSection::setContent(const Content& content)
{
    // While hidden, the waveform keeps its last options; the next content that shows it brings
    // them up to date.
    if (content.showsWaveform) {
        // A new play position alone redraws only the playhead's columns.
        WaveformViewOptions moved = m_waveform->options();
        // The current options with the new time put in: if they now equal the incoming ones,
        // nothing but the time differed.
        moved.elapsedTime = content.waveform.elapsedTime;
        if (moved == content.waveform)
            m_waveform->setElapsedTime(content.waveform.elapsedTime);
        else
            m_waveform->setOptions(content.waveform);
    }
    m_waveform->setVisible(content.showsWaveform);
    m_meter->setInputs(content.meter);
    const int height = meterHeight(content.meter.monoOnly);
    // The height alone could match by chance before it was ever fixed, so the minimum is compared
    // too.
    if (m_meter->height() != height || m_meter->minimumHeight() != height)
        m_meter->setFixedHeight(height);
    m_meter->setVisible(content.showsMeter);
}

} // namespace vantrel
