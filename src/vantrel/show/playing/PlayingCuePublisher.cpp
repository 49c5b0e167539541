/*
 * Works out the times the windows show for the playing cues and writes them to the published
 * fields. displayPlayingCues copies the tracked cues out of the store in order, lets displayCopy
 * compute each shown time, and then leaves out the containers. publish takes a finished list and
 * fills the active-cue fields from its first cue. The current time is passed in, and no state is
 * kept between ticks apart from the fields themselves.
 */
#include "show/playing/PlayingCuePublisher.h"

#include "show/playing/ActiveCueFields.h"
#include "show/playing/ContainerCues.h"
#include "show/playing/PlayingCueFields.h"
#include "show/replies/ReplyValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel {
namespace {

// Assigns only a value that differs; `!(a == b)` also counts NaN as different.
template <typename T> void publishIfChanged(Published<T>& field, const T& value)
{
    if (!(field.get() == value))
        field = value;
}

// The cue is taken by value, so the changes to its time and duration stay out of the store.
PlayingCue displayCopy(PlayingCue cue, Clock::TimePoint now, double compensation)
{
    double elapsed = cue.elapsed;
    if (cue.isRunning && !cue.isPaused) {
        // Tested before the prediction, which would otherwise count up although the action has not
        // begun.
        if (cue.isInPreWait()) {
            elapsed = 0;
        } else if (cue.lastElapsedUpdate) {
            const double since =
                std::chrono::duration<double>(now - *cue.lastElapsedUpdate).count();
            // The count starts from the last received time, not from an earlier prediction: 10.0
            // received 0.5 s ago with a compensation of 1 gives 10.5. A paused cue skips this and
            // keeps its reported time.
            const double predicted = since * compensation + cue.lastElapsedOSC;
            if (std::isfinite(predicted))
                elapsed = predicted;
        }
    }
    double shown = std::max(elapsed, 0.0);
    // Requiring start below end makes the loop length positive, so fmod is not given a zero
    // divisor.
    const bool validRange = cue.startTime && cue.endTime && *cue.startTime < *cue.endTime;
    const bool usableDuration = cue.duration && std::isfinite(*cue.duration) && *cue.duration > 0;
    if (cue.infiniteLoop) {
        // With start 2 and end 6 the loop is 4 seconds, so 9 elapsed seconds show as 1. Without a
        // valid range the cue's duration serves as the loop, and with neither the time runs on.
        const std::optional<double> loop = validRange ? std::optional(*cue.endTime - *cue.startTime)
                                           : usableDuration ? cue.duration
                                                            : std::nullopt;
        if (loop)
            shown = std::fmod(shown, *loop);
        // The duration becomes that of one pass, so the fraction and remaining time computed from
        // this copy refer to the pass as well.
        if (validRange)
            cue.duration = *cue.endTime - *cue.startTime;
    } else if (usableDuration && *cue.duration < shown) {
        // The prediction can run past the end before a newer reply arrives: 30.4 of a 30-second
        // cue shows as 30.
        shown = *cue.duration;
    }
    cue.elapsed = std::isfinite(shown) ? std::max(shown, 0.0) : 0.0;
    return cue;
}

} // namespace

std::vector<PlayingCue> displayPlayingCues(const QStringList& order,
                                           const QHash<QString, PlayingCue>& store,
                                           Clock::TimePoint now, double elapsedTimeCompensation)
{
    std::vector<PlayingCue> all;
    all.reserve(static_cast<std::size_t>(order.size()));
    for (const QString& id : order) {
        const auto entry = store.constFind(id);
        if (entry != store.constEnd())
            all.push_back(displayCopy(*entry, now, elapsedTimeCompensation));
    }
    std::vector<PlayingCue> shown;
    // A cue whose type is not known yet is not a container here, so it is shown until its type
    // arrives.
    std::copy_if(all.begin(), all.end(), std::back_inserter(shown),
                 [](const PlayingCue& cue) { return !isContainerTypeName(cue.type); });
    return shown.empty() ? all : shown;
}

PlayingCuePublisher::PlayingCuePublisher(PlayingCueFields& playing, ActiveCueFields& active)
    : m_playing(playing)
    , m_active(active)
{
}

bool PlayingCuePublisher::publish(const std::vector<PlayingCue>& cues)
{
    // The comparison covers every field of each cue, so a new receive time alone counts as a
    // change.
    const bool changed = m_playing.playingCues.get() != cues;
    if (changed)
        m_playing.playingCues = cues;
    // With no playing-cue list the running and paused flags stay as the tick just published
    // them from the reply cache; resetting them here would make them flip on every tick.
    if (!cues.empty())
        publishActiveCue(cues.front());
    return changed;
}

void PlayingCuePublisher::publishActiveCue(const PlayingCue& f)
{
    // An empty name leaves the previous text standing. The file path below follows the same rule,
    // while the number is replaced even by nothing.
    if (!f.name.isEmpty())
        publishIfChanged(m_active.activeCueName, f.name);
    publishIfChanged(m_active.activeCueTargetNumber, f.number);
    if (f.filePath && !f.filePath->isEmpty())
        publishIfChanged(m_active.activeCueFilePath, f.filePath);
    publishIfChanged(m_active.activeCueDuration, f.duration);
    publishIfChanged(m_active.activeCueStartTime, f.startTime);
    publishIfChanged(m_active.activeCueEndTime, f.endTime);
    publishIfChanged(m_active.activeCueIsPaused, f.isPaused);
    // A cue reported both running and paused is published as paused, not running.
    publishIfChanged(m_active.activeCueIsRunning, f.isRunning && !f.isPaused);
    // An unknown mode equals neither 1 nor 2, so both flags become false.
    publishIfChanged(m_active.activeCueHasAutoContinue, f.continueMode == 1);
    publishIfChanged(m_active.activeCueHasAutoFollow, f.continueMode == 2);
    publishIfChanged(m_active.activeCueHasLoop, f.infiniteLoop);

    const bool hasDuration = f.duration && *f.duration > 0;
    // 15 of 60 seconds gives 0.25. Without a positive duration the percentage reported by QLab is
    // used instead.
    const double fraction = hasDuration ? std::clamp(f.elapsed / *f.duration, 0.0, 1.0)
                                        : elapsedFraction(f.percentElapsed);
    publishIfChanged(m_active.activeCuePercentElapsed, fraction);

    // The times are assigned on every tick, as the reply cache's are.
    m_active.activeCueElapsedTime = f.lastElapsedOSC;
    double shown = f.elapsed;
    // Both values are rounded before subtracting, so the shown elapsed and remaining times add up
    // to the rounded duration: 12.34 of 60 gives 123 and 600 tenths, shown as 12.3 and 47.7.
    // Without a usable duration the elapsed time is shown unrounded and the remaining time is left
    // as it was.
    if (hasDuration) {
        // Whole tenths, rounded half away from zero in double: no duration overflows.
        const double elapsedTenths = std::max(std::round(f.elapsed * 10), 0.0);
        const double durationTenths = std::round(*f.duration * 10);
        if (std::isfinite(elapsedTenths) && std::isfinite(durationTenths)) {
            shown = elapsedTenths / 10;
            m_active.activeCueRemainingTime =
                std::max(std::max(durationTenths, 0.0) - elapsedTenths, 0.0) / 10;
        }
    }
    m_active.activeCueElapsedTimeDisplay = shown;
}

} // namespace vantrel
