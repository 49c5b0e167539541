#pragma once

#include "show/crawls/CrawlSupport.h"
#include "show/crawls/QueryPump.h"
#include "show/mics/MicPlotCue.h"
#include "show/replies/ReplyHandlers.h"

#include "shared/Clock.h"
#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

struct TimelineFields;

// The timeline crawl: reads the whole cue tree of the followed workspace over OSC and
// publishes it as one flat list of cues in workspace order (`timelineCues`), with a loading
// flag and a status line for the timeline window.
//
// It asks for the cue lists, then for each container's children with their values in one
// query. Replies can be lost, so every request has a follow-up: after 1.2 s without an answer
// a container is asked for its children's ids instead (then each child for its own values),
// 0.45 s later QLab is asked by AppleScript, and a 6 s watchdog re-asks whatever is still
// outstanding a bounded number of times before it gives up and publishes what it knows. A
// query for the cue lists, one cue's values or a container's child ids that has no answer after
// 1 s is asked again (four tries in all) without waiting for the watchdog: on a busy machine
// replies are lost in bursts, and a crawl that waits 6 s for each lost one takes tens of
// seconds. A finished crawl whose cues lack file paths reopens once to ask for them.
//
//   idle --start--> waiting for roots --cue lists--> structure --all child lists--> values
//   values --every cue answered--> done;   any --watchdog gives up--> done
//   waiting for roots --no cue lists, or the watchdog's last pass--> done
//
// Threads: start() and every timer run on the main thread; the reply handlers run on the
// link's receive thread. The crawl state is guarded by one lock that is never held while a
// message is sent, the AppleScript query runs or a field is published; published fields are
// written on the main thread only. Work posted to the main thread is dropped once the crawl is
// gone. The fields, the scheduler and the services must outlive the crawl; the owner stops the
// receive thread before destroying it.
class TimelineCrawl final : public TimelineCrawlReplies {
public:
    static constexpr std::chrono::milliseconds childValuesWait{1200};
    static constexpr std::chrono::milliseconds childIDsWait{450};
    static constexpr std::chrono::milliseconds watchdogDelay{6000};
    static constexpr std::chrono::milliseconds publishThrottle{450};
    static constexpr std::chrono::milliseconds replyWait{1000}; // then a query is asked again
    static constexpr int queryTries = 4; // asks of one query before the watchdog takes over
    static constexpr int childValuesTries = 3;
    static constexpr int immediateReasks = 3; // watchdog passes that re-ask at once
    static constexpr int lastReaskingPass = 5;
    // One cue's values queries awaiting their answers at once; the next go out as answers come
    // back or their wait ends. Hundreds sent at once overflow QLab's receive buffer and are lost.
    static constexpr int cueQueriesInFlight = 48;

    static inline const QString readingNamesText = QStringLiteral("正在读取名称和时长…");
    static inline const QString readingPathsText = QStringLiteral("正在读取文件路径…");
    static inline const QString noCuesText = QStringLiteral("这个工作区里没有 CUE");
    static inline const QString incompleteText = QStringLiteral("QLab 没有答完，CUE 列表不完整");

    struct Services {
        CrawlLink link;
        // Hands a file path that a later reply added to a known cue to the waveform store.
        // Any thread; may be empty.
        std::function<void(const QString& path)> preloadWaveform;
        // The last resort for a container's child list: QLab asked by AppleScript. Main thread;
        // may be empty.
        std::function<QStringList(const QString& containerID)> queryChildIDs;
    };

    TimelineCrawl(TimelineFields& fields, Scheduler& scheduler, Services services);
    ~TimelineCrawl() override;
    TimelineCrawl(const TimelineCrawl&) = delete;
    TimelineCrawl& operator=(const TimelineCrawl&) = delete;

    // Starts a new crawl, abandoning any running one. Without a workspace id it only says
    // "还没有连上 QLab". Main thread.
    void start();

    // Whether a crawl is in progress. Any thread.
    bool isTimelineScanning() const override;

