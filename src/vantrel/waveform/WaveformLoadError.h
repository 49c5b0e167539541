#pragma once

#include <QString>

namespace vantrel {

// Why a local file gave no waveform. Thrown by the decoder and by WaveformStore::loadWaveform.
struct WaveformLoadError {
    enum class Kind {
        unreadable,  // the file exists but cannot be opened or decoded as audio
        missingFile, // no file exists at the path
        readFailed,  // reading failed part-way through the file (the I/O layer's own message)
        implausibleLength, // the container claims more frames than a caller agreed to decode
    };
    Kind kind;
    QString message; // empty for missingFile

    QString description() const;
};

} // namespace vantrel
