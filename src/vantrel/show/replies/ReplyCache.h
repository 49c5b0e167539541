#pragma once

#include "show/replies/CueDataCache.h"

#include <mutex>
#include <utility>

namespace vantrel {

// The show model's CueDataCache behind a lock. A write applies its mutation before it returns,
// so any read on any thread that starts after a write sees it; writes run one at a time.
//
// Thread-safe. A mutation or read function must not call back into the cache (it would wait on
// itself), and nothing is sent or published while the lock is held.
class ReplyCache {
public:
    CueDataCache snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_record;
    }

    template <typename Read> auto read(Read&& read) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Read>(read)(std::as_const(m_record));
    }

    template <typename Mutation> void update(Mutation&& mutation)
    {
        std::lock_guard lock(m_mutex);
        if (m_changedSinceTick) {
            std::forward<Mutation>(mutation)(m_record);
            return;
        }
        const CueDataCache before = m_record;
        std::forward<Mutation>(mutation)(m_record);
        m_changedSinceTick = !sameValues(before, m_record);
    }

    // The copy the UI tick publishes: from then on a write that changes a value is new to it.
    CueDataCache snapshotForTick()
    {
        std::lock_guard lock(m_mutex);
        m_changedSinceTick = false;
        return m_record;
    }
    // Whether a write has changed a value (not only the times replies came at) since the UI
    // tick's last copy.
    bool changedSinceTick() const
    {
        std::lock_guard lock(m_mutex);
        return m_changedSinceTick;
    }

private:
    mutable std::mutex m_mutex;
    CueDataCache m_record;
    bool m_changedSinceTick = true;
};

} // namespace vantrel