    // Replies, on the receive thread (any thread), whether or not a crawl runs.
    void handleTimelineCueLists(const std::optional<QStringList>& listIDs) override;
    void handleTimelineChildIDs(const QString& address, const std::optional<QStringList>& childIDs,
                                bool isError) override;
    void handleTimelineChildValues(const QString& address, const QJsonValue& data,
                                   bool isError) override;
    void handleTimelineCueValues(const QString& cueID, const QJsonValue& data,
                                 bool isError) override;

private:
    struct State {
        bool scanning = false;
        bool pathFillUsed = false;
        QStringList roots;
        QHash<QString, QStringList> childIDs;
        QHash<QString, MicPlotCue> facts;
        QSet<QString> pendingParents;
        QSet<QString> pendingCues;
        QSet<QString> fallbackParents;
        // One cue's values queries, keyed by cue id; in flight until answered or waited for to
        // the end. Its ask counts are the queries sent per cue.
        QueryPump cueQueries{QueryPump::Limits{cueQueriesInFlight}};
        QHash<QString, int> batchRetries;
        QHash<QString, int> childIDAsks; // per container: its child ids queries sent
        int cueListAsks = 0;
        int attempts = 0;
        std::uint64_t crawl = 0;         // tells a follow-up of an earlier crawl
        std::uint64_t progressStamp = 0; // orders the progress updates
        bool publicationPosted = false;  // one publication waits for the main thread
        bool incomplete = false;         // given up with a child list never answered
    };
    // A reply about one container's children, with the workspace to follow it up in.
    struct ContainerReply {
        QString containerID;
        QString workspaceId;
    };
    // What one publication shows.
    struct Progress {
        std::uint64_t stamp = 0;
        bool loading = false;
        bool structureComplete = false;
        std::vector<MicPlotCue> cues;
        int missingPaths = 0;
        bool incomplete = false;
    };

    std::optional<QString> workspaceId() const { return m_services.link.currentWorkspaceId(); }
    // Nothing when the address names no cue or no workspace is known.
    std::optional<ContainerReply> containerReply(const QString& address) const;
    bool send(const QByteArray& message) const { return m_services.link.trySend(message); }
    void sendCueListQuery(const QString& workspaceId);
    void askCueLists(const QString& workspaceId);
    void checkCueListsReply(std::uint64_t crawl, int ask);
    void sendChildIDsQuery(const QString& containerID, const QString& workspaceId);
    void askChildIDs(const QString& containerID, const QString& workspaceId);
    void checkChildIDsReply(std::uint64_t crawl, const QString& containerID, int ask);
    void checkCueReplies(std::uint64_t crawl, const std::vector<std::pair<QString, int>>& asks);
    void requestChildren(const QString& containerID, const QString& workspaceId);
    void checkChildrenReply(const QString& containerID, const QString& workspaceId);
    void checkFallbackReply(const QString& containerID);
    void sendQueuedCueQueries(const QString& workspaceId);
    void reaskOutstanding(std::unique_lock<std::mutex>& lock, const QString& text);
    // Under the lock, which it releases: a watchdog pass's questions go out through `ask`,
    // then `text` shows; without a workspace only the progress is published.
    void askAgain(std::unique_lock<std::mutex>& lock, const QString& text,
                  const std::function<void(const QString& workspaceId)>& ask);
    void publishProgress();
    Progress takeProgress();
    void applyProgress(const Progress& progress);
    void publishCuesThrottled(const std::vector<MicPlotCue>& cues);
    void fillFilePaths(const std::vector<MicPlotCue>& cues);
    void armWatchdog();
    void watchdogFired();
    void showProgressText(std::uint64_t stamp, const QString& text);
    bool takeStamp(std::uint64_t stamp);

    // Under the lock.
    bool isNewContainer(const QString& id);
    std::optional<QString> mergeFact(const MicPlotCue& cue);
    std::vector<MicPlotCue> flatList() const;

    CrawlMainThread m_main; // its posted work and follow-ups are dropped with the crawl
    TimelineFields& m_fields;
    const Services m_services;

    mutable std::mutex m_mutex;
    State m_state;

    // Main thread only.
    DelayedWork m_watchdog;
    std::optional<Clock::TimePoint> m_lastUIPublish;
    std::uint64_t m_appliedStamp = 0;
};

} // namespace vantrel
