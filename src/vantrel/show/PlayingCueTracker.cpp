#include "show/PlayingCueTracker.h"

namespace vantrel {

void PlayingCueTracker::clear()
{
    std::lock_guard lock(m_mutex);
    m_book = Bookkeeping();
}

void PlayingCueTracker::finishActiveCycle()
{
    // Placeholder for the poll tick; the playing-cue list fills it in.
}

qsizetype PlayingCueTracker::orderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_book.order.size();
}

} // namespace vantrel
