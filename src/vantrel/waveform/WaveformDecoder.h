#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel {

// Decodes a local audio file (any format FFmpeg reads) into its waveform envelope: about 2000
// values per channel for the first two channels (EnvelopeBuilder), their peaks, whether the file
// has two or more channels, and the duration. start and end (seconds) limit it to a window of
// the file; no caller in the program passes them.
//
// Only local regular files are opened, through FFmpeg's "file" protocol alone: paths come from
// QLab and from the network, and FFmpeg would otherwise also open URLs, pipes and devices. The
// file is decoded single-threaded and streamed; memory does not grow with its length.
//
// Throws WaveformLoadError: missingFile when nothing exists at the path, unreadable when it is
// not a regular file or not audio, readFailed when reading fails part-way. Thread-safe: it
// shares nothing, so several files may be decoded at once.
WaveformCacheEntry decodeAudioWaveform(const QString& path, std::optional<double> start = std::nullopt,
                                       std::optional<double> end = std::nullopt);

struct WaveformDecodeOptions {
    std::optional<double> start;
    std::optional<double> end;
    // A container's frame count whose bucket (count / 2000) would exceed this many frames is
    // refused (implausibleLength) before anything is decoded, instead of decoded and counted.
    // Never is anything sized from the claim; the refusal only spares the reading of a file
    // whose header cannot be true.
    std::optional<std::int64_t> maxClaimedBucket;
};

WaveformCacheEntry decodeAudioWaveform(const QString& path, const WaveformDecodeOptions& options);

} // namespace vantrel
