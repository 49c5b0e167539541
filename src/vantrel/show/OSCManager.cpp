#include "show/OSCManager.h"

#include "show/crawls/CueChildrenScript.h"
#include "shared/OSCMessage.h"
#include "shared/ReplyCoercion.h"
#include "show/link/WorkspaceAddressing.h"

#include "text/LocalizedString.h"

#include "waveform/WaveformStore.h"

#include "shared/MainThread.h"
#include "shared/Scheduler.h"
#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// After a failed reply named the workspace, the cue queries wait this long.
constexpr auto currentCuesDelay = 50ms;

// The parts that ignore every reply, until the real ones are installed. Stateless.
PlayingCueReplies noPlayingCueReplies;
TimelineCrawlReplies noTimelineCrawlReplies;
MicPlotCrawlReplies noMicPlotCrawlReplies;
FirstCueReplies noFirstCueReplies;

} // namespace

OSCManager::OSCManager(QObject* parent)
    : OSCManager(UserDefaults::standard(), LocalizedString::shared(), Scheduler::system(),
                 LinkOptions(), WaveformStore::shared(), parent)
{
}

OSCManager::OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
                       QObject* parent)
    : OSCManager(defaults, text, scheduler, LinkOptions(), WaveformStore::shared(), parent)
{
}

OSCManager::OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
                       LinkOptions linkOptions, QObject* parent)
    : OSCManager(defaults, text, scheduler, std::move(linkOptions), WaveformStore::shared(),
                 parent)
{
}

OSCManager::OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
                       LinkOptions linkOptions, WaveformPreloader& preloader, QObject* parent)
    : ObservableObject(parent)
    , ShowSettings(this)
    , LinkFields(this)
    , ActiveCueFields(this)
    , PlayheadCueFields(this)
    , PlayingCueFields(this)
    , TimelineFields(this)
    , MicPlotFields(this)
    , MicReminderFields(this)
    , MarkerFields(this)
    , Stopwatch(this, scheduler.clock())
    , m_defaults(defaults)
    , m_text(text)
    , m_scheduler(scheduler)
    , m_clock(scheduler.clock())
    , m_preloader(preloader)
    , m_settingsStore(defaults, text)
    , m_playingCueTracker(scheduler.clock(), playingCueHooks())
    , m_uiState(*this, *this)
    , m_playingCuePublisher(*this, *this)
    , m_transport(*this)
    , m_locationMemory(*this, scheduler.clock())
    , m_playingCueReplies(&noPlayingCueReplies)
    , m_timelineCrawlReplies(&noTimelineCrawlReplies)
    , m_micPlotCrawlReplies(&noMicPlotCrawlReplies)
    , m_firstCueReplies(&noFirstCueReplies)
    , m_preloadCrawl(preloader)
    , m_router(*this, m_preloadCrawl, m_containerCues)
    , m_intake(*this)
    , m_poller(*this, m_playingCueTracker, m_containerCues)
    , m_micPlotStore(*this, defaults,
                     [this] {
                         return readCache([](const CueDataCache& c) { return c.workspaceId; });
                     })
    , m_micAssignments(*this, micReminderRows, m_micPlotStore)
    , m_micReminder(*this, micCount, scheduler.clock())
    , m_micPlotCrawl(*this, m_micPlotStore, scheduler,
                     {crawlLink(),
                      [this](const std::vector<MicPlotCue>& cues) {
                          m_micAssignments.sortMicPlotRecordsByCues(cues);
                      }})
    , m_timelineCrawl(*this, scheduler,
                      {crawlLink(),
                       [this](const QString& path) { m_preloader.preloadWaveforms({path}); },
                       [this](const QString& containerID) {
                           return queryQLabCueChildIDs(m_appleScript, containerID);
                       }})
    , m_uiUpdateTimer(scheduler)
    , m_link(scheduler, isConnected, std::move(linkOptions), linkHooks())
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_text.registerStringsInto();
    loadSettings();
    m_settingsStore.bind(*this);
    installTimelineCrawlReplies(&m_timelineCrawl);
    installMicPlotCrawlReplies(&m_micPlotCrawl);
    // The playing-cue list is assigned only when it changes.
    m_playingCuesFillRecords = playingCues.subscribe([this](const std::vector<PlayingCue>& cues) {
        m_micAssignments.fillMicPlotRecordsFromPlayingCues(cues);
    });
    // The receive queue hands over a workspace name only when it differs from the one it last
    // handed over; a name written here by anything else must reach it again.
    m_displayNameWatch = workspaceDisplayName.subscribe(
        [this](const QString& name) { m_postedWorkspaceName.forgetUnless(name); });
    installPlayingCueReplies(&m_playingCueTracker);
    installFirstCueReplies(&m_transport);
    startUIUpdateTimer();
}

