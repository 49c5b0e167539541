/*
 * Turns the link's running counts and answer times into how many further queries may go out. Each
 * tick note() comes first, since it moves the rings on and noteAnswerTimes() files under the slot
 * it cleared. room() then weighs the unanswered count, the silence and the drain countdown.
 */
#include "show/link/QueryBacklog.h"

#include <algorithm>

namespace vantrel {

void QueryBacklog::note(const QLabLink::Traffic& traffic)
{
    m_fastest[m_noted % ownDelaySpan].reset();
    m_samples[m_noted++ % span] = traffic;
    if (m_drainTicksLeft > 0)
        --m_drainTicksLeft;
}

void QueryBacklog::noteAnswerTimes(std::chrono::nanoseconds fastest,
                                   std::chrono::nanoseconds slowest)
{
    // note() has already advanced m_noted, so this tick's slot is one back.
    auto& thisTick = m_fastest[(m_noted == 0 ? 0 : m_noted - 1) % ownDelaySpan];
    thisTick = std::min(thisTick.value_or(fastest), fastest);
    // What waited beyond the link's own delay waited in QLab's buffer.
    const std::chrono::nanoseconds queued = slowest - ownDelay();
    if (queued <= lateAnswer)
        return;
    // With an own delay of 20 ms and a slowest answer of 320 ms, the 300 ms queued become a 500 ms
    // drain.
    const std::chrono::nanoseconds drain =
        std::clamp<std::chrono::nanoseconds>(queued, shortestDrain, longestDrain);
    const auto ticks = int((drain + QLabLink::pollingInterval - std::chrono::nanoseconds(1)) /
                           QLabLink::pollingInterval);
    m_drainTicksLeft = std::max(m_drainTicksLeft, ticks + 1); // (the next tick's note takes one)
}

std::chrono::nanoseconds QueryBacklog::ownDelay() const
{
    std::optional<std::chrono::nanoseconds> fastest;
    for (const auto& tick : m_fastest) {
        if (tick)
            fastest = std::min(fastest.value_or(*tick), *tick);
    }
    return fastest.value_or(std::chrono::nanoseconds::zero());
}

int QueryBacklog::unanswered() const
{
    if (m_noted == 0)
        return 0;
    const QLabLink::Traffic& newest = m_samples[(m_noted - 1) % span];
    // In a full ring the slot overwritten next holds the oldest sample.
    const QLabLink::Traffic& oldest = m_samples[m_noted < span ? 0 : m_noted % span];
    const auto sent = qint64(newest.sent - oldest.sent);
    const auto answered = qint64(newest.answered - oldest.answered);
    // Answers to queries sent before the window can outnumber its sends, hence the floor of zero.
    return int(std::clamp<qint64>(sent - answered, 0, limit));
}

bool QueryBacklog::stalled() const
{
    if (m_noted < span)
        return false;
    const QLabLink::Traffic& newest = m_samples[(m_noted - 1) % span];
    const QLabLink::Traffic& halfway = m_samples[(m_noted - 1 - span / 2) % span];
    const QLabLink::Traffic& oldest = m_samples[m_noted % span];
    return halfway.sent != oldest.sent && newest.answered == halfway.answered;
}

int QueryBacklog::room(int wanted) const
{
    // wanted must not be negative, as std::clamp needs ordered bounds.
    return stalled() || behind() ? 0 : std::clamp(limit - unanswered(), 0, wanted);
}

} // namespace vantrel
