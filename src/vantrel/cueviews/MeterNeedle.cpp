/*
 * Smooths a meter's play position and its shown levels between reports. reanchor() stores a
 * position together with its time, estimatedElapsed() runs on from that pair, and
 * applyBallistics() moves the levels towards a target. The anchor and the level step keep separate
 * times, so the two can be called at different rates.
 */
#include "cueviews/MeterNeedle.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

void fall(double& shown, double target, double dt, double tau)
{
    // The exponential makes the fall independent of the frame rate. With dt equal to tau, a level
    // at -20 heading for -60 reaches about -45.3.
    if (shown > target)
        shown += (target - shown) * (1 - std::exp(-dt / tau));
    else
        shown = target;
}

} // namespace

void MeterNeedle::reanchor(bool isPlaying, Clock::TimePoint now, double reported)
{
    if (anchoredAt && isPlaying) {
        const double predicted = anchoredElapsed + std::max(secondsBetween(*anchoredAt, now), 0.0);
        const double error = reported - predicted;
        // Predicted 2.00 and reported 2.10 give 2.025; a report of 2.50 is taken as it is.
        anchoredElapsed = std::abs(error) <= 0.18 ? predicted + error * 0.25 : reported;
    } else {
        anchoredElapsed = reported;
    }
    anchoredAt = now;
}

double MeterNeedle::estimatedElapsed(bool isPlaying, Clock::TimePoint now, double elapsed) const
{
    if (!isPlaying || !anchoredAt)
        return elapsed;
    return anchoredElapsed + std::max(secondsBetween(*anchoredAt, now), 0.0);
}

void MeterNeedle::applyBallistics(const std::optional<MeterLevelSet>& levels, Clock::TimePoint now)
{
    const MeterLevelSet target = levels.value_or(MeterLevelSet{});
    double dt = 1.0 / 60;
    if (lastAt) {
        dt = secondsBetween(*lastAt, now);
        // A negative step would push a falling level away from its target.
        dt = std::isnan(dt) || dt < 1.0 / 240 ? 1.0 / 240 : std::min(dt, 0.05);
    }
    lastAt = now;
    fall(leftRMS, target.leftRMS, dt, 0.01);
    fall(rightRMS, target.rightRMS, dt, 0.01);
    fall(leftPeak, target.leftPeak, dt, 0.05);
    fall(rightPeak, target.rightPeak, dt, 0.05);
}

void MeterNeedle::setLevels(const MeterLevelSet& levels)
{
    leftRMS = levels.leftRMS;
    rightRMS = levels.rightRMS;
    leftPeak = levels.leftPeak;
    rightPeak = levels.rightPeak;
}

} // namespace vantrel
