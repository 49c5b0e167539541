#pragma once

#include "show/playing/ActiveCueFields.h"
#include "shared/AppleScriptRunner.h"
#include "show/replies/CueDataCache.h"
#include "show/link/LinkFields.h"
#include "show/link/LinkMemo.h"
#include "show/markers/LocationMemory.h"
#include "show/markers/MarkerFields.h"
#include "show/mics/MicAssignments.h"
#include "show/mics/MicPlotCrawl.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"
#include "show/mics/MicReminder.h"
#include "show/mics/MicReminderFields.h"
#include "shared/OSCMessage.h"
#include "show/playing/ContainerCues.h"
#include "show/playing/PlayheadCueFields.h"
#include "show/playing/PlayingCueFields.h"
#include "show/playing/PlayingCuePublisher.h"
#include "show/playing/PlayingCueTracker.h"
#include "show/crawls/PreloadCrawl.h"
#include "show/link/QLabLink.h"
#include "show/link/QLabPoller.h"
#include "show/replies/ReplyCache.h"
#include "show/replies/ReplyHandlers.h"
#include "show/replies/ReplyIntake.h"
#include "show/replies/ReplyRouter.h"
#include "show/settings/SettingsStore.h"
#include "show/settings/ShowMode.h"
#include "show/settings/ShowSettings.h"
#include "show/control/Stopwatch.h"
#include "show/crawls/TimelineCrawl.h"
#include "show/crawls/TimelineFields.h"
#include "show/control/Transport.h"
#include "show/playing/UIStatePublisher.h"

#include "shared/DelayedWork.h"
#include "shared/ObservableObject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

class LocalizedString;
class Scheduler;
class ScheduledTask;
class UserDefaults;
class WaveformPreloader;

