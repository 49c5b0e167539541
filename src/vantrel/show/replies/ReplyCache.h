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
        std::forward<Mutation>(mutation)(m_record);
    }

private:
    mutable std::mutex m_mutex;
    CueDataCache m_record;
};

} // namespace vantrel
