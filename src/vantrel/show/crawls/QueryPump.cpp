#include "show/crawls/QueryPump.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantrel {

bool QueryPump::enqueue(const QString& key)
{
    if (m_queued.contains(key) || m_sentAt.contains(key))
        return false;
    m_queue.append(key);
    m_queued.insert(key);
    return true;
}

void QueryPump::enqueueFirst(const QStringList& keys)
{
    QStringList first;
    for (const QString& key : keys) {
        if (m_queued.contains(key) || m_sentAt.contains(key))
            continue;
        first.append(key);
        m_queued.insert(key);
    }
    m_queue = first + m_queue;
}

void QueryPump::putBack(const QStringList& keys)
{
    QStringList back;
    for (const QString& key : keys) {
        if (m_sentAt.remove(key) > 0 && !m_queued.contains(key))
            back.append(key);
    }
    enqueueFirst(back);
}

bool QueryPump::land(const QString& key)
{
    return m_sentAt.remove(key) > 0;
}

void QueryPump::drop(const QString& key)
{
    m_sentAt.remove(key);
    if (m_queued.remove(key))
        m_queue.removeAll(key);
}

void QueryPump::clear()
{
    m_queue.clear();
    m_queued.clear();
    m_sentAt.clear();
}

QStringList QueryPump::resendDue(Clock::TimePoint now, Clock::TimePoint::duration wait, int most)
{
    std::vector<std::pair<Clock::TimePoint, QString>> due;
    for (auto it = m_sentAt.constBegin(); it != m_sentAt.constEnd(); ++it) {
        if (now - it.value() >= wait)
            due.emplace_back(it.value(), it.key());
    }
    std::sort(due.begin(), due.end());
    if (due.size() > std::size_t(most))
        due.resize(std::size_t(most));
    QStringList keys;
    for (const auto& [sentAt, key] : due) {
        m_sentAt.insert(key, now);
        keys.append(key);
    }
    return keys;
}

} // namespace vantrel
