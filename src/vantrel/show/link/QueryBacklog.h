#pragma once

#include "show/link/QLabLink.h"

#include <array>
#include <chrono>
#include <cstddef>

namespace vantrel {

// Whether QLab keeps up with what it is asked, before its receive buffer, a couple of hundred
// small datagrams, overflows. Two signs, taken once a poll tick:
// - what it has left unanswered of the datagrams sent over the last second, from the link's
//   counts: a QLab that has stopped reading or fallen silent. Lost replies count too: a fifth of
//   them lost leaves about a hundred a second. (A rate, not a level: a QLab that reads a little
//   slower than it is asked fills its buffer without ever passing the limit.)
// - how late its answers come (RunningCuePollPlan::takeSlowestAnswer): what waits in its buffer
//   makes every answer late, whatever is lost.
//
// A plain value of the poll tick; main thread only.
class QueryBacklog {
public:
    // Unanswered datagrams past which the poll asks only what tells it the running cues: well
    // below what a receive buffer holds, above what a fifth of lost replies leaves.
    static constexpr int limit = 150;

    // An answer this late has waited behind a queue in QLab's buffer: at what a QLab reads
    // slowly, a few dozen queries.
    static constexpr std::chrono::milliseconds lateAnswer{200};
    // After a late answer the ticks ask nothing but the running cues for about as long as it
    // waited, time for the queue to drain at the pace QLab read it: half a second at least,
    // two at most.
    static constexpr std::chrono::milliseconds shortestDrain{500};
    static constexpr std::chrono::milliseconds longestDrain{2000};

    // The link's counts now; once a tick.
    void note(const QLabLink::Traffic& traffic);
    // How long the slowest answer lately took.
    void noteAnswerDelay(std::chrono::nanoseconds delay);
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
};

} // namespace vantrel
