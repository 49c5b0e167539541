#pragma once

#include "show/link/QLabLink.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace vantrel {

// Whether QLab keeps up with what it is asked, before its receive buffer, a couple of hundred
// small datagrams, overflows. Two signs, taken once a poll tick:
// - what it has left unanswered of the datagrams sent over the last second, from the link's
//   counts: a QLab that has stopped reading or fallen silent. Lost replies count too: a fifth of
//   them lost leaves about a hundred a second. (A rate, not a level: a QLab that reads a little
//   slower than it is asked fills its buffer without ever passing the limit.)
// - how late its answers come (RunningCuePollPlan::takeAnswerTimes) beyond what the link itself
//   takes, the fastest answer of the last seconds: what waits in its buffer makes answers later
//   than that, whatever is lost. A link's own delay (a show machine on Wi-Fi, a busy QLab that
//   keeps up) is no queue: every answer takes it.
//
// A plain value of the poll tick; main thread only.
class QueryBacklog {
public:
    // Unanswered datagrams past which the poll asks only what tells it the running cues: well
    // below what a receive buffer holds, above what a fifth of lost replies leaves.
    static constexpr int limit = 150;

    // An answer this much later than the link's own delay has waited behind a queue in QLab's
    // buffer: at what a QLab reads slowly, a few dozen queries.
    static constexpr std::chrono::milliseconds lateAnswer{200};
    // The ticks over which the fastest answer is the link's own delay: long enough to hold one
    // from before a queue built up or after it drained, short enough to follow a link that
    // becomes slower.
    static constexpr std::size_t ownDelaySpan = 50;
    // After a late answer the ticks ask nothing but the running cues for about as long as it
    // waited, time for the queue to drain at the pace QLab read it: half a second at least,
    // two at most.
    static constexpr std::chrono::milliseconds shortestDrain{500};
    static constexpr std::chrono::milliseconds longestDrain{2000};

    // The link's counts now; once a tick.
    void note(const QLabLink::Traffic& traffic);
    // How long the fastest and the slowest answer lately took (after note() of the tick).
    void noteAnswerTimes(std::chrono::nanoseconds fastest, std::chrono::nanoseconds slowest);
    // What the link itself takes to answer: the fastest answer of the last ownDelaySpan ticks;
    // zero before any.
    std::chrono::nanoseconds ownDelay() const;
    // Sent and not answered over the ticks noted, the last second's.
    int unanswered() const;
    // Whether QLab has answered nothing for half a second, queries having gone out in the half
    // second before: it has stopped reading, or fell silent (what it leaves unanswered for
    // longer than a second, the span counted, still fills its buffer).
    bool stalled() const;
    // Whether a late answer came and its queue may not have drained yet.
    bool behind() const { return m_drainTicksLeft > 0; }
    // How many of `wanted` further queries fit under the limit; none while stalled or behind.
    int room(int wanted) const;

private:
    static constexpr std::size_t span = 11; // ten ticks between the oldest and the newest
    std::array<QLabLink::Traffic, span> m_samples{};
    std::size_t m_noted = 0;
    int m_drainTicksLeft = 0;
    std::array<std::optional<std::chrono::nanoseconds>, ownDelaySpan> m_fastest{}; // per tick
};

} // namespace vantrel
