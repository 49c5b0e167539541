#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include "shared/Clock.h"
#include "shared/Scheduler.h"

#include <QColor>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// The ruler's flash when the timeline starts following another cue: its colour rises to 0.46 in
// 0.08 s and, 140 ms later unless a newer flash came, fades to 0 in 0.62 s (both ease-out). The
// state keeps the target and the animation's start; what shows is a function of those and the
// time. Main thread only.

inline constexpr double rulerFlashPeak = 0.46;
inline constexpr double rulerFlashRiseSeconds = 0.08;
inline constexpr double rulerFlashFadeSeconds = 0.62;
inline constexpr std::chrono::milliseconds rulerFlashHold{140};

// The ease-out timing curve (cubic Bézier 0, 0, 0.58, 1) at a fraction 0 … 1 of its time.
double easeOut(double fraction);

// The flash's opacity as shown at `now`.
double rulerFlashOpacityAt(const TimelineState& state, Clock::TimePoint now);
// Black, the flash colour at the shown opacity, white at 0.28 of it: laid over one another,
// black lowest.
std::array<QColor, 3> rulerFlashColors(const TimelineState& state, Clock::TimePoint now);
// Whether the flash still moves at `now` (a view keeps redrawing while it does).
bool rulerFlashMoving(const TimelineState& state, Clock::TimePoint now);

// Starts a flash in the colour of the cue's row (white without a row or a QLab colour) and
// returns its generation, which the fade must carry.
int flashRuler(TimelineState& state, const ShowSnapshot& show, const PlayingCue& cue,
               Clock::TimePoint now);
// The step 140 ms after a flash: fades out only when no newer flash came; returns whether it did.
bool fadeRulerFlash(TimelineState& state, int generation, Clock::TimePoint now);

// The reaction to a new list of playing cues (passed in: the model stores a published value only
// after its subscribers ran). With a followed cue whose id differs, case ignored, from the last
// followed one (or with none yet), starts a flash and returns its generation; then remembers the
// cue's id as reported. Nothing happens without a followed cue.
std::optional<int> handlePlayingCuesChange(TimelineState& state, const ShowSnapshot& show,
                                           const std::vector<PlayingCue>& playingCues,
                                           Clock::TimePoint now);

// Runs the fade steps on a scheduler (the model's, so tests drive it with a manual clock). Each
// flash's step replaces the one before; destroying the timer cancels it, so a closed window is
// never touched. `changed` runs after a fade began, for the view to redraw.
class RulerFlashTimer {
public:
    RulerFlashTimer(Scheduler& scheduler, TimelineState& state, std::function<void()> changed);

    // handlePlayingCuesChange, with the fade scheduled when a flash began. True when one did.
    bool handlePlayingCuesChange(const ShowSnapshot& show,
                                 const std::vector<PlayingCue>& playingCues);
    void flash(const ShowSnapshot& show, const PlayingCue& cue);

private:
    void scheduleFade(int generation);

    Scheduler& m_scheduler;
    TimelineState& m_state;
    std::function<void()> m_changed;
    std::unique_ptr<ScheduledTask> m_fade;
};

} // namespace vantrel