OSCManager::~OSCManager()
{
    m_uiUpdateTimer.stop();
}

// The parts that replies feed

void OSCManager::installPlayingCueReplies(PlayingCueReplies* part)
{
    m_playingCueReplies = part ? part : &noPlayingCueReplies;
}

void OSCManager::installTimelineCrawlReplies(TimelineCrawlReplies* part)
{
    m_timelineCrawlReplies = part ? part : &noTimelineCrawlReplies;
}

void OSCManager::installMicPlotCrawlReplies(MicPlotCrawlReplies* part)
{
    m_micPlotCrawlReplies = part ? part : &noMicPlotCrawlReplies;
}

void OSCManager::installFirstCueReplies(FirstCueReplies* part)
{
    m_firstCueReplies = part ? part : &noFirstCueReplies;
}

QLabLink::Hooks OSCManager::linkHooks()
{
    return {
        .connectionReady = [this] { connectionBecameReady(); },
        .pollTick = [this] { pollTick(); },
        .showStatus = [this](const QString& text) { showLinkStatus(text); },
        .datagramReceived = [this](const QByteArray& datagram) { handleDatagram(datagram); },
        .fellSilent = [this] { linkFellSilent(); },
        .streamPacketReceived = [this](const QByteArray& packet) { handleStreamPacket(packet); },
        .roadOpened = [this] { roadOpened(); },
    };
}

void OSCManager::loadSettings()
{
    m_settingsStore.load(*this);
    // Written only by the show-mode switch; anything but the two raw values leaves rehearsal.
    if (const auto mode =
            showModeFromRawValue(m_defaults.text(QStringLiteral("showMode")).value_or(QString())))
        showMode = *mode;
}

// The link

void OSCManager::reconnect()
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_link.reconnect(qlabHost, qlabPort);
}

void OSCManager::disconnect()
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_link.disconnect();
    m_loadingShownFor.reset();
    workspaceDisplayName = QString();
    playheadCueID = std::nullopt;
    m_preloadCrawl.reset(); // the next link walks the cue tree again
    updateDataCache(clearForDisconnect);
    // Nothing plays on a closed link; without this the next UI tick would show the last
    // playing cue again.
    m_playingCueTracker.clear();
    m_containerCues.clear();
    m_uiState.forgetNames();

    activeCueName = QLabLink::disconnectedText;
    playheadCueName = QLabLink::disconnectedText;
    activeCueElapsedTime = 0;
    activeCueElapsedTimeDisplay = 0;
    activeCueRemainingTime = 0;
    activeCueHasAutoContinue = false;
    activeCueHasAutoFollow = false;
    activeCueHasLoop = false;
    activeCuePercentElapsed = 0;
    playheadCueDuration = std::nullopt;
    playheadCueContinueMode = std::nullopt;
}

void OSCManager::showLinkStatus(const QString& text)
{
    activeCueName = text;
    playheadCueName = text;
}

// QLab stopped answering: nothing on display may count on from its last reply. The names keep
// the link's status text until QLab answers again (publishUIState).
void OSCManager::linkFellSilent()
{
    m_playingCueTracker.clear();
    m_uiState.forgetNames();
    m_playingCuePublisher.publish({});
    activeCueElapsedTime = 0;
    activeCueElapsedTimeDisplay = 0;
    activeCueRemainingTime = 0;
    activeCuePercentElapsed = 0;
    activeCueIsRunning = false;
    activeCueIsPaused = false;
    activeCueHasAutoContinue = false;
    activeCueHasAutoFollow = false;
    activeCueHasLoop = false;
}

