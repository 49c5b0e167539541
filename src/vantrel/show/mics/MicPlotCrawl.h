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
#include <vector>

namespace vantrel {

struct MicPlotFields;
class MicPlotStore;

// The question a request key names, as an OSC address of workspace `workspaceId`:
// "cueListIDs" → "/workspace/W/cueLists/uniqueIDs/shallow"; "C/children" →
// "/workspace/W/cue_id/C/children/uniqueIDs/shallow"; "C/P" → "/workspace/W/cue_id/C/P".
// Nothing for a key that is not "cueListIDs" and not two non-empty parts.
std::optional<QString> micPlotRequestAddress(const QString& key, const QString& workspaceId);
// The request key a reply's address answers; nothing when it answers none of the crawl's
// questions.
std::optional<QString> micPlotRequestKey(const QString& address);

// The mic-plot crawl: walks the cue tree of the followed workspace with one OSC query per
// question (the cue lists, each container's children, each cue's type, name, number and
// duration) and publishes the playable cues in show order as `micPlotCues`, which the mic plot
// window offers and the follow-next mode steps through. Each question has a request key, and
// the keys go out through a QueryPump: at most 48 in flight and 16 per send step, so that a
// show of thousands of cues never has more out than QLab takes in; a key unanswered for 1 s is
// asked again, and given up after its last try (as an answer that says nothing). The questions
// go over QLab's TCP stream while it is up, else over UDP; one asked on a stream connection that
// ends is asked again at once, on the next road; one asked on a stream that lives is not asked
// again while answers keep arriving there. 30 s after its last news (or its start) the crawl
// ends with what it knows: a big show over a slow link takes longer, answering all along. News is
// a whole answer, or an answer still arriving on the stream while a question of the crawl is out
// on it (CrawlNews). A list whose cues QLab never named is said in `micPlotMessage`. A crawl that
// ends incomplete for a reason that passes (a road to QLab died under it, or a question was given
// up over UDP while the stream was down) runs again once the road is back (CrawlReruns).
//
//   idle --start (workspace known)--> scanning (generation G)
//   scanning --last key answered or given up--> idle, list published
//   scanning --30 s without news--> idle, known part published
//   any --start--> scanning (G + 1)
//
// Threads: loadMicPlot(), start() and the timers run on the main thread; the reply handlers on
// the link's receive thread. The crawl state is guarded by one lock, never held while sending
// or publishing; published fields are written on the main thread only, and only for the
// current generation. The fields, the store, the scheduler and the services must outlive the
// crawl; the owner stops the receive thread before destroying it.
class MicPlotCrawl final : public MicPlotCrawlReplies {
public:
    static constexpr std::chrono::seconds watchdogDelay{30};
    static constexpr std::chrono::milliseconds resendCheckInterval{100};
    static constexpr int requestsInFlight = 48;
    static constexpr int requestsPerSend = 16;

    static inline const QString scanningText = QStringLiteral("正在读取 QLab 的播放 CUE…");
    static inline const QString noCuesText = QStringLiteral("这个工作区里没有播放 CUE");
    static inline const QString incompleteText = QStringLiteral("播放 CUE 不完整");
    static inline const QString unfinishedText = QStringLiteral("QLab 没有答完，播放 CUE 不完整");
    static inline const QString cueListIDsKey = QStringLiteral("cueListIDs");

    struct Services {
        CrawlLink link;
        // After each publication of `micPlotCues`, with the list (the records follow its
        // order). Main thread; may be empty.
        std::function<void(const std::vector<MicPlotCue>&)> cuesPublished;
    };

    MicPlotCrawl(MicPlotFields& fields, MicPlotStore& store, Scheduler& scheduler,
                 Services services);
    ~MicPlotCrawl() override;
    MicPlotCrawl(const MicPlotCrawl&) = delete;
    MicPlotCrawl& operator=(const MicPlotCrawl&) = delete;

    // A reply named workspace `workspaceId`: loads its plot and crawls its cues, unless its
    // plot is in place already. Main thread.
    void loadMicPlot(const QString& workspaceId);
    // Starts a new crawl of the reply cache's workspace (loading its plot first when another
    // one is in place); without a workspace only says "还没有连上 QLab". Main thread.
    void start();
    // A road to QLab opened (QLab answers again, a stream connection came up): a crawl left
    // incomplete for want of it runs again. Main thread.
    void roadOpened();
    // Any thread.
    bool isScanning() const;

    // Replies, on the receive thread (any thread), whether or not a crawl runs.
    void handleMicPlotCueListIDsReply(const std::optional<QStringList>& listIDs) override;
    void handleMicPlotChildrenReply(const QString& address,
                                    const std::optional<QStringList>& childIDs) override;
    void handleMicPlotValueReply(const QString& cueID, const QString& address,
                                 const QJsonValue& data, bool isError) override;

private:
    // What the crawl knows of one cue.
    struct ScanCue {
        QString id;
        QString name;
        std::optional<QString> number;
        std::optional<QString> type;
        std::optional<double> duration;
        std::optional<QStringList> childIDs;
    };
    struct State {
        std::uint64_t generation = 0;
        bool scanning = false;
        QString workspaceId;
        QStringList rootIDs;
        QHash<QString, ScanCue> scanCues;
        // The request keys waiting to go out and those pending (sent, not yet answered).
        QueryPump requests{QueryPump::Limits{requestsInFlight, requestsPerSend, {}}};
        UnansweredLists unanswered;
        bool unfinished = false;           // ended by the watchdog with questions open
        std::uint64_t roadLosses = 0;      // the link's road losses when the crawl began
        CrawlNews news;                    // when it last heard of its questions
        bool endedWaitingOnStream = false; // timed out with questions out on the live stream
    };

    std::optional<QString> workspaceId() const { return m_services.link.currentWorkspaceId(); }
    void begin();
    void enqueue(const QStringList& keys, const QString& workspaceId);
    void sendRequests(const QString& workspaceId);
    // An answer to a pending key: `read` takes it in under the lock and returns the keys it
    // raises; then the key is finished. Answers to keys not pending are dropped.
    void takeAnswer(const QString& key, const std::function<QStringList()>& read);
    void finishKey(const QString& key, const QString& workspaceId);
    // Under the lock: once no key is queued or pending, ends the crawl, releases the lock and
    // publishes the list. Says whether it ended.
    bool endWhenAnswered(std::unique_lock<std::mutex>& lock);
    // Publishes the end of crawl `generation`, unless a newer one began; a crawl left
    // `incomplete` may run again instead (CrawlReruns).
    void publish(std::uint64_t generation, std::vector<MicPlotCue> cues, QString message,
                 std::optional<CrawlReruns::Run> incomplete);
    // Under the lock: the message of the crawl's end, and what an incomplete end met.
    QString endMessage(bool empty) const;
    std::optional<CrawlReruns::Run> incompleteRun() const;
    void timedOut(std::uint64_t generation);
    void resendUnanswered();
    // Under the lock: a key given up after its last try counts as an answer that says nothing.
    void giveUp(const QString& key);

    // Under the lock.
    ScanCue& scanCue(const QString& id);
    std::vector<MicPlotCue> collect() const;

    CrawlMainThread m_main; // its posted work and follow-ups are dropped with the crawl
    MicPlotFields& m_fields;
    MicPlotStore& m_store;
    const Services m_services;

    mutable std::mutex m_mutex;
    State m_state;

    // Main thread only.
    RepeatingTimer m_resendTimer;
    CrawlReruns m_reruns;
};

} // namespace vantrel
