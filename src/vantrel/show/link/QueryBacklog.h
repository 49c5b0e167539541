#pragma once

#include "show/link/QLabLink.h"

#include <array>
#include <cstddef>

namespace vantrel {

// What QLab has left unanswered of the datagrams sent to it over the last second, from the
// link's counts taken once a poll tick. Every query gets an answer, so a QLab that reads slower
// than it is asked (a busy machine, a slow network) shows here before its receive buffer, a few
// hundred small datagrams, overflows; so does one that has stopped reading or fallen silent. Lost replies count
// too: a fifth of them lost leaves about a hundred a second.
//
// A plain value of the poll tick; main thread only.
class QueryBacklog {
public:
    // Unanswered datagrams past which the poll asks only what tells it the running cues: well
    // below what a receive buffer holds, above what a fifth of lost replies leaves.
    static constexpr int limit = 150;

    // The link's counts now; once a tick.
    void note(const QLabLink::Traffic& traffic);
    // Sent and not answered over the ticks noted, the last second's.
    int unanswered() const;
    // Whether QLab has answered nothing for half a second, queries having gone out in the half
    // second before: it has stopped reading, or fell silent (what it leaves unanswered for
    // longer than a second, the span counted, still fills its buffer).
    bool stalled() const;
    // How many of `wanted` further queries fit under the limit; none while stalled.
    int room(int wanted) const;

private:
    static constexpr std::size_t span = 11; // ten ticks between the oldest and the newest
    std::array<QLabLink::Traffic, span> m_samples{};
    std::size_t m_noted = 0;
};

} // namespace vantrel
