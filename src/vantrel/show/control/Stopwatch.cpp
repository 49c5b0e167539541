#include "show/control/Stopwatch.h"

#include <cmath>

namespace vantrel {

void Stopwatch::start()
{
    if (isTimerRunning)
        return;
    m_timerStartTime = m_clock.now();
    isTimerRunning = true;
}

void Stopwatch::pause()
{
    if (!isTimerRunning)
        return;
    if (m_timerStartTime) {
        m_timerPausedElapsed += Seconds(m_clock.now() - *m_timerStartTime).count();
        timerElapsedTime = m_timerPausedElapsed;
    }
    m_timerStartTime.reset();
    isTimerRunning = false;
}

void Stopwatch::reset()
{
    m_timerStartTime.reset();
    m_timerPausedElapsed = 0;
    timerElapsedTime = 0;
    isTimerRunning = false;
}

void Stopwatch::updateReading()
{
    if (!isTimerRunning || !m_timerStartTime)
        return;
    const double total = Seconds(m_clock.now() - *m_timerStartTime).count() + m_timerPausedElapsed;
    // Compared in whole tenths (truncated); published exactly. Truncating as doubles keeps any
    // total, however large, clear of an integer overflow.
    if (std::trunc(total * 10) != std::trunc(timerElapsedTime * 10))
        timerElapsedTime = total;
}

} // namespace vantrel
