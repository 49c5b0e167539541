#pragma once

#include <QStringList>

namespace vantrel {

// What the show model needs of the waveform store: hand over the files of cues it learns
// about so that their waveforms are decoded in the background before they are shown.
class WaveformPreloader {
public:
    virtual ~WaveformPreloader() = default;

    // Queues a background decode of every path that is not blank and not yet cached, and
    // returns at once. Thread-safe; may be called while the caller holds a lock of its own.
    virtual void preloadWaveforms(const QStringList& paths) = 0;
};

} // namespace vantrel
