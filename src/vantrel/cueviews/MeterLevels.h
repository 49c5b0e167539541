#pragma once

#include "waveform/WaveformCacheEntry.h"

#include <optional>
#include <vector>

namespace vantrel {

// The levels a meter shows at one play position, in dB (-60 to 0). Mono sets carry the left
// values on the right too.
struct MeterLevelSet {
    double leftRMS = -60;
    double leftPeak = -60;
    double rightRMS = -60;
    double rightPeak = -60;
    bool isStereo = false;

    bool operator==(const MeterLevelSet&) const = default;
};

// The envelope's value at position `p` in value units, linear between neighbours (single
// precision); 0 for an empty envelope, the only value of a one-value envelope.
float interpolatedValue(const std::vector<float>& envelope, double p);

// The largest and the root-mean-square value of the envelope over a window of `window`
// seconds centred on the fraction `t` of a file of `duration` seconds. Each reads only a few
// interpolated values (about 2 or 3 per value unit of the window), never the whole envelope.
float windowPeak(const std::vector<float>& envelope, double t, double duration, double window);
float windowRMS(const std::vector<float>& envelope, double t, double duration, double window);

// 20 log10(x) held to -60 ... 0; -60 for x at or below 1e-6 or not finite.
double meterDecibels(double x);

// The levels of `entry` at `elapsed` seconds after the trim start, held inside the trim range
// (start below 0 counts as 0; an end at or past the duration, or not after the start, as the
// duration). Nothing without an entry, an empty left envelope or a duration not above 0.
// `monoOnly` shows the left channel alone.
std::optional<MeterLevelSet> meterLevels(const WaveformCacheEntry* entry,
                                         std::optional<double> startTime,
                                         std::optional<double> endTime, double elapsed,
                                         bool monoOnly);

} // namespace vantrel
