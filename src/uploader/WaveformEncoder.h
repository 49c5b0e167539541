#pragma once

#include "uploader/EncodedWaveform.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace uploader {

class WaveformEncodeCache;

// A container's frame count whose bucket would exceed this many frames cannot be true of any
// file; such a file is refused before it is read.
constexpr std::int64_t maxBucketFrames = std::numeric_limits<std::int32_t>::max();

// Decodes a local audio file into its waveform: about 2000 values per channel from the frames
// actually decoded (a truncated file spreads its values over what it holds), the first two
// channels only. Throws WaveformEncodeError. Shares nothing: runs on any thread, many at once.
EncodedWaveform encodeWaveform(const QString& filePath);

// The file's size and modification time, "<bytes>|<seconds since 1970>", the seconds as the
// shortest text that reads back as the same double, always with a fraction ("1700000000.0").
// Nothing when the file cannot be examined. Equal texts mean an unchanged file. Thread-safe.
std::optional<QString> waveformFingerprint(const QString& filePath);

// One file as an upload pass computes it: fingerprint, then the cache, then a decode whose
// result is stored; a file without a fingerprint is decoded and not stored. Never throws: a
// failure becomes the outcome's message. Thread-safe.
EncodeOutcome encodeFile(const QString& filePath, WaveformEncodeCache& cache);

} // namespace uploader