// The show model: the one object of the program that knows the QLab link and the live show.
// Every window and the web service read its published fields, grouped by what they describe:
// the persisted settings (ShowSettings), the link, the active and the next cue, the playing
// cues, the timeline, the mic plot, the mic reminder, location memory, the stopwatch and the
// show mode. Writing a published field notifies objectWillChange(), then the field's
// subscribers, then stores the value, also when it is unchanged; a setting is saved on every
// write.
//
// Construction registers the text table, loads the settings, writes each back once and starts
// the UI tick (0.1 s, first run at once). It opens no socket: the link to QLab opens only when
// the operator asks (reconnect). Destruction stops everything it started.
//
// The model is a facade over its parts: the link (QLabLink), the reply cache (ReplyCache), the
// reply intake (ReplyIntake), the reply router (ReplyRouter), the poll tick (QLabPoller), the
// waveform preload (PreloadCrawl) and the UI tick's publishing (UIStatePublisher). The parts
// that other replies feed plug in through ReplyHandlers.h.
//
// Main thread only, except where an operation says otherwise: the send operations, the reply
// cache and the reply-intake entry points are used from the link's receive queue too. One
// instance per process, owned by AppServices; the store, the text table and the scheduler
// must outlive it.
class OSCManager : public ObservableObject,
                   public ShowSettings,
                   public LinkFields,
                   public ActiveCueFields,
                   public PlayheadCueFields,
                   public PlayingCueFields,
                   public TimelineFields,
                   public MicPlotFields,
                   public MicReminderFields,
                   public MarkerFields,
                   private Stopwatch {
    Q_OBJECT
public:
    using BlinkingMode = vantrel::BlinkingMode;
    using TimeDisplayMode = vantrel::TimeDisplayMode;
    using FontDesign = vantrel::FontDesign;

    static constexpr std::chrono::milliseconds uiUpdateInterval{100};
    static constexpr std::chrono::milliseconds pollingInterval = QLabLink::pollingInterval;
    static constexpr quint16 localPort = QLabLink::defaultReplyPort; // where QLab's replies arrive

    // The link's ports, handshake wait and sending side; tests run several models side by side.
    using LinkOptions = QLabLink::Options;

    // Over the process's store (UserDefaults::standard()), text table (LocalizedString::shared()),
    // waveform store (WaveformStore::shared(); the application object must exist) and real
    // timers.
    explicit OSCManager(QObject* parent = nullptr);
    // The scheduler runs the UI tick, the poll tick and the handshake wait; its clock times the
    // stopwatch and stamps the reply cache. Without a preloader, the process's waveform store
    // takes the preloads.
    OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
               QObject* parent = nullptr);
    OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
               LinkOptions linkOptions, QObject* parent = nullptr);
    // The preloader decodes the files of the cues the model learns about; it must outlive the
    // model.
    OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
               LinkOptions linkOptions, WaveformPreloader& preloader, QObject* parent = nullptr);
    ~OSCManager() override;

    // The link to QLab (qlabHost:qlabPort, replies on the reply port). Status texts in both cue
    // names: "连接失败", "监听器启动失败", "未收到 QLab 回复" and "未连接"; the UI tick replaces
    // them from the reply cache at its next run. A QLab that answered and then stays silent for
    // the handshake's wait is shown unconnected with "未收到 QLab 回复", which stays, with
    // nothing playing, until it answers again (polling goes on).
    //
    // Closes whatever link exists and opens a new one; the reply cache, its workspace id and
    // the names stay as they are. Host and port are read now: changing them reopens nothing.
    void reconnect();
    // Closes the link and forgets everything that depends on it: the workspace, the cues known
    // from QLab and the playing cues. (Hides QObject's disconnect(), which the model does not
    // use.)
    void disconnect();

    // One message to QLab while the link's sender is ready; dropped otherwise. Any thread.
    void send(const QString& address);
    void sendString(const QString& address, const QString& argument);
    // Where a request about cues goes: "/workspace/<id>" + address once QLab has named its
    // workspace, else the bare address. Any thread.
    QString workspaceAddress(const QString& address) const;
    // Asks QLab for its open workspaces (always the bare "/workspaces"). Any thread.
    void requestWorkspaces();

    // Reply intake, on the link's receive queue: each datagram from the QLab machine.
    void handleDatagram(const QByteArray& datagram);
    // Each packet QLab sent over the crawls' TCP stream: read as a datagram, but no sign that
    // the link (the poll's UDP) is alive, nor of the workspace it follows (ReplySource).
    // Receive queue.
    void handleStreamPacket(const QByteArray& packet);
    // A datagram was QLab's reply: completes the handshake. Any thread.
    void markReplyReceived();
    // A reply's "workspace_id": written into the cache and followed (workspaceDidChange) when
    // it may become part of an address (isUsableWorkspaceId); answers whether it was. Any thread.
    bool takeWorkspaceId(const QString& workspaceId);
    // The reply router (ReplyRouter): whether a rule took the reply. Receive queue.
    bool routeReply(const QJsonObject& reply, const QString& messageAddress);
    // A new playhead cue id (ReplyRouter::applyPlayheadID). Receive queue.
    void applyPlayheadID(const std::optional<QString>& cueID);
    // One extra UI tick at the next event-loop turn, so that a change from a reply shows at
    // once; requests made before that turn share it. Any thread.
    void requestRefresh();
    // The same when a reply's write has changed a value of the reply cache since the last UI
    // tick took its copy: a reply that repeats what the cache holds waits for the tick, and
    // an idle show wakes the main thread only for its ticks. Any thread.
    void requestRefreshIfCacheChanged();
    // Hands the follow-up of a reply to the main thread. It does nothing when it lands after the
    // link the reply came on was closed or replaced (QLabLink::generation). Any thread.
    void runOnMainForLink(std::function<void()> work);
    // A failed reply named a workspace: both names show "获取workspace信息..." and, 0.05 s
    // later, the queries that fill both cues go out (requestCurrentCues). Main thread.
    void showWorkspaceLoading(const QString& workspaceId);
    // The active cue's name and target number, the playhead's id and target number. Any thread.
    void requestCurrentCues(const QString& workspaceId);
    // A failed name query: its cue's name shows "错误: " followed by the address. Main thread.
    void showReplyError(bool isNameReply, const QString& address);

    static inline const QString workspaceLoadingText = QStringLiteral("获取workspace信息...");
    static inline const QString replyErrorPrefix = QStringLiteral("错误: ");

    // The parts that replies feed (ReplyHandlers.h). Each starts as a part that ignores every
    // reply; a part installed in its place must outlive the model (nullptr puts the empty part
    // back). Install on the main thread, before the link opens; read from any thread.
    PlayingCueReplies& playingCueReplies() const { return *m_playingCueReplies.load(); }
    TimelineCrawlReplies& timelineCrawlReplies() const { return *m_timelineCrawlReplies.load(); }
    MicPlotCrawlReplies& micPlotCrawlReplies() const { return *m_micPlotCrawlReplies.load(); }
    FirstCueReplies& firstCueReplies() const { return *m_firstCueReplies.load(); }
    void installPlayingCueReplies(PlayingCueReplies* part);
    void installTimelineCrawlReplies(TimelineCrawlReplies* part);
    void installMicPlotCrawlReplies(MicPlotCrawlReplies* part);
    void installFirstCueReplies(FirstCueReplies* part);
    // Whether the timeline crawl is scanning (TimelineCrawlReplies::isTimelineScanning). Main.
    bool isTimelineScanning() const { return timelineCrawlReplies().isTimelineScanning(); }

    // The waveform preload (PreloadCrawl). Starts the walk of a workspace unless one for it runs
    // or has finished. Main thread.
    void startWaveformPreload(const QString& workspaceId);
    // The preload's share of a poll: its next dozen requests, unless a timeline scan runs or
    // the link cannot send now (then they wait in the queue). Main thread.
    void sendPreloadRequests();
    const PreloadCrawl& preloadCrawl() const { return m_preloadCrawl; }
    // Where the files of cues go to be decoded before they are shown. Any thread.
    WaveformPreloader& waveformPreloader() const { return m_preloader; }

    // The clock of the scheduler: stamps the reply cache. Any thread.
    const Clock& clock() const { return m_clock; }
    // The scheduler the model runs its ticks on; views time their own work with it so that
    // tests drive model and views with one manual clock. Main thread.
    Scheduler& scheduler() const { return m_scheduler; }
    // The bookkeeping behind `playingCues`. Thread-safe.
    PlayingCueTracker& playingCueTracker() { return m_playingCueTracker; }
    // A reply named workspace `workspaceId` (already in the cache): the preload and the mic plot
    // of a workspace the link does not follow yet start, on the main thread, and the workspace
    // list is asked for, at once for such a workspace, else at most every
    // `workspacesInterval`. Any thread.
    void workspaceDidChange(const QString& workspaceId);
    static constexpr std::chrono::seconds workspacesInterval{1};
    // The `data` of a "/workspaces" reply: publishes the name of the cached workspace when the
    // list holds it. Any thread.
    void handleWorkspacesReply(const QJsonValue& data);

    // The reply cache. A write has happened for every read that starts after it returns.
    // Mutations and reads must not use the cache themselves. Any thread.
    template <typename Mutation> void updateDataCache(Mutation&& mutation)
    {
        m_cache.update(std::forward<Mutation>(mutation));
    }
    template <typename Read> auto readCache(Read&& read) const
    {
        return m_cache.read(std::forward<Read>(read));
    }
    CueDataCache dataCache() const { return m_cache.snapshot(); }

    // A number from a reply for the next cue, written into the cache followed by one extra UI
    // tick so that it shows at once; a value that is not a finite number changes nothing.
    // Any thread.
    void storePlayheadDuration(const QJsonValue& value);
    void storePlayheadContinueMode(const QJsonValue& value);
    // A "startTime" or "endTime" reply (applyStartEndTime); no extra tick. Any thread.
    void storeStartEndTime(const QString& address, double value);

    // Copies the reply cache now and publishes the copy at the next event-loop turn. Main
    // thread; any other thread posts it with runOnMain.
    void uiTick();

    const QLabLink& link() const { return m_link; }

    // Stopwatch. The operations hand their work to the main event loop and return at once;
    // the reading follows at the UI tick. (startTimer() hides QObject's timer of that name,
    // which the model does not use.)
    using Stopwatch::isTimerRunning;
    using Stopwatch::timerElapsedTime;
    void startTimer();
    void pauseTimer(); // the web page's "stop"
    void resetTimer();

    // Show mode: read from "showMode" at start; rehearsal unless "performance" is stored.
    Published<ShowMode> showMode{this, ShowMode::rehearsal};
    // Switches the mode one event-loop turn later (observers see it after the caller returns)
    // and stores it under "showMode"; the current mode changes and stores nothing.
    void setShowMode(ShowMode mode);

    // Timeline (TimelineCrawl): reads the followed workspace's whole cue tree into
    // `timelineCues`; without a workspace it only says "还没有连上 QLab". Main thread.
    void startTimelineScan();
    // The same reading, leaving `timelineCues` as it is until the new list is whole: for a
    // timeline that finds the show changed while it runs. Nothing while
    // timelineRereadWaitsOnStream(). Main thread.
    void rereadTimeline();
    // Whether such a reading would only wait on QLab's stream again: the last reading ended
    // waiting on it, and it has answered nothing since (TimelineCrawl). Main thread.
    bool timelineRereadWaitsOnStream() const;

    // Mic plot (MicPlotStore, MicPlotCrawl, MicAssignments) and mic reminder (MicReminder).
    // Main thread, except where said.
    // The plot of a workspace a reply named: loaded and its cues crawled, unless in place.
    void loadMicPlot(const QString& workspaceId);
    // Crawls the followed workspace's playable cues again into `micPlotCues`.
    void startMicPlotScan();
    void saveMicPlot();
    // Switches `micPlotEnabled` one event-loop turn later when it differs. Any thread.
    void setMicPlotEnabled(bool enabled);
    void setMicCount(qint64 count);
    // Returns whether the cue id was not empty.
    bool setMicAssignment(qint64 mic, bool assigned, const QString& cueID,
                          const std::optional<QString>& cueName = std::nullopt,
                          const std::optional<QString>& cueNumber = std::nullopt);
    std::optional<QString> resolvedCueID(const std::optional<QString>& cueID,
                                         const std::optional<QString>& cueNumber) const;
    void toggleMicReminderPreview();
    void clearMicReminder();
    // Shows the reminder of these mics from the clock's now (MicReminder::fire).
    void fireMicReminder(const std::vector<qint64>& numbers);

    // Transport (Transport). The commands run on the main thread; in performance mode all but
    // sendWorkspaceCommand are refused. (pause() and stop() hide the stopwatch's, which the
    // model calls by their full names.)
    void go();
    void pause();
    void stop();
    void playheadPrevious();
    void playheadNext();
    void playheadFirst();
    void sendTransportCommand(const QString& command);
    void sendWorkspaceCommand(const QString& command);
    // A cue reply offered to the First sequence; true when it took it. Receive queue.
    bool handleFirstCueReply(const QString& address, const QJsonValue& data, bool isError);
    // The First sequence's step: absent (idle), empty (waiting for the list) or the list's id.
    std::optional<QString> transportHomeListID() const { return m_transport.homeListID(); }

    // Playing cues (PlayingCueTracker, PlayingCuePublisher). The poll tick closes a collection
    // cycle before each running-cue poll; the UI tick publishes the list. Main thread.
    void finishActiveCycle();
    void rebuildPlayingCues();

    // Location memory (LocationMemory, LocationMemoryFile). Main thread.
    void addMarker(const QString& markerName, qint64 markerNumber);
    void deleteMarker(const QUuid& id);
    void deleteMarkers(const QSet<QUuid>& ids);
    void setMarkerNote(const QUuid& id, const QString& note);
    void moveMarkers(const QSet<QUuid>& ids, qsizetype to);
    bool exportMarkers(const QString& path) const;
    bool importMarkers(const QString& path, QString* error);
    void markerRecordsFromCodables(const std::vector<MarkerRecordCodable>& markers);
    void selectCue(const QString& cueNumber);
    void loadCueAt(const QString& cueNumber, double seconds);
    void loadCueActionAt(const QString& cueNumber, double seconds);
    // A time-position message ("loadAt", "loadActionAt") while the link's sender is ready;
    // dropped otherwise. Any thread.
    void sendTimePosition(const QString& address, const OSCTimePosition& time);

