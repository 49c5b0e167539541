#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <QString>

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

} // namespace vantrel