void OSCManager::connectionBecameReady()
{
    m_loadingShownFor.reset();
    const Clock::TimePoint now = m_clock.now();
    updateDataCache([now](CueDataCache& cache) { cache.connectionStartTime = now; });
}

void OSCManager::pollTick()
{
    m_poller.tick();
}

void OSCManager::send(const QString& address)
{
    m_link.send(encodeOSCMessage(address));
}

void OSCManager::sendString(const QString& address, const QString& argument)
{
    m_link.send(encodeOSCStringMessage(address, argument));
}

// Workspace

QString OSCManager::workspaceAddress(const QString& address) const
{
    return vantrel::workspaceAddress(readCache([](const CueDataCache& c) { return c.workspaceId; }),
                                     address);
}

void OSCManager::requestWorkspaces()
{
    send(QStringLiteral("/workspaces"));
}

void OSCManager::workspaceDidChange(const QString& workspaceId)
{
    // Nearly every reply names the workspace. For the one this link already follows, the
    // follow-up's first two steps would do nothing: only its question is asked, from here,
    // without waking the main thread for each reply.
    if (m_followedWorkspace.holds(m_link.generation(), workspaceId)) {
        askWorkspacesAgain();
        return;
    }
    runOnMainForLink([this, workspaceId] { followWorkspace(workspaceId); });
}

void OSCManager::askWorkspacesAgain()
{
    // Asked after each reply, the list would double what QLab is asked, and grow with every cue
    // that plays. Once a workspace is followed, a question a second still shows a new name.
    const qint64 now = m_clock.now().time_since_epoch().count();
    qint64 last = m_lastWorkspacesRequest.load();
    if (now - last < std::chrono::nanoseconds(workspacesInterval).count() ||
        !m_lastWorkspacesRequest.compare_exchange_strong(last, now))
        return;
    requestWorkspaces();
}

void OSCManager::followWorkspace(const QString& workspaceId)
{
    startWaveformPreload(workspaceId);
    loadMicPlot(workspaceId);
    m_followedWorkspace.note(m_link.generation(), workspaceId);
    // At once for a workspace the link did not follow yet: a switch to another workspace shows
    // its name once QLab has answered.
    m_lastWorkspacesRequest = m_clock.now().time_since_epoch().count();
    requestWorkspaces();
}

bool OSCManager::takeWorkspaceId(const QString& workspaceId)
{
    if (!isUsableWorkspaceId(workspaceId))
        return false;
    updateDataCache([&workspaceId](CueDataCache& cache) { cache.workspaceId = workspaceId; });
    workspaceDidChange(workspaceId);
    return true;
}

void OSCManager::showWorkspaceLoading(const QString& workspaceId)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Every failed query answered in bare JSON names the workspace, also those of this step when
    // nothing is active: loading again for each would multiply the questions without end. Once
    // per workspace and link; the poll asks for both cues anyway.
    if (m_loadingShownFor == workspaceId)
        return;
    m_loadingShownFor = workspaceId;
    activeCueName = workspaceLoadingText;
    playheadCueName = workspaceLoadingText;
    std::erase_if(m_currentCueRequests, [](const auto& task) { return !task->isActive(); });
    m_currentCueRequests.push_back(m_scheduler.schedule(
        currentCuesDelay, [this, workspaceId] { requestCurrentCues(workspaceId); }));
}

void OSCManager::requestCurrentCues(const QString& workspaceId)
{
    const QString prefix = QLatin1String("/workspace/") + workspaceId;
    send(prefix + QLatin1String("/cue/active/name"));
    send(prefix + QLatin1String("/cue/playhead/uniqueID"));
    send(prefix + QLatin1String("/cue/active/cueTargetNumber"));
    send(prefix + QLatin1String("/cue/playhead/cueTargetNumber"));
}

