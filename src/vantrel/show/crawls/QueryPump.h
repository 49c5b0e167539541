#pragma once

#include "shared/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace vantrel {

// The questions of one crawl on their way to QLab, each named by a key: a queue of keys waiting
// to be asked and the keys in flight (asked, the answer awaited). A key is at most once in the
// queue or in flight. One rule for every crawl:
// - at most `inFlight` keys are out at once, so that a crawl never has more questions out than
//   QLab takes in (hundreds at once overflow its receive buffer and are lost), and at most
//   `perTake` leave at one take;
// - a key whose answer has not come `wait` after it was asked is asked again, first in line,
//   until it has been asked `tries` times; then it is given up, and its crawl settles what that
//   means (expire());
// - a key asked on a road that died (a stream connection that ended: setRoad(), recallLost())
//   is asked again at once, first in line, without counting that ask: its answer cannot come;
// - on a stream connection that lives, answers come in the order asked: a key there waits from
//   the later of its ask and the connection's last news (expire()), so that it is not asked
//   again, nor given up, while the answers before it (or its own) are still arriving.
// What a key asks and what an answer means are the crawl's own.
//
// A plain value, not thread safe: a crawl keeps it in the state its lock guards.
class QueryPump {
public:
    using Duration = Clock::TimePoint::duration;
    static constexpr int unlimited = std::numeric_limits<int>::max();

    struct Rule {
        Duration wait = std::chrono::seconds(1); // for an answer, then asked again
        int tries = 8;                           // asks of a key before it is given up
    };
    struct Limits {
        int inFlight = 48;
        int perTake = unlimited;
        Rule rule = {}; // for keys queued without their own
    };

    QueryPump() = default;
    explicit QueryPump(Limits limits)
        : m_limits(limits)
    {
    }

    // Queues the key at the end, under its own rule or the pump's; false when it is queued or
    // in flight already.
    bool enqueue(const QString& key, std::optional<Rule> rule = std::nullopt);

    // Moves keys from the front of the queue into flight, asked at `now`, within the limits;
    // each counts as one ask. Keys that `wanted` refuses leave the queue without going out.
    template <typename Wanted>
    QStringList take(Clock::TimePoint now, Wanted wanted);
    QStringList take(Clock::TimePoint now)
    {
        return take(now, [](const QString&) { return true; });
    }
    // Keys taken that never went out (the link could not send): back at the front of the
    // queue, in their order, their ask not counted.
    void putBack(const QStringList& keys);
    // The key in flight went on road `road` (a stream connection's number; 0, a datagram,
    // unless told otherwise). Nothing for a key not in flight.
    void setRoad(const QString& key, std::uint64_t road);
    // Keys in flight on a stream connection other than `liveRoad` (0: none is up): back at the
    // front of the queue, oldest ask first, that ask not counted. Says how many.
    int recallLost(std::uint64_t liveRoad);

    // The answer came: the key leaves flight, or the queue when it was waiting to be asked
    // again. False when it was in neither.
    bool land(const QString& key);
    // The key leaves queue and flight without an answer.
    void drop(const QString& key);
    // Empties queue and flight.
    void clear();

    // Keys in flight whose wait is over at `now`, oldest first: those with tries left go back
    // to the front of the queue, to be asked again; the others leave and are returned, given up.
    // A key on the stream connection `liveRoad` (0: none lives) waits from the later of its ask
    // and `liveRoadHeardAt`, when that connection last brought anything.
    QStringList expire(Clock::TimePoint now, std::uint64_t liveRoad = 0,
                       Clock::TimePoint liveRoadHeardAt = {});
    // Whether a key was given up whose last ask went as a datagram, where an answer too big for
    // one never comes (a stream would have carried it). Since the pump was made; clear() leaves
    // it.
    bool gaveUpADatagram() const { return m_gaveUpADatagram; }

    // Whether an answer to the key is wanted: it is queued or in flight.
    bool isWaitingFor(const QString& key) const { return m_entries.contains(key); }
    bool isInFlight(const QString& key) const;
    // Whether a key in flight went on stream connection `road`; false for 0.
    bool hasInFlightOn(std::uint64_t road) const;
    bool hasQueued() const { return !m_queue.isEmpty(); }
    bool isIdle() const { return m_entries.isEmpty(); }
    int inFlightCount() const { return int(m_entries.size() - m_queue.size()); }
    // How often the key was asked since it was queued; 0 when it is not waited for.
    int asks(const QString& key) const;

private:
    struct Entry {
        Rule rule;
        int asks = 0;
        std::optional<Clock::TimePoint> askedAt; // in flight since
        std::uint64_t road = 0;                  // in flight on; 0 a datagram
    };

    Limits m_limits;
    QStringList m_queue;             // keys waiting to be asked, in order
    QHash<QString, Entry> m_entries; // every key queued or in flight
    bool m_gaveUpADatagram = false;
};

template <typename Wanted>
QStringList QueryPump::take(Clock::TimePoint now, Wanted wanted)
{
    QStringList taken;
    int inFlight = inFlightCount();
    while (!m_queue.isEmpty() && inFlight < m_limits.inFlight && taken.size() < m_limits.perTake) {
        const QString key = m_queue.takeFirst();
        if (!wanted(key)) {
            m_entries.remove(key);
            continue;
        }
        Entry& entry = m_entries[key];
        entry.askedAt = now;
        entry.road = 0;
        ++entry.asks;
        ++inFlight;
        taken.append(key);
    }
    return taken;
}

} // namespace vantrel
