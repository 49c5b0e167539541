#pragma once

#include "timeline/ShowSnapshot.h"

#include "shared/Clock.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace vantrel {

// When the timeline reads the show's cue lists again by itself: a cue plays that has no row of
// its own, its id in none of the rows read (added to the show since, or put in place of a row's
// cue under the same number). Only such a cue is news the list lacks; one with a row changes
// nothing. A reading is due at once, but never while one runs, at most once every `interval`,
// and once per cue: a cue that a reading did not bring in (a list QLab left unanswered, a cue
// listed nowhere) does not have the show read over and over while it plays. Container cues
// (groups, cue lists) have no rows of their own and count for nothing.
//
// A plain value of the window that owns it; main thread only.
class TimelineReread {
public:
    static constexpr std::chrono::seconds interval{5};

    // Whether to read the lists again now, `reading` saying whether a reading runs already (or
    // may not begin now). When it says so it counts the reading as begun: the caller starts it.
    bool due(const ShowSnapshot& show, bool reading, Clock::TimePoint now);

private:
    std::optional<Clock::TimePoint> m_lastReading;
    QSet<QString> m_asked; // case-folded ids of the cues a reading was begun for
};

} // namespace vantrel
