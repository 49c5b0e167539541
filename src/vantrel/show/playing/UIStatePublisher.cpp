/*
 * Copies the cached QLab readings into the fields the windows show, working out names and times on
 * the way. Each call to publish settles both names, copies the plain values, derives the flags,
 * then computes elapsed, duration and remaining time from them. The two name functions carry state
 * from one call to the next in the remembered names, which forgetNames clears. The time functions
 * hold no state and depend only on their arguments.
 */
#include "show/playing/UIStatePublisher.h"

#include "show/playing/ActiveCueFields.h"
#include "show/playing/PlayheadCueFields.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Assigns only a value that differs; `!(a == b)` also counts NaN as different.
template <typename T> void publishIfChanged(Published<T>& field, const T& value)
{
    if (!(field.get() == value))
        field = value;
}

// x × 10 rounded half away from zero, as a double; 0 for what is not a finite positive number.
double tenths(double seconds)
{
    // The finite check follows the multiplication, so a value that overflows to infinity on the
    // way gives 0, as NaN does. 3.27 gives 33, and 0.04 rounds to 0.
    const double t = std::round(seconds * 10);
    return std::isfinite(t) && t > 0 ? t : 0;
}

} // namespace

// With start 2, end 6 and elapsed 9, a looping cue has a pass of 4 seconds and shows 9 mod 4 = 1.
// At exactly 8 it shows 0 again. The same cue without the loop and with duration 8 shows 8, since
// 9 is past the end.
double effectiveElapsed(std::optional<double> duration, std::optional<double> startTime,
                        std::optional<double> endTime, double elapsed, bool infiniteLoop)
{
    const double x = std::isfinite(elapsed) && elapsed > 0 ? elapsed : 0;
    // A zero, negative or non-finite duration counts as unknown. It then neither caps the time nor
    // serves as the divisor of fmod, where 0 would give NaN.
    const bool usableDuration = duration && std::isfinite(*duration) && *duration > 0;
    if (infiniteLoop) {
        double loop = 0;
        if (startTime && endTime && *startTime < *endTime)
            loop = *endTime - *startTime;
        else if (usableDuration)
            loop = *duration;
        else
            return x;
        const double withinPass = std::fmod(x, loop);
        return std::isfinite(withinPass) ? withinPass : 0;
    }
    return usableDuration && *duration < x ? *duration : x;
}

// Each side is rounded before the subtraction so that rounded elapsed and remaining times add up
// to the rounded duration. For 10.04 and 3.27 this is (100 - 33) / 10 = 6.7, while rounding the
// raw difference of 6.77 would give 6.8.
double remainingTenths(double duration, double shown)
{
    return std::max(tenths(duration) - tenths(shown), 0.0) / 10;
}

UIStatePublisher::UIStatePublisher(ActiveCueFields& active, PlayheadCueFields& playhead)
    : m_active(active)
    , m_playhead(playhead)
{
}

// An emptied cache is not enough to drop the playhead name, because stablePlayheadName falls back
// on the remembered one when the snapshot has none. The published fields keep their values until
// the next publish.
void UIStatePublisher::forgetNames()
{
    m_lastStableActiveCueName.reset();
    m_isNameLocked = false;
    m_lastStablePlayheadCueName.reset();
    m_isPlayheadNameLocked = false;
}

// The order of the tests matters: a reported stop wins over any name in the snapshot, a received
// name wins over the remembered one, and the file name comes last.
QString UIStatePublisher::stableActiveName(const CueDataCache& s)
{
    const bool received = s.activeCueNameReceived;
    const bool paused = s.activeCueIsPaused.value_or(false);
    const auto& name = s.activeCueName;
    const auto& fileName = s.activeCueFileName;
    auto forget = [this] {
        m_lastStableActiveCueName.reset();
        m_isNameLocked = false;
    };

    // An absent running flag does not equal false, so a cue QLab has not yet reported on is not
    // treated as stopped.
    if (s.activeCueIsRunning == false && !paused) { // QLab reports the cue stopped
        forget();
        return {};
    }
    if (received && name && !name->isEmpty()) {
        m_lastStableActiveCueName = *name;
        m_isNameLocked = true;
        return *name;
    }
    if (received && name) { // an empty name: the file target stands in
        forget();
        return nonEmpty(fileName) ? *fileName : QString();
    }
    // Nothing is known of the name or the running state here. Without a file name the remembered
    // name is dropped too. With one, a remembered name of an unpaused cue is dropped and this call
    // returns an empty string; the next call with the same snapshot finds nothing remembered and
    // reaches the file name at the end.
    if (!received && !name && !s.activeCueIsRunning) {
        if (!fileName) {
            forget();
            return {};
        }
        if (!paused && m_lastStableActiveCueName) {
            forget();
            return {};
        }
    }
    if (m_lastStableActiveCueName)
        return *m_lastStableActiveCueName;
    return nonEmpty(fileName) ? *fileName : QString();
}

// Unlike the active name, this one has no running flag to end it: the remembered name lasts until
// another name is received, an empty one included, or forgetNames is called.
QString UIStatePublisher::stablePlayheadName(const CueDataCache& s)
{
    const auto& name = s.playheadCueName;
    const auto& fileName = s.playheadCueFileName;
    if (s.playheadCueNameReceived && name) {
        if (!name->isEmpty()) {
            m_lastStablePlayheadCueName = *name;
            m_isPlayheadNameLocked = true;
            return *name;
        }
        m_lastStablePlayheadCueName.reset();
        m_isPlayheadNameLocked = false;
        return nonEmpty(fileName) ? *fileName : QString();
    }
    if (m_lastStablePlayheadCueName)
        return *m_lastStablePlayheadCueName;
    return nonEmpty(fileName) ? *fileName : QString();
}

