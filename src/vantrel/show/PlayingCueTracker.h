#pragma once

#include "show/PlayingCue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

namespace vantrel {

// The bookkeeping behind the published list of playing cues: every cue QLab reports running or
// paused, by unique id, their order, and the id lists of the collection cycle in progress.
// Written by reply handlers on the receive thread and by the poll tick, read by the UI tick.
//
// Thread-safe: every access holds the lock; a caller must not send, publish or call out from
// inside `with`.
class PlayingCueTracker {
public:
    struct Bookkeeping {
        QHash<QString, PlayingCue> store; // by QLab's unique id
        QStringList order;                // display order of the ids in `store`
        QStringList pendingActiveCueIDs;
        QStringList runningIDs;
        QStringList activeIDs;
    };

    template <typename Access> auto with(Access&& access)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Access>(access)(m_book);
    }

    // Forgets every cue: the link closed, so nothing plays any more.
    void clear();
    qsizetype orderCount() const;
    // Closes one active-cue collection cycle; the poll tick calls it once per running-cue poll.
    void finishActiveCycle();

private:
    mutable std::mutex m_mutex;
    Bookkeeping m_book;
};

} // namespace vantrel
