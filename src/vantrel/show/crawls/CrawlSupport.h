#pragma once

#include "shared/Clock.h"
#include "shared/MainThread.h"
#include "shared/Scheduler.h"
#include "shared/ThreadCheck.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// What a crawl says when asked to start before QLab has named its workspace.
inline const QString crawlNotConnectedText = QStringLiteral("还没有连上 QLab");

// What the cue-tree crawls need of the rest of the show model.
struct CrawlLink {
    // The road a question went on: a stream connection's number (QLabStream::liveConnection), or
    // this for a UDP datagram.
    static constexpr std::uint64_t datagramRoad = 0;

    // The workspace id of the reply cache; nothing until QLab has named its workspace. Any
    // thread; never called while a crawl holds its lock.
    std::function<std::optional<QString>()> workspaceId;
    // Sends one encoded message over UDP while the link's sender is ready and says whether it
    // went out; otherwise drops it. Any thread.
    std::function<bool(const QByteArray& message)> send;
    // The same over QLab's TCP transport while it is up (QLabStream), where an answer has no
    // size limit and none is lost, answering the number of the stream connection it went on;
    // otherwise sends nothing and answers 0. Any thread; may be empty.
    std::function<std::uint64_t(const QByteArray& message)> sendOverStream = {};
    // The stream connection up now (`connection` 0 while none is; a question that went on
    // another one is lost with it), and when it last brought anything: an answer, or a piece of
    // one arriving.
    struct LiveStream {
        std::uint64_t connection = 0;
        Clock::TimePoint heardAt{};
    };
    // Any thread; may be empty.
    std::function<LiveStream()> liveStream = {};
    // How many answers QLab's stream has brought whole so far, over all its connections (the
    // first answer on each, which only opens it, aside). Any thread; may be empty.
    std::function<std::uint64_t()> streamAnswers = {};
    // How many roads to QLab were lost so far (QLab falling silent, a stream connection ending):
    // a crawl that ends incomplete after one was lost runs again once QLab answers. Any thread;
    // may be empty.
    std::function<std::uint64_t()> roadLosses = {};
    // Whether QLab answers now. Main thread; may be empty (then it does not).
    std::function<bool()> isAnswering = {};

    // The workspace id; nothing also without the service.
    std::optional<QString> currentWorkspaceId() const
    {
        return workspaceId ? workspaceId() : std::nullopt;
    }
    // Sends over the stream while it is up, else over UDP; answers the road it went on, or
    // nothing when it did not go out.
    std::optional<std::uint64_t> trySend(const QByteArray& message) const
    {
        if (sendOverStream) {
            if (const std::uint64_t connection = sendOverStream(message))
                return connection;
        }
        if (send && send(message))
            return datagramRoad;
        return std::nullopt;
    }
    LiveStream currentLiveStream() const { return liveStream ? liveStream() : LiveStream(); }
    std::uint64_t currentStreamAnswers() const { return streamAnswers ? streamAnswers() : 0; }
    std::uint64_t currentRoadLosses() const { return roadLosses ? roadLosses() : 0; }
    bool answersNow() const { return isAnswering && isAnswering(); }
};

// When a crawl last heard of its questions, for the limits that end a crawl QLab no longer
// answers: its last whole answer (or its start), or the stream connection that is up bringing
// anything while a question of the crawl is out on it, a piece of an answer too (QLab answers in
// order there: the crawl's answer is on its way). Never later than answerUnderWayLimit past the
// last whole answer, so that a QLab whose answer trickles for ever holds a crawl no longer. A
// plain value; the crawl's lock guards it.
class CrawlNews {
public:
    // A list of some 12,000 cues at the least rate the stream keeps a connection up for
    // (16 KiB/s).
    static constexpr std::chrono::minutes answerUnderWayLimit{3};

    CrawlNews() = default;
    explicit CrawlNews(Clock::TimePoint start)
        : m_answeredAt(start)
        , m_heardAt(start)
    {
    }

    void answered(Clock::TimePoint now)
    {
        m_answeredAt = now;
        m_heardAt = std::max(m_heardAt, now);
    }
    // The stream connection up last brought something at `streamHeardAt`; `waitsOnStream`: a
    // question of the crawl is out on it.
    void streamHeard(Clock::TimePoint streamHeardAt, bool waitsOnStream)
    {
        if (!waitsOnStream)
            return;
        const Clock::TimePoint latest = m_answeredAt + toDuration(answerUnderWayLimit);
        m_heardAt = std::max(m_heardAt, std::min(streamHeardAt, latest));
    }
    Clock::TimePoint heardAt() const { return m_heardAt; }

private:
    Clock::TimePoint m_answeredAt{};
    Clock::TimePoint m_heardAt{};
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

// The main-thread side of a crawl: the time, work handed to the main thread and follow-ups.
// What is posted and not yet run, and every pending follow-up, is dropped when this goes.
class CrawlMainThread {
public:
    explicit CrawlMainThread(Scheduler& scheduler)
        : m_scheduler(scheduler)
        , m_followUps(scheduler)
    {
    }

    Clock::TimePoint now() const { return m_scheduler.clock().now(); }

    // Runs the work on a later turn of the main thread. Any thread.
    template <typename Fn>
    void post(Fn&& work)
    {
        runOnMain(&m_context, std::forward<Fn>(work));
    }

    // A follow-up `delay` from now, on the main thread; from another thread, `delay` from when
    // the main thread takes it. Any thread.
    void after(Scheduler::Duration delay, std::function<void()> work)
    {
        if (isMainThread()) {
            m_followUps.after(delay, std::move(work));
            return;
        }
        post([this, delay, work = std::move(work)]() mutable {
            m_followUps.after(delay, std::move(work));
        });
    }

private:
    Scheduler& m_scheduler;
    QObject m_context; // receives the posted work
    FollowUps m_followUps;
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

// Walks a cue tree depth first in list order from `roots`, each id once: a cue reachable twice
// counts at its first place, and a child list that names a cue on its own path (or one walked
// already) ends there instead of recursing without end. `visit(id)` returns the child list to
// walk into, or nullptr; that list must stay unchanged while the walk runs.
template <typename Visit>
void walkCueTree(const QStringList& roots, Visit visit)
{
    QSet<QString> visited;
    struct Frame {
        const QStringList* ids;
        qsizetype next = 0;
    };
    std::vector<Frame> stack{{&roots}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.ids->size()) {
            stack.pop_back();
            continue;
        }
        const QString& id = (*frame.ids)[frame.next++];
        if (visited.contains(id))
            continue;
        visited.insert(id);
        if (const QStringList* children = visit(id))
            stack.push_back({children});
    }
}

} // namespace vantrel
