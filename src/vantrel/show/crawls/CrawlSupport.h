#pragma once

#include "shared/Scheduler.h"
#include "shared/ThreadCheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// What the cue-tree crawls need of the rest of the show model.
struct CrawlLink {
    // The workspace id of the reply cache; nothing until QLab has named its workspace. Any
    // thread; never called while a crawl holds its lock.
    std::function<std::optional<QString>()> workspaceId;
    // Sends one encoded message while the link's sender is ready and says whether it went out;
    // otherwise drops it. Any thread.
    std::function<bool(const QByteArray& message)> send;
};

// One-shot follow-ups that are never cancelled one by one (the checks a crawl schedules for
// each request); the pending ones are cancelled together when the owner goes. A follow-up may
// add others. Used on the scheduler's thread only.
class FollowUps {
public:
    explicit FollowUps(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    void after(Scheduler::Duration delay, std::function<void()> work)
    {
        // Tasks that have run are dropped, but not while one runs: that would destroy its work,
        // and what the work captured, under it.
        if (m_running == 0)
            std::erase_if(m_tasks, [](const auto& task) { return !task->isActive(); });
        m_tasks.push_back(m_scheduler.schedule(delay, [this, work = std::move(work)] {
            ++m_running;
            work();
            --m_running;
        }));
    }

private:
    Scheduler& m_scheduler;
    std::vector<std::unique_ptr<ScheduledTask>> m_tasks;
    int m_running = 0;
};

// The cue id of a "/cue_id/<id>/..." address: the text after the first "/cue_id/" up to the
// next "/" or the end; empty when there is none.
inline QString cueIdOfAddress(const QString& address)
{
    static const QString marker = QStringLiteral("/cue_id/");
    const qsizetype start = address.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype begin = start + marker.size();
    const qsizetype end = address.indexOf(QLatin1Char('/'), begin);
    return address.mid(begin, end < 0 ? -1 : end - begin);
}

} // namespace vantrel
