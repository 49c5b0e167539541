/*
 * Flashes the ruler by storing where an opacity animation began, its target and its duration, and
 * computing the shown value on demand. A change of followed cue starts the rise and raises the
 * generation number; the timer then schedules a fade carrying that number, which acts only while
 * it is still current. Drawing reads the same state at whatever time it is given, so no per-frame
 * updates are needed.
 */
#include "RulerFlash.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"

#include <chrono>

namespace vantrel {

namespace {

void animateOpacity(TimelineState& state, double target, double seconds, Clock::TimePoint now)
{
    // Must come first: the shown opacity is derived from the fields overwritten below. Starting
    // from it lets a flash that interrupts another continue without a jump.
    state.rulerFlashAnimationFrom = rulerFlashOpacityAt(state, now);
    state.rulerFlashAnimationStart = now;
    state.rulerFlashAnimationSeconds = seconds;
    state.rulerFlashOpacity = target;
}

double animationFraction(const TimelineState& state, Clock::TimePoint now)
{
    // No start or no positive duration counts as finished, so the target shows at once and nothing
    // is divided by zero.
    if (!state.rulerFlashAnimationStart || !(state.rulerFlashAnimationSeconds > 0))
        return 1;
    const double elapsed =
        std::chrono::duration<double>(now - *state.rulerFlashAnimationStart).count();
    return drawing::bounded(elapsed / state.rulerFlashAnimationSeconds, 0, 1, 1);
}

} // namespace

double easeOut(double fraction)
{
    const double x = drawing::bounded(fraction, 0, 1, 1);
    // The ends are returned exactly, since bisection would only come close to them.
    if (x <= 0 || x >= 1)
        return x;
    // x(t) = 3(1−t)t²·0.58 + t³ rises monotonically: find t by bisection, then y(t).
    double low = 0, high = 1;
    // Forty halvings narrow t to about 1e-12. For x = 0.5, t settles near 0.626 and the curve
    // returns about 0.68.
    for (int i = 0; i < 40; ++i) {
        const double t = (low + high) / 2;
        const double xt = 3 * (1 - t) * t * t * 0.58 + t * t * t;
        (xt < x ? low : high) = t;
    }
    const double t = (low + high) / 2;
    return 3 * (1 - t) * t * t + t * t * t;
}

double rulerFlashOpacityAt(const TimelineState& state, Clock::TimePoint now)
{
    const double fraction = animationFraction(state, now);
    if (fraction >= 1)
        return state.rulerFlashOpacity;
    // From 0 towards 0.46, halfway through the rise, this gives about 0.46 × 0.68 = 0.31.
    return state.rulerFlashAnimationFrom +
           (state.rulerFlashOpacity - state.rulerFlashAnimationFrom) * easeOut(fraction);
}

bool rulerFlashMoving(const TimelineState& state, Clock::TimePoint now)
{
    return animationFraction(state, now) < 1;
}

std::array<QColor, 3> rulerFlashColors(const TimelineState& state, Clock::TimePoint now)
{
    const double opacity = rulerFlashOpacityAt(state, now);
    QColor flash = state.rulerFlashColor;
    // Scales the colour's own alpha rather than replacing it, so a translucent colour stays
    // proportionally fainter.
    flash.setAlphaF(float(flash.alphaF() * opacity));
    QColor white(Qt::white);
    white.setAlphaF(float(0.28 * opacity));
    return {QColor(Qt::black), flash, white};
}

int flashRuler(TimelineState& state, const ShowSnapshot& show, const PlayingCue& cue,
               Clock::TimePoint now)
{
    std::optional<QColor> color;
    // The position is checked against the list before use; no match or no known colour leaves the
    // flash white.
    if (std::optional<int> position = show.index.timelineCueFor(cue);
        position && std::size_t(*position) < show.timelineCues.size())
        color = qlabColor(show.timelineCues[std::size_t(*position)].colorName);
    state.rulerFlashColor = color.value_or(standardColor(StandardColor::White));
    // Raised for each flash, so a fade still holding the previous number is refused by
    // fadeRulerFlash.
    ++state.rulerFlashGeneration;
    animateOpacity(state, rulerFlashPeak, rulerFlashRiseSeconds, now);
    return state.rulerFlashGeneration;
}

bool fadeRulerFlash(TimelineState& state, int generation, Clock::TimePoint now)
{
    if (state.rulerFlashGeneration != generation)
        return false;
    animateOpacity(state, 0, rulerFlashFadeSeconds, now);
    return true;
}

std::optional<int> handlePlayingCuesChange(TimelineState& state, const ShowSnapshot& show,
                                           const std::vector<PlayingCue>& playingCues,
                                           Clock::TimePoint now)
{
    const PlayingCue* cue = followedCue(playingCues);
    // The last id is kept here, so a cue that returns after a moment with nothing followed does
    // not flash again.
    if (!cue)
        return std::nullopt;
    std::optional<int> generation;
    if (!state.lastFollowedCueID ||
        state.lastFollowedCueID->compare(cue->id, Qt::CaseInsensitive) != 0)
        generation = flashRuler(state, show, *cue, now);
    state.lastFollowedCueID = cue->id;
    return generation;
}

// Scheduler and state are held by reference and must outlive the timer. Rise and fade both take
// their time from the scheduler's clock, so they share one time base.
RulerFlashTimer::RulerFlashTimer(Scheduler& scheduler, TimelineState& state,
                                 std::function<void()> changed)
    : m_scheduler(scheduler)
    , m_state(state)
    , m_changed(std::move(changed))
{
}

bool RulerFlashTimer::handlePlayingCuesChange(const ShowSnapshot& show,
                                              const std::vector<PlayingCue>& playingCues)
{
    const std::optional<int> generation =
        vantrel::handlePlayingCuesChange(m_state, show, playingCues, m_scheduler.clock().now());
    if (generation)
        scheduleFade(*generation);
    return bool(generation);
}

void RulerFlashTimer::flash(const ShowSnapshot& show, const PlayingCue& cue)
{
    scheduleFade(flashRuler(m_state, show, cue, m_scheduler.clock().now()));
}

// The hold counts from the start of the flash: the rise uses 80 of its 140 ms, leaving the peak to
// stand for about 60 ms.
void RulerFlashTimer::scheduleFade(int generation)
{
    // A newer flash replaces the pending step: that step would have found a newer generation
    // and left the opacity alone.
    m_fade = m_scheduler.schedule(toDuration(rulerFlashHold), [this, generation] {
        // The time is read when the step runs, so a late step still plays the whole fade.
        if (fadeRulerFlash(m_state, generation, m_scheduler.clock().now()) && m_changed)
            m_changed();
    });
}

} // namespace vantrel
