#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace uploader::test {

// Writes a 16-bit PCM WAV file of frames x channels at rate; sample(frame, channel) in -1 ... 1.
// claimedFrames, when set, writes an RF64 header that claims that many frames over the real ones.
bool writeWav(const QString& path, int channels, int rate, std::int64_t frames,
              const std::function<float(std::int64_t, int)>& sample,
              std::int64_t claimedFrames = 0);

// The resident memory of this process, in bytes.
std::int64_t residentBytes();

} // namespace uploader::test
