#pragma once

#include "shared/Clock.h"
#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <map>

namespace vantrel {

// The deadlines of many clients on one timer of the scheduler: the timer is set for the earliest
// deadline only, and set again as that one passes or an earlier one comes. Hundreds of short
// connections a second then cost a node of a sorted map each, not a timer each.
//
// A client's deadline lives in an Entry that the client owns; the client clears it before it
// goes. Used on the scheduler's thread only.
class DeadlineList {
public:
    class Client {
    public:
        virtual void deadlinePassed() = 0;

    protected:
        ~Client() = default;
    };

    class Entry {
    public:
        bool isSet() const { return m_set; }
        Clock::TimePoint at() const { return m_at->first; }

    private:
        friend class DeadlineList;
        std::multimap<Clock::TimePoint, std::pair<Client*, Entry*>>::iterator m_at;
        bool m_set = false;
    };

    explicit DeadlineList(Scheduler& scheduler);
    DeadlineList(const DeadlineList&) = delete;
    DeadlineList& operator=(const DeadlineList&) = delete;

    // Sets (or moves) the entry's deadline; the client hears deadlinePassed() once it is reached,
    // after which the entry is clear.
    void set(Entry& entry, Clock::TimePoint at, Client* client);
    void clear(Entry& entry);

    Scheduler& scheduler() const { return m_scheduler; }
    std::size_t size() const { return m_deadlines.size(); }

private:
    void arm();
    void fire();

    Scheduler& m_scheduler;
    std::multimap<Clock::TimePoint, std::pair<Client*, Entry*>> m_deadlines;
    DelayedWork m_timer;
    Clock::TimePoint m_armedAt; // while m_timer is pending
};

} // namespace vantrel
