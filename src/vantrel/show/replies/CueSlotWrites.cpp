/*
 * Changes the active and playhead fields of the cache record in place, one kind of reply per
 * function. The functions take no lock and ask for no refresh, so the caller runs them inside a
 * cache update and decides what follows. Duration and elapsed time work together: each write
 * recomputes the remaining time from the other's stored value. For names, the received flag and
 * the optional text are kept apart, so that a cue without a name differs from one not yet answered
 * for.
 */
#include "show/replies/CueSlotWrites.h"

#include <algorithm>

namespace vantrel {

void writeActiveRunning(CueDataCache& cache, bool running, Clock::TimePoint now)
{
    cache.activeCueIsRunning = running;
    cache.lastActiveCueResponseTime = now;
}

void writeActivePaused(CueDataCache& cache, bool paused, Clock::TimePoint now)
{
    cache.activeCueIsPaused = paused;
    cache.lastActiveCueResponseTime = now;
}

void writeActivePanicking(CueDataCache& cache, bool panicking, Clock::TimePoint now)
{
    cache.activeCueIsPanicking = panicking;
    cache.lastActiveCueResponseTime = now;
}

void clearActiveRunState(CueDataCache& cache)
{
    cache.activeCueIsRunning = false;
    cache.activeCueIsPaused = false;
    cache.activeCueIsPanicking = false;
}

void writeActiveDuration(CueDataCache& cache, double duration, Clock::TimePoint now)
{
    if (duration > 0) {
        cache.activeCueDuration = duration;
        cache.lastDurationValue = duration;
        cache.lastDurationUpdate = now;
        // Takes the name held at this moment; a name reply that comes later does not change it
        // here.
        cache.lastDurationCueName = cache.activeCueName;
        // Duration 10 with 4 elapsed leaves 6; with 12 elapsed the result would be -2 and is held
        // at 0.
        cache.lastRemainingTimeValue = std::max(duration - cache.activeCueElapsedTime, 0.0);
        cache.lastRemainingTimeUpdate = now;
    } else {
        // The last duration and the last remaining time keep their values. With the duration
        // absent, writeActiveElapsed stops updating the remaining time.
        cache.activeCueDuration.reset();
    }
    cache.lastActiveCueResponseTime = now;
}

void writeActiveElapsed(CueDataCache& cache, double elapsed, Clock::TimePoint now)
{
    cache.activeCueElapsedTime = elapsed;
    cache.lastElapsedTimeValue = elapsed;
    cache.lastElapsedTimeUpdate = now;
    cache.lastActiveCueResponseTime = now;
    if (cache.activeCueDuration && *cache.activeCueDuration > 0) {
        cache.lastRemainingTimeValue = std::max(*cache.activeCueDuration - elapsed, 0.0);
        cache.lastRemainingTimeUpdate = now;
    }
}

void writeNumberedName(CueDataCache& cache, CueSlot slot, const QString& name, Clock::TimePoint now)
{
    switch (slot) {
    case CueSlot::active:
        cache.activeCueName = name;
        cache.activeCueNameReceived = true;
        cache.lastActiveCueResponseTime = now;
        break;
    case CueSlot::playhead:
        cache.playheadCueName = name;
        cache.playheadCueNameReceived = true;
        break;
    case CueSlot::none:
        break;
    }
}

void writeName(CueDataCache& cache, CueSlot slot, const QString& name, Clock::TimePoint now)
{
    // Sets the text, the flag and the stamp first; an empty text is then taken out again below,
    // while the flag and the stamp stay.
    writeNumberedName(cache, slot, name, now);
    if (!name.isEmpty())
        return;
    if (slot == CueSlot::active)
        cache.activeCueName.reset();
    else if (slot == CueSlot::playhead)
        cache.playheadCueName.reset();
}

void writeNoName(CueDataCache& cache, CueSlot slot)
{
    // Leaves lastActiveCueResponseTime alone, unlike writeName for the active slot.
    if (slot == CueSlot::active) {
        cache.activeCueName.reset();
        cache.activeCueNameReceived = true;
    } else if (slot == CueSlot::playhead) {
        cache.playheadCueName.reset();
        cache.playheadCueNameReceived = true;
    }
}

bool slotHasName(const CueDataCache& cache, CueSlot slot)
{
    switch (slot) {
    case CueSlot::active:
        return cache.activeCueNameReceived && cache.activeCueName &&
               !cache.activeCueName->isEmpty();
    case CueSlot::playhead:
        return cache.playheadCueNameReceived && cache.playheadCueName &&
               !cache.playheadCueName->isEmpty();
    case CueSlot::none:
        break;
    }
    return false;
}

void writeFile(CueDataCache& cache, CueSlot slot, const QString& fileName, const QString& path)
{
    if (slot == CueSlot::active) {
        cache.activeCueFileName = fileName;
        cache.activeCueFilePath = path;
        cache.activeCueFileTargetReceived = true;
    } else if (slot == CueSlot::playhead) {
        cache.playheadCueFileName = fileName;
        cache.playheadCueFilePath = path;
        cache.playheadCueFileTargetReceived = true;
    }
}

void setTargetNumber(CueDataCache& cache, CueSlot slot, const QString& number)
{
    if (slot == CueSlot::active) {
        cache.activeCueTargetNumber = number;
    } else if (slot == CueSlot::playhead) {
        // A repeated "12" keeps the details already received, while "12" followed by "13" drops
        // them. An absent number differs from every text, so the first number clears them too.
        if (cache.playheadCueTargetNumber != number) {
            // Another cue: nothing of the last one stays, its file neither (the new number's
            // file is asked for at once; a cue without one leaves none).
            clearPlayheadTargetDetails(cache);
        }
        cache.playheadCueTargetNumber = number;
    }
}

void clearTargetNumber(CueDataCache& cache, CueSlot slot)
{
    // Only the number goes. Once it is absent, the next number counts as a change even if it is
    // the same one, so changeCueNumber sends its queries again.
    if (slot == CueSlot::active)
        cache.activeCueTargetNumber.reset();
    else if (slot == CueSlot::playhead)
        cache.playheadCueTargetNumber.reset();
}

void writePlayheadType(CueDataCache& cache, const std::optional<QString>& type)
{
    cache.playheadCueType = type && !type->isEmpty() ? type : std::nullopt;
}

void clearPlayheadFields(CueDataCache& cache)
{
    clearPlayheadCue(cache);
    cache.playheadCueTargetNumber.reset();
}

void resetStaleActiveCue(CueDataCache& cache)
{
    clearActiveCueReadings(cache);
    // The stamp stays absent until a write such as writeActiveRunning or writeActiveElapsed sets
    // it again.
    cache.lastActiveCueResponseTime.reset();
}

} // namespace vantrel