private:
    void loadSettings();
    void startUIUpdateTimer();
    void publishUIState(const CueDataCache& snapshot);
    void showLinkStatus(const QString& text);
    void connectionBecameReady();
    void linkFellSilent();
    void pollTick();
    void followWorkspace(const QString& workspaceId);
    void storeNumericReply(const QJsonValue& value, void (*writer)(CueDataCache&, double));
    QLabLink::Hooks linkHooks();
    CrawlLink crawlLink();
    void roadOpened();
    void askWorkspacesAgain();
    PlayingCueTracker::Hooks playingCueHooks();

    UserDefaults& m_defaults;
    LocalizedString& m_text;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    WaveformPreloader& m_preloader;
    SettingsStore m_settingsStore;
    ReplyCache m_cache;
    PlayingCueTracker m_playingCueTracker;
    ContainerCues m_containerCues; // never shown among the playing cues, never polled
    UIStatePublisher m_uiState;
    PlayingCuePublisher m_playingCuePublisher;
    Transport m_transport;
    LocationMemory m_locationMemory;
    std::atomic<PlayingCueReplies*> m_playingCueReplies;
    std::atomic<TimelineCrawlReplies*> m_timelineCrawlReplies;
    std::atomic<MicPlotCrawlReplies*> m_micPlotCrawlReplies;
    std::atomic<FirstCueReplies*> m_firstCueReplies;
    PreloadCrawl m_preloadCrawl;
    ReplyRouter m_router;
    ReplyIntake m_intake;
    QLabPoller m_poller;
    std::atomic<bool> m_refreshPending{false};
    std::vector<std::unique_ptr<ScheduledTask>> m_currentCueRequests; // delayed, main thread
    std::optional<QString> m_loadingShownFor; // the workspace of the link's loading step; main
    LinkMemo m_followedWorkspace;     // whose preload and mic plot the link has started
    // When "/workspaces" was last asked, in the clock's ticks; any thread.
    std::atomic<qint64> m_lastWorkspacesRequest{std::numeric_limits<qint64>::min() / 2};
    LinkMemo m_postedWorkspaceName;   // the display name as the main thread has it
    Subscription m_displayNameWatch;  // any other write makes the memo forget
    // The link's road losses when the preload last asked again what they lost; main thread.
    std::uint64_t m_roadLossesSeenByPreload = 0;
    AppleScriptRunner m_appleScript;
    MicPlotStore m_micPlotStore;
    MicAssignments m_micAssignments;
    MicReminder m_micReminder;
    MicPlotCrawl m_micPlotCrawl;
    TimelineCrawl m_timelineCrawl;
    Subscription m_playingCuesFillRecords;
    RepeatingTimer m_uiUpdateTimer;
    QLabLink m_link; // last: destroying it first stops the receive queue before the rest goes
};

} // namespace vantrel
