#pragma once

#include "show/FieldGroup.h"

#include "shared/Clock.h"

#include <optional>

namespace vantrel {

// The operator's stopwatch: start, pause, resume and reset, independent of QLab and not kept
// between launches. The reading is published for the timer panel and the web page.
//
// zero --start--> running --pause--> paused --start--> running; reset from any state to zero.
// While running the true reading is (now − start) + the time of the earlier spans; the
// published reading follows at the UI tick, at most once per tenth of a second.
//
// Main thread only. The clock is not owned and must outlive the stopwatch.
class Stopwatch : public FieldGroup {
public:
    Stopwatch(ObservableObject* owner, const Clock& clock)
        : FieldGroup(owner)
        , m_clock(clock)
    {
    }

    Published<double> timerElapsedTime{m_owner, 0}; // the reading shown, seconds
    Published<bool> isTimerRunning{m_owner, false};

    // Starts or resumes; nothing while running.
    void start();
    // Keeps the time so far; nothing while not running.
    void pause();
    // Stops and zeroes.
    void reset();
    // The UI tick's step: publishes the running total when it has passed into another tenth.
    void updateReading();

private:
    const Clock& m_clock;
    std::optional<Clock::TimePoint> m_timerStartTime; // present exactly while running
    double m_timerPausedElapsed = 0;                  // the spans before the current one, seconds
};

} // namespace vantrel