void OSCManager::showReplyError(bool isNameReply, const QString& address)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!isNameReply)
        return;
    const QString text = replyErrorPrefix + address;
    if (address.contains(QLatin1String("/cue/active")) || address.contains(QLatin1String("/active/")))
        activeCueName = text;
    else if (address.contains(QLatin1String("/cue/playhead")) ||
             address.contains(QLatin1String("/playhead/")))
        playheadCueName = text;
}

// Waveform preload

void OSCManager::startWaveformPreload(const QString& workspaceId)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (const auto cueLists = m_preloadCrawl.start(workspaceId))
        send(*cueLists);
}

void OSCManager::sendPreloadRequests()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Requests taken while the link cannot send would be lost; they wait instead, and a
    // reconnect to the same workspace goes on where the walk stood.
    if (isTimelineScanning() || !m_link.isSenderReady())
        return;
    for (const QString& address : m_preloadCrawl.takeRequests())
        send(address);
}

void OSCManager::handleWorkspacesReply(const QJsonValue& data)
{
    const auto name = displayNameInWorkspaceList(
        data, readCache([](const CueDataCache& c) { return c.workspaceId; }));
    if (!name)
        return;
    // QLab gives the name with every answer; the main thread hears it when it is new to the link.
    if (!m_postedWorkspaceName.noteIfNew(m_link.generation(), *name))
        return;
    runOnMainForLink([this, name = *name] {
        if (workspaceDisplayName.get() != name)
            workspaceDisplayName = name;
    });
}

// Reply intake

void OSCManager::handleDatagram(const QByteArray& datagram)
{
    m_intake.handleDatagram(datagram);
}

void OSCManager::handleStreamPacket(const QByteArray& packet)
{
    m_intake.handleDatagram(packet, ReplySource::stream);
}

void OSCManager::markReplyReceived()
{
    m_link.markReplyReceived();
}

bool OSCManager::routeReply(const QJsonObject& reply, const QString& messageAddress)
{
    return m_router.route(reply, messageAddress);
}

void OSCManager::applyPlayheadID(const std::optional<QString>& cueID)
{
    m_router.applyPlayheadID(cueID);
}

void OSCManager::runOnMainForLink(std::function<void()> work)
{
    m_link.post([this, link = m_link.generation(), work = std::move(work)] {
        if (link == m_link.generation())
            work();
    });
}

void OSCManager::requestRefresh()
{
    if (m_refreshPending.exchange(true))
        return; // the tick already on its way shows this change too
    m_link.post([this] {
        m_refreshPending = false;
        uiTick();
    });
}

void OSCManager::requestRefreshIfCacheChanged()
{
    if (m_cache.changedSinceTick())
        requestRefresh();
}

// Reply cache and UI tick

void OSCManager::storeNumericReply(const QJsonValue& value, void (*writer)(CueDataCache&, double))
{
    const auto number = coerceDouble(value);
    if (!number)
        return;
    updateDataCache([writer, number = *number](CueDataCache& cache) { writer(cache, number); });
    requestRefreshIfCacheChanged();
}

void OSCManager::storePlayheadDuration(const QJsonValue& value)
{
    storeNumericReply(value, &applyPlayheadDuration);
}

void OSCManager::storePlayheadContinueMode(const QJsonValue& value)
{
    storeNumericReply(value, &applyPlayheadContinueMode);
}

void OSCManager::storeStartEndTime(const QString& address, double value)
{
    updateDataCache(
        [&address, value](CueDataCache& cache) { applyStartEndTime(cache, address, value); });
}

void OSCManager::startUIUpdateTimer()
{
    m_uiUpdateTimer.start(uiUpdateInterval, [this] { uiTick(); });
}

void OSCManager::uiTick()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // The copy is taken now and published one event-loop turn later, as the work that comes
    // back from the receive thread is; writes in between show at the next tick.
    runOnMain(this, [this, snapshot = m_cache.snapshotForTick()] { publishUIState(snapshot); });
}

void OSCManager::publishUIState(const CueDataCache& snapshot)
{
    // While QLab is silent the cache only holds what it said before, not what plays now.
    if (!m_link.isSilent())
        m_uiState.publish(snapshot, m_clock.now(), elapsedTimeCompensation);
    Stopwatch::updateReading();
    // Last: a playing cue's own values win over the cache's.
    rebuildPlayingCues();
}