void UIStatePublisher::publish(const CueDataCache& s, Clock::TimePoint now,
                               double elapsedTimeCompensation)
{
    // Names and what comes straight from the snapshot.
    publishIfChanged(m_active.activeCueName, stableActiveName(s));
    publishIfChanged(m_active.activeCueFilePath, s.activeCueFilePath);
    publishIfChanged(m_playhead.playheadCueName, stablePlayheadName(s));
    publishIfChanged(m_playhead.playheadCueFilePath, s.playheadCueFilePath);
    publishIfChanged(m_playhead.playheadCueArmed, s.playheadCueArmed);
    publishIfChanged(m_active.activeCueTargetNumber, s.activeCueTargetNumber);
    publishIfChanged(m_playhead.playheadCueTargetNumber, s.playheadCueTargetNumber);
    publishIfChanged(m_playhead.playheadCueType, s.playheadCueType);
    publishIfChanged(m_playhead.playheadCueContinueMode, s.playheadCueContinueMode);
    publishIfChanged(m_playhead.playheadCueID, s.playheadCueID);
    publishIfChanged(m_playhead.playheadCueActionElapsed, s.playheadCueActionElapsed);
    publishIfChanged(m_playhead.playheadCueDuration, s.playheadCueDuration);
    publishIfChanged(m_playhead.playheadCueStartTime, s.playheadCueStartTime);
    publishIfChanged(m_playhead.playheadCueEndTime, s.playheadCueEndTime);
    publishIfChanged(m_active.activeCueStartTime, s.activeCueStartTime);
    publishIfChanged(m_active.activeCueEndTime, s.activeCueEndTime);

    // The active cue's flags; an absent value counts as false.
    publishIfChanged(m_active.activeCueHasAutoContinue, s.activeCueContinueMode == 1);
    publishIfChanged(m_active.activeCueHasAutoFollow, s.activeCueContinueMode == 2);
    publishIfChanged(m_active.activeCueHasLoop, s.activeCueInfiniteLoop.value_or(false));
    publishIfChanged(m_active.activeCueIsPaused, s.activeCueIsPaused.value_or(false));
    publishIfChanged(m_active.activeCueIsRunning, s.activeCueIsRunning.value_or(false));
    publishIfChanged(m_active.activeCueIsPanicking, s.activeCueIsPanicking.value_or(false));
    publishIfChanged(m_active.activeCuePercentElapsed, s.activeCuePercentElapsed);

    // Elapsed time. Between replies the time is predicted from the last reported one, but never
    // shown ahead of what QLab last reported: the smaller of the two is taken.
    const bool loop = s.activeCueInfiniteLoop.value_or(false);
    const bool paused = s.activeCueIsPaused.value_or(false);
    // Read back from the field published above, so the running flag has to be published before
    // this point; otherwise the time would follow the previous tick's state.
    const bool running = m_active.activeCueIsRunning;
    const double base = s.activeCueElapsedTime;
    double shown = 0;
    if (s.lastElapsedTimeUpdate && !paused && running) {
        const double predicted =
            s.lastElapsedTimeValue +
            Seconds(now - *s.lastElapsedTimeUpdate).count() * elapsedTimeCompensation;
        shown =
            std::max(0.0, effectiveElapsed(s.activeCueDuration, s.activeCueStartTime,
                                           s.activeCueEndTime, std::min(base, predicted), loop));
    } else {
        // A paused or stopped cue, or one without a timed reply, shows the last reported time with
        // no prediction, so its clock stands still.
        shown = effectiveElapsed(s.activeCueDuration, s.activeCueStartTime, s.activeCueEndTime,
                                 base, loop);
    }
    m_active.activeCueElapsedTime = base;
    m_active.activeCueElapsedTimeDisplay = shown;

    // Duration: a looping cue shows the length of one pass.
    const auto& duration = s.activeCueDuration;
    std::optional<double> shownDuration = duration;
    // With start 2 and end 6 this publishes 4, the same pass length effectiveElapsed uses. When
    // the bounds are missing or out of order, the cue's own duration stays.
    if (loop && s.activeCueStartTime && s.activeCueEndTime &&
        *s.activeCueStartTime < *s.activeCueEndTime)
        shownDuration = *s.activeCueEndTime - *s.activeCueStartTime;
    publishIfChanged(m_active.activeCueDuration, shownDuration);

    // Remaining time, from the cue's whole duration (not the loop), in whole tenths.
    double remaining = 0;
    // A cue neither paused nor running, or without a usable duration, has 0 left. For a looping
    // cue the shown time restarts with each pass, so with duration 10 and 1 second into a pass the
    // result is 9.
    if ((paused || running) && duration && std::isfinite(*duration) && *duration > 0)
        remaining = remainingTenths(*duration, shown);
    else if (!duration)
        publishIfChanged(m_active.activeCueDuration, std::optional<double>());
    m_active.activeCueRemainingTime = remaining;
}

} // namespace vantrel
