/*
 * Moves keys between waiting and in flight by keeping two containers in step: each key has an
 * entry in m_entries, and a waiting key also stands in m_queue and has no askedAt. The in-flight
 * count is the difference of the two sizes, so a change to one container must be matched in the
 * other. take() counts an ask when a key leaves; a key that comes back to the front has that ask
 * taken off again, unless its wait simply ran out.
 */
#include "show/crawls/QueryPump.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantrel {

bool QueryPump::enqueue(const QString& key, std::optional<Rule> rule)
{
    if (m_entries.contains(key))
        return false;
    Entry entry;
    entry.rule = rule.value_or(m_limits.rule);
    m_entries.insert(key, entry);
    m_queue.append(key);
    return true;
}

void QueryPump::putBack(const QStringList& keys)
{
    QStringList back;
    for (const QString& key : keys) {
        const auto entry = m_entries.find(key);
        if (entry == m_entries.end() || !entry->askedAt)
            continue; // answered meanwhile, or not in flight
        entry->askedAt.reset();
        entry->road = 0;
        --entry->asks;
        back.append(key);
    }
    m_queue = back + m_queue;
}

void QueryPump::setRoad(const QString& key, std::uint64_t road)
{
    const auto entry = m_entries.find(key);
    if (entry != m_entries.end() && entry->askedAt)
        entry->road = road;
}

int QueryPump::recallLost(std::uint64_t liveRoad)
{
    std::vector<std::pair<Clock::TimePoint, QString>> lost;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        // A datagram (road 0) has no connection whose end would show the loss, so such a key is
        // left to expire().
        if (it->askedAt && it->road != 0 && it->road != liveRoad)
            lost.emplace_back(*it->askedAt, it.key());
    }
    if (lost.empty())
        return 0;
    // The hash has no useful order; sorting the pairs puts the oldest ask first, and equal times
    // fall back to the key text.
    std::sort(lost.begin(), lost.end());
    QStringList again;
    for (const auto& [askedAt, key] : lost) {
        Entry& entry = m_entries[key];
        entry.askedAt.reset();
        entry.road = 0;
        --entry.asks;
        again.append(key);
    }
    m_queue = again + m_queue;
    return int(lost.size());
}

bool QueryPump::land(const QString& key)
{
    const auto entry = m_entries.constFind(key);
    if (entry == m_entries.constEnd())
        return false;
    // A key left in m_queue without its entry would get a fresh one from take(), with the default
    // rule and no asks counted.
    if (!entry->askedAt)
        m_queue.removeOne(key);
    m_entries.erase(entry);
    return true;
}

void QueryPump::drop(const QString& key)
{
    land(key);
}

void QueryPump::clear()
{
    m_queue.clear();
    m_entries.clear();
}

QStringList QueryPump::expire(Clock::TimePoint now, std::uint64_t liveRoad,
                              Clock::TimePoint liveRoadHeardAt)
{
    std::vector<std::pair<Clock::TimePoint, QString>> due;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (!it->askedAt)
            continue;
        const bool onLiveRoad = liveRoad != 0 && it->road == liveRoad;
        // With a wait of 1 s, a key asked at 0 s on the live road that last brought something at
        // 0.8 s is due at 1.8 s, not at 1 s.
        const Clock::TimePoint since =
            onLiveRoad ? std::max(*it->askedAt, liveRoadHeardAt) : *it->askedAt;
        if (now - since >= it->rule.wait)
            due.emplace_back(*it->askedAt, it.key());
    }
    std::sort(due.begin(), due.end());
    QStringList again;
    QStringList givenUp;
    for (const auto& [askedAt, key] : due) {
        Entry& entry = m_entries[key];
        // With 8 tries, the eighth ask running out gives 8 < 8, so the key is given up.
        if (entry.asks < entry.rule.tries) {
            entry.askedAt.reset();
            entry.road = 0;
            again.append(key);
        } else {
            // Read before the removal, which ends the life of the entry referred to.
            m_gaveUpADatagram = m_gaveUpADatagram || entry.road == 0;
            m_entries.remove(key);
            givenUp.append(key);
        }
    }
    m_queue = again + m_queue;
    return givenUp;
}

bool QueryPump::isInFlight(const QString& key) const
{
    const auto entry = m_entries.constFind(key);
    return entry != m_entries.constEnd() && entry->askedAt.has_value();
}

bool QueryPump::hasInFlightOn(std::uint64_t road) const
{
    if (road == 0)
        return false;
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [road](const Entry& entry) { return entry.askedAt && entry.road == road; });
}

int QueryPump::asks(const QString& key) const
{
    // value() gives a default entry for an unknown key, hence 0, and inserts nothing.
    return m_entries.value(key).asks;
}

} // namespace vantrel
