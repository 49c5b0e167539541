/*
 * Holds the changes to the cached QLab readings that need a rule: checking a number before it is
 * stored, choosing which cue a reply belongs to, and forgetting groups of values together. The
 * clearing functions build on one another, from the playhead's file up to the whole disconnect, so
 * a field added to a smaller group is also cleared by the larger ones. All work on the record
 * passed in and keep no state.
 */
#include "show/replies/CueDataCache.h"

#include <cmath>

namespace vantrel {

// NaN fails the comparison and is written as absent. An unusable number replaces the earlier
// duration instead of leaving it in place.
void applyPlayheadDuration(CueDataCache& cache, double duration)
{
    cache.playheadCueDuration =
        duration > 0 ? std::optional<double>(duration) : std::optional<double>();
}

void applyPlayheadContinueMode(CueDataCache& cache, double mode)
{
    // Checked as a double: 2^63 itself is out of range, and NaN fails both comparisons.
    const double truncated = std::trunc(mode);
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Converting a double outside the range to an integer is undefined behaviour, so the check
    // must precede the cast. The lower bound is inclusive because -2^63 fits. A mode of 2.9 is
    // stored as 2.
    if (truncated >= -limit && truncated < limit)
        cache.playheadCueContinueMode = static_cast<qint64>(truncated);
    else
        cache.playheadCueContinueMode.reset();
}

bool addressMentionsCueNumber(const std::optional<QString>& number, const QString& address)
{
    // The slashes on both sides make the number match whole: "1" is found in "/cue/1/startTime"
    // but not in "/cue/12/startTime".
    return number && !number->isEmpty() &&
           address.contains(QLatin1String("/cue/") + *number + QLatin1Char('/'));
}

void applyStartEndTime(CueDataCache& cache, const QString& address, double value)
{
    const bool isStart = address.contains(QLatin1String("/startTime"));
    const std::optional<double> time =
        std::isfinite(value) && value >= 0 ? std::optional<double>(value) : std::nullopt;
    const bool playheadMatch = address.contains(QLatin1String("/cue/playhead/")) ||
                               addressMentionsCueNumber(cache.playheadCueTargetNumber, address);
    const bool activeMatch = addressMentionsCueNumber(cache.activeCueTargetNumber, address);

    auto writeActive = [&] {
        (isStart ? cache.activeCueStartTime : cache.activeCueEndTime) = time;
    };
    auto writePlayhead = [&] {
        (isStart ? cache.playheadCueStartTime : cache.playheadCueEndTime) = time;
    };

    // One reply can serve both cues: when both target numbers are "5", "/cue/5/startTime" sets the
    // start time of each.
    if (address.contains(QLatin1String("/cue/active/"))) {
        writeActive();
        if (playheadMatch)
            writePlayhead();
    } else if (playheadMatch) {
        writePlayhead();
        if (activeMatch)
            writeActive();
    } else if (activeMatch || !cache.activeCueTargetNumber) {
        // Also reached when the address names neither cue and no active number is known. Once a
        // number is known, a reply that matches neither cue is dropped.
        writeActive();
    }
}

void clearActiveCueReadings(CueDataCache& cache)
{
    cache.activeCueName.reset();
    cache.activeCueFileName.reset();
    cache.activeCueFilePath.reset();
    cache.activeCueNameReceived = false;
    cache.activeCueFileTargetReceived = false;
    cache.activeCueElapsedTime = 0;
    cache.activeCueDuration.reset();
    // Without this stamp the publisher stops predicting and shows the elapsed time as stored,
    // which is 0 here.
    cache.lastElapsedTimeUpdate.reset();
    cache.lastElapsedTimeValue = 0;
    cache.lastDurationUpdate.reset();
    cache.lastDurationValue = 0;
    cache.lastDurationCueName.reset();
    cache.lastRemainingTimeUpdate.reset();
    cache.lastRemainingTimeValue = 0;
    cache.activeCueContinueMode.reset();
    cache.activeCueInfiniteLoop.reset();
    cache.activeCuePercentElapsed = 0;
}

void forgetPlayheadFile(CueDataCache& cache)
{
    cache.playheadCueFilePath.reset();
    cache.playheadCueFileName.reset();
    cache.playheadCueFileTargetReceived = false;
}

void clearPlayheadTargetDetails(CueDataCache& cache)
{
    forgetPlayheadFile(cache);
    cache.playheadCueDuration.reset();
    cache.playheadCueStartTime.reset();
    cache.playheadCueEndTime.reset();
    cache.playheadCueType.reset();
    cache.playheadCueContinueMode.reset();
}

void clearPlayheadCue(CueDataCache& cache)
{
    cache.playheadCueName.reset();
    cache.playheadCueNameReceived = false;
    cache.playheadCueArmed.reset();
    clearPlayheadTargetDetails(cache);
}

void clearForDisconnect(CueDataCache& cache)
{
    cache.workspaceId.reset();
    clearActiveCueReadings(cache);
    // Reset to absent, not false: the publisher reads false as a reported stop.
    cache.activeCueIsRunning.reset();
    cache.activeCueStartTime.reset();
    cache.activeCueEndTime.reset();
    clearPlayheadCue(cache);
    cache.playheadCueID.reset();
    cache.followNextActive = false;
    cache.followNextCueID.reset();
    cache.lastActiveCueResponseTime.reset();
    cache.connectionStartTime.reset();
}

bool sameValues(const CueDataCache& a, const CueDataCache& b)
{
    // Working on a copy with the times made equal lets the defaulted comparison cover all other
    // fields, so a new value field is compared without a change here, while a new time stamp has
    // to be added to this list. A NaN in either record makes the result false.
    CueDataCache timedAsB = a;
    timedAsB.lastActiveCueResponseTime = b.lastActiveCueResponseTime;
    timedAsB.lastElapsedTimeUpdate = b.lastElapsedTimeUpdate;
    timedAsB.lastDurationUpdate = b.lastDurationUpdate;
    timedAsB.lastRemainingTimeUpdate = b.lastRemainingTimeUpdate;
    timedAsB.connectionStartTime = b.connectionStartTime;
    return timedAsB == b;
}

} // namespace vantrel
