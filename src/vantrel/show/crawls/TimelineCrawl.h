#pragma once

#include "show/crawls/CrawlReruns.h"
#include "show/crawls/CrawlSupport.h"
#include "show/crawls/QueryPump.h"
#include "show/crawls/UnansweredLists.h"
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
// query. Every question is a key in one QueryPump: at most 48 out at once, a question unanswered
// for 1 s asked again, and given up after its last try. The questions go over QLab's TCP stream
// while it is up, where an answer of any length arrives, else over UDP. A container whose
// children's values have not come after 1.2 s is asked for its children's ids instead (then
// each child for its own values), and 0.45 s later QLab is asked by AppleScript. A list whose
// children never come is left out, and the status line says which one. A 6 s watchdog,
// re-armed by every publication, ends a crawl that makes no progress (its questions cannot even
// be sent) after its seventh pass; an answer still arriving on the stream for a question of the
// crawl is progress (a big list on a slow link; CrawlNews). A finished crawl whose cues lack file
// paths reopens once to ask for them.
//
// A question asked on a stream connection that ends is asked again at once, on the next road;
// one asked on a stream that lives is not asked again while answers keep arriving there. A crawl
// that ends incomplete for a reason that passes (a road to QLab died under it, or a question was
// given up over UDP while the stream was down) runs again once the road is back (CrawlReruns).
//
// A re-read (reread()) is the crawl a show that runs needs: it leaves the list shown until a
// whole new one has come; when QLab leaves it unfinished, the list shown stays, the status line
// says what is missing, and the re-read runs again as any crawl does. A crawl that ended with its
// questions still out on the stream (an answer that trickles for ever) holds re-reads back until
// the stream has answered: one now would only wait on it again, the timeline loading meanwhile.
//
//   idle --start--> waiting for roots --cue lists--> structure --all child lists--> values
//   values --every cue answered--> done;   any --watchdog gives up--> done
//   waiting for roots --no cue lists, or their question given up--> done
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
    static constexpr std::chrono::milliseconds childIDsWait{450}; // then AppleScript
    static constexpr std::chrono::milliseconds watchdogDelay{6000};
    static constexpr std::chrono::milliseconds publishThrottle{450};
    static constexpr std::chrono::milliseconds resendCheckInterval{100};
    static constexpr int childValuesTries = 1;      // then by ids
    static constexpr int emptyChildValuesTries = 3; // replies without a cue, then by ids
    static constexpr int lastWatchdogPass = 5;
    // Questions awaiting their answers at once; the next go out as answers come back or their
    // wait ends. Hundreds sent at once overflow QLab's receive buffer and are lost.
    static constexpr int queriesInFlight = 48;

    static inline const QString readingNamesText = QStringLiteral("正在读取名称和时长…");
    static inline const QString readingPathsText = QStringLiteral("正在读取文件路径…");
    static inline const QString noCuesText = QStringLiteral("这个工作区里没有 CUE");
    static inline const QString incompleteText = QStringLiteral("时间线不完整");
    static inline const QString unfinishedText = QStringLiteral("QLab 没有答完，CUE 列表不完整");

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
    // A road to QLab opened (QLab answers again, a stream connection came up): a crawl left
    // incomplete for want of it runs again. Main thread.
    void roadOpened();
    // A crawl as start() begins it that leaves the list shown until a whole new one has come,
    // and then replaces it: for reading the show again while it runs. Nothing while
    // rereadWaitsOnStream(); says whether it began. Main thread.
    bool reread();
    // Whether a re-read would wait on a stream that the last crawl waited on to its end without an
    // answer, none having come on it since. Main thread.
    bool rereadWaitsOnStream() const;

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
        QSet<QString> pendingParents;  // containers whose child list is awaited
        QSet<QString> fallbackParents; // of those, the ones asked by ids
        QSet<QString> pendingCues;     // cues whose own values are awaited
        // Every question, by key ("lists", "values:C", "ids:C", "cue:C").
        QueryPump queries{QueryPump::Limits{queriesInFlight, QueryPump::unlimited, {}}};
        QHash<QString, int> emptyChildValues; // per container: replies without a cue
        UnansweredLists unanswered;
        bool unfinished = false;              // given up by the watchdog with questions open
        int attempts = 0;                     // watchdog passes without progress
        std::uint64_t crawl = 0;              // tells a follow-up of an earlier crawl
        std::uint64_t progressStamp = 0;      // orders the progress updates
        bool publicationPosted = false;       // one publication waits for the main thread
        std::uint64_t roadLosses = 0;         // the link's road losses when the crawl began
        CrawlNews news;                       // when it last heard of its questions
        bool endedWaitingOnStream = false;    // given up with questions out on the live stream
        std::uint64_t streamAnswersAtEnd = 0; // the stream's answers when it was given up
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
        QString notice; // why the list is incomplete; empty when it is not
        CrawlReruns::Run run;
        std::uint64_t streamAnswersAtEnd = 0;
    };

    std::optional<QString> workspaceId() const { return m_services.link.currentWorkspaceId(); }
    void begin();
    // Nothing when the address names no cue or no workspace is known.
    std::optional<ContainerReply> containerReply(const QString& address) const;
    // The message a key asks.
    static QByteArray query(const QString& key, const QString& workspaceId);
    // Sends what the pump lets out.
    void pump();
    void checkReplies();
    void checkFallbackReply(std::uint64_t crawl, const QString& containerID);
    void publishProgress();
    Progress takeProgress();
    void applyProgress(const Progress& progress);
    void publishCuesThrottled(const std::vector<MicPlotCue>& cues);
    void fillFilePaths(const std::vector<MicPlotCue>& cues);
    void armWatchdog();
    void watchdogFired();
    bool takeStamp(std::uint64_t stamp);

    // Under the lock.
    void askChildren(const QString& containerID);
    void askChildIDs(const QString& containerID);
    void askCue(const QString& cueID);
    void giveUp(const QString& key);
    void leaveOut(const QString& containerID);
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
    RepeatingTimer m_checkTimer; // resends and gives up while a crawl runs
    std::optional<Clock::TimePoint> m_lastUIPublish;
    std::uint64_t m_appliedStamp = 0;
    CrawlReruns m_reruns;
    bool m_rereading = false;     // the crawls since the last start or reread() are a re-read
    bool m_keepShownList = false; // a re-read under way: the list shown stays until it is whole
    // The stream's answers when the last crawl ended waiting on it; re-reads wait for one more.
    std::optional<std::uint64_t> m_rereadsHeldAt;
};

} // namespace vantrel