void OSCManager::startTimer()
{
    runOnMain(this, [this] { Stopwatch::start(); });
}

void OSCManager::pauseTimer()
{
    runOnMain(this, [this] { Stopwatch::pause(); });
}

void OSCManager::resetTimer()
{
    runOnMain(this, [this] { Stopwatch::reset(); });
}

// Show mode

void OSCManager::setShowMode(ShowMode mode)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (showMode.get() == mode)
        return;
    runOnMain(this, [this, mode] {
        // Another switch may have landed in between.
        if (showMode.get() == mode)
            return;
        showMode = mode;
        m_defaults.setString(QStringLiteral("showMode"), rawValue(mode));
    });
}

// Transport

void OSCManager::go()
{
    m_transport.go();
}

void OSCManager::pause()
{
    m_transport.pause();
}

void OSCManager::stop()
{
    m_transport.stop();
}

void OSCManager::playheadPrevious()
{
    m_transport.playheadPrevious();
}

void OSCManager::playheadNext()
{
    m_transport.playheadNext();
}

void OSCManager::playheadFirst()
{
    m_transport.playheadFirst();
}

void OSCManager::sendTransportCommand(const QString& command)
{
    m_transport.sendTransportCommand(command);
}

void OSCManager::sendWorkspaceCommand(const QString& command)
{
    m_transport.sendWorkspaceCommand(command);
}

bool OSCManager::handleFirstCueReply(const QString& address, const QJsonValue& data, bool isError)
{
    return m_transport.handleFirstCueReply(address, data, isError);
}

// Playing cues

PlayingCueTracker::Hooks OSCManager::playingCueHooks()
{
    return {
        .playingCuesSeen =
            [this] {
                // Counts as an active-cue reply, so the poll tick's staleness reset waits.
                const Clock::TimePoint now = m_clock.now();
                updateDataCache([now](CueDataCache& cache) {
                    cache.lastActiveCueResponseTime = now;
                    cache.activeCueNameReceived = true;
                });
            },
        .listBecameReady = [this] { runOnMainForLink([this] { runningCueListReady = true; }); },
        .cuesEntered = [this] { runOnMainForLink([this] { m_poller.askNewCues(); }); },
        .preloadWaveform = [this](const QString& path) { m_preloader.preloadWaveforms({path}); },
    };
}

void OSCManager::finishActiveCycle()
{
    m_playingCueTracker.finishActiveCycle();
}

void OSCManager::rebuildPlayingCues()
{
    VANTREL_ASSERT_MAIN_THREAD();
    const Clock::TimePoint now = m_clock.now();
    const PlayingCueTracker::Snapshot tracked = m_playingCueTracker.snapshot(now);
    // QLab lists a running cue list or group among its running cues; one known as such never
    // shows as playing, whatever its type reply is doing.
    m_playingCuePublisher.publish(
        displayPlayingCues(m_containerCues.withoutContainers(tracked.order), tracked.store, now,
                           elapsedTimeCompensation));
}

// Location memory

void OSCManager::addMarker(const QString& markerName, qint64 markerNumber)
{
    m_locationMemory.addMarker(markerName, markerNumber);
}

void OSCManager::deleteMarker(const QUuid& id)
{
    m_locationMemory.deleteMarker(id);
}

void OSCManager::deleteMarkers(const QSet<QUuid>& ids)
{
    m_locationMemory.deleteMarkers(ids);
}

void OSCManager::setMarkerNote(const QUuid& id, const QString& note)
{
    m_locationMemory.setMarkerNote(id, note);
}

void OSCManager::moveMarkers(const QSet<QUuid>& ids, qsizetype to)
{
    m_locationMemory.moveMarkers(ids, to);
}

bool OSCManager::exportMarkers(const QString& path) const
{
    return m_locationMemory.exportMarkers(path);
}

bool OSCManager::importMarkers(const QString& path, QString* error)
{
    return m_locationMemory.importMarkers(path, error);
}

