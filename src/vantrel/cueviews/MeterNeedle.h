#pragma once

#include "cueviews/MeterLevels.h"

#include "shared/Clock.h"

#include <optional>

namespace vantrel {

// What a level meter carries from frame to frame: the shown levels, falling smoothly and rising
// at once, and the anchor of its play-position estimate. The position is reported about ten
// times a second and jitters; between reports the needle runs on from its anchor and takes a
// quarter of each small error, so the bars move smoothly. Times are steady times of the
// meter's clock. Main thread only.
class MeterNeedle {
public:
    double leftRMS = -60;
    double rightRMS = -60;
    double leftPeak = -60;
    double rightPeak = -60;
    std::optional<Clock::TimePoint> lastAt;     // last ballistics step; none before the first
    double anchoredElapsed = 0;                 // play position at the anchor, seconds
    std::optional<Clock::TimePoint> anchoredAt; // none: never anchored

    // A new report of the position: within 0.18 s of the estimate while playing it moves the
    // anchor a quarter of the way; otherwise (a seek, a pause, the first report) it is taken.
    void reanchor(bool isPlaying, Clock::TimePoint now, double reported);
    // The play position at `now`: the estimate while playing, else the reported `elapsed`.
    double estimatedElapsed(bool isPlaying, Clock::TimePoint now, double elapsed) const;
    // One frame towards `levels` (-60 everywhere for none): rises at once, falls with time
    // constants of 0.01 s (RMS) and 0.05 s (peak) over the time since the last step, held to
    // 1/240 ... 0.05 s (1/60 s for the first step).
    void applyBallistics(const std::optional<MeterLevelSet>& levels, Clock::TimePoint now);
    // Shows `levels` at once, without ballistics.
    void setLevels(const MeterLevelSet& levels);
};

} // namespace vantrel
