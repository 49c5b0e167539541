#pragma once

#include <memory>
#include <vector>

namespace vantrel {

// One waveform as drawn: an envelope per channel, one value per equal run of frames, in time
// order. Each value lies in 0 to 1 and times its channel's peak gives the run's linear level.
// Empty lists mean there is nothing to draw (a file without readable frames).
struct WaveformCacheEntry {
    std::vector<float> left;
    std::vector<float> right; // same values as left for a mono waveform
    bool isStereo = false;
    double duration = 0; // seconds the envelope covers
    float leftPeak = 1;  // level that the value 1 of left stands for
    float rightPeak = 1;

    bool operator==(const WaveformCacheEntry&) const = default;
};

// The store hands entries out shared and immutable: every written form of a file's path keys
// the same entry, so it is held in memory once.
using WaveformCacheEntryPtr = std::shared_ptr<const WaveformCacheEntry>;

} // namespace vantrel