void OSCManager::markerRecordsFromCodables(const std::vector<MarkerRecordCodable>& markers)
{
    m_locationMemory.markerRecordsFromCodables(markers);
}

void OSCManager::selectCue(const QString& cueNumber)
{
    m_locationMemory.selectCue(cueNumber);
}

void OSCManager::loadCueAt(const QString& cueNumber, double seconds)
{
    m_locationMemory.loadCueAt(cueNumber, seconds);
}

void OSCManager::loadCueActionAt(const QString& cueNumber, double seconds)
{
    m_locationMemory.loadCueActionAt(cueNumber, seconds);
}

void OSCManager::sendTimePosition(const QString& address, const OSCTimePosition& time)
{
    m_link.send(encodeOSCTimeMessage(address, time.hours, time.minutes, time.seconds));
}

// Cue-tree crawls and the mic plot

CrawlLink OSCManager::crawlLink()
{
    return {.workspaceId =
                [this] { return readCache([](const CueDataCache& c) { return c.workspaceId; }); },
            .send =
                [this](const QByteArray& message) {
                    if (!m_link.isSenderReady())
                        return false;
                    m_link.send(message);
                    return true;
                },
            .sendOverStream =
                [this](const QByteArray& message) { return m_link.sendOverStream(message); },
            .liveStream =
                [this] {
                    const QLabStream::Live live = m_link.stream().live();
                    return CrawlLink::LiveStream{live.connection, live.heardAt};
                },
            .streamAnswers = [this] { return std::uint64_t(m_link.stream().counts().handedOver); },
            .roadLosses = [this] { return m_link.roadLosses(); },
            .isAnswering = [this] { return isConnected.get(); }};
}

// A road to QLab opened: what a road that died left incomplete is asked again.
void OSCManager::roadOpened()
{
    m_timelineCrawl.roadOpened();
    m_micPlotCrawl.roadOpened();
    // The preload's questions, lost while QLab did not answer, are not asked again by it.
    const std::uint64_t losses = m_link.roadLosses();
    if (losses == m_roadLossesSeenByPreload)
        return;
    m_roadLossesSeenByPreload = losses;
    if (const auto cueLists = m_preloadCrawl.askAgain())
        send(*cueLists);
}

void OSCManager::startTimelineScan()
{
    m_timelineCrawl.start();
}

void OSCManager::rereadTimeline()
{
    m_timelineCrawl.reread();
}

bool OSCManager::timelineRereadWaitsOnStream() const
{
    return m_timelineCrawl.rereadWaitsOnStream();
}

void OSCManager::loadMicPlot(const QString& workspaceId)
{
    m_micPlotCrawl.loadMicPlot(workspaceId);
}

void OSCManager::startMicPlotScan()
{
    m_micPlotCrawl.start();
}

void OSCManager::saveMicPlot()
{
    m_micPlotStore.save();
}

void OSCManager::setMicPlotEnabled(bool enabled)
{
    // Compared on the main thread, where the field is written.
    runOnMain(this, [this, enabled] {
        if (micPlotEnabled.get() != enabled)
            micPlotEnabled = enabled;
    });
}

void OSCManager::setMicCount(qint64 count)
{
    m_micAssignments.setMicCount(count);
}

bool OSCManager::setMicAssignment(qint64 mic, bool assigned, const QString& cueID,
                                  const std::optional<QString>& cueName,
                                  const std::optional<QString>& cueNumber)
{
    return m_micAssignments.setMicAssignment(mic, assigned, cueID, cueName, cueNumber);
}

std::optional<QString> OSCManager::resolvedCueID(const std::optional<QString>& cueID,
                                                 const std::optional<QString>& cueNumber) const
{
    return m_micAssignments.resolvedCueID(cueID, cueNumber);
}

void OSCManager::toggleMicReminderPreview()
{
    m_micReminder.toggleMicReminderPreview();
}

void OSCManager::clearMicReminder()
{
    m_micReminder.clearMicReminder();
}

void OSCManager::fireMicReminder(const std::vector<qint64>& numbers)
{
    m_micReminder.fire(numbers);
}

} // namespace vantrel
