#pragma once

#include "shared/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>

namespace vantrel {

// The queries of one crawl on their way to QLab, each named by a key: a queue of keys waiting to
// go out and the keys in flight (sent, awaiting an answer), with the time each was sent and how
// often it was asked. A key is at most once in the queue or in flight. What a key asks, when
// its wait ends and what an answer means is the crawl's own: the pump only keeps the order,
// the limits and the count.
//
// A plain value, not thread safe: a crawl keeps it in the state its lock guards.
class QueryPump {
public:
    static constexpr int unlimited = std::numeric_limits<int>::max();
    struct Limits {
        int inFlight = unlimited; // keys in flight at once; take() stops there
        int perTake = unlimited;  // keys one take() moves
    };

    QueryPump() = default;
    explicit QueryPump(Limits limits)
        : m_limits(limits)
    {
    }

    // Adds the key at the end of the queue; false when it is queued or in flight already.
    bool enqueue(const QString& key);
    // Puts the keys at the front of the queue, in their order, leaving out those queued or in
    // flight already.
    void enqueueFirst(const QStringList& keys);

    // Moves keys from the front of the queue into flight, sent at `now`, within the limits.
    // Keys that `wanted` refuses leave the queue without going out.
    template <typename Wanted>
    QStringList take(Clock::TimePoint now, Wanted wanted);
    QStringList take(Clock::TimePoint now)
    {
        return take(now, [](const QString&) { return true; });
    }
    // Counts one ask of the key (a query that went out) and returns the count so far.
    int countAsk(const QString& key) { return ++m_asks[key]; }
    int asks(const QString& key) const { return m_asks.value(key); }
    // Keys that were taken but never left: out of flight and back at the front of the queue,
    // in their order. Keys no longer in flight (answered meanwhile) stay out.
    void putBack(const QStringList& keys);

    // Takes the key out of flight (answered, or its wait is over); false when it was not there.
    bool land(const QString& key);
    // Takes the key out of the queue and out of flight.
    void drop(const QString& key);
    // Out of flight, all of them; they are queued again by their crawl or left to its watchdog.
    void landAll() { m_sentAt.clear(); }
    // Empties the queue and the flight; the ask counts stay.
    void clear();

    // Keys in flight sent at least `wait` before `now`, oldest first (then by key), at most
    // `most`; each is sent again now: its time becomes `now`.
    QStringList resendDue(Clock::TimePoint now, Clock::TimePoint::duration wait, int most);

    bool isQueued(const QString& key) const { return m_queued.contains(key); }
    bool isInFlight(const QString& key) const { return m_sentAt.contains(key); }
    bool hasQueued() const { return !m_queue.isEmpty(); }
    bool isIdle() const { return m_queue.isEmpty() && m_sentAt.isEmpty(); }

private:
    Limits m_limits;
    QStringList m_queue;
    QSet<QString> m_queued;                  // the queue's keys
    QHash<QString, Clock::TimePoint> m_sentAt; // the keys in flight
    QHash<QString, int> m_asks;
};

template <typename Wanted>
QStringList QueryPump::take(Clock::TimePoint now, Wanted wanted)
{
    QStringList taken;
    while (!m_queue.isEmpty() && m_sentAt.size() < m_limits.inFlight &&
           taken.size() < m_limits.perTake) {
        const QString key = m_queue.takeFirst();
        m_queued.remove(key);
        if (!wanted(key))
            continue;
        m_sentAt.insert(key, now);
        taken.append(key);
    }
    return taken;
}

} // namespace vantrel
