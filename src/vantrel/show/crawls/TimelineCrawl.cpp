#include "show/crawls/TimelineCrawl.h"

#include "show/crawls/TimelineFields.h"
#include "show/crawls/TimelineReplyValues.h"
#include "show/link/WorkspaceAddressing.h"

#include "shared/OSCMessage.h"
#include "shared/QLabCueLists.h"
#include "shared/ThreadCheck.h"

#include <algorithm>

namespace vantrel {
namespace {

QString cueAddress(const QString& workspaceId, const QString& cueID, const QString& rest)
{
    return workspaceAddress(workspaceId, QLatin1String("/cue_id/") + cueID + rest);
}

bool lacksFilePath(const MicPlotCue& cue)
{
    return timelineCueMayHaveFile(cue) && (!cue.filePath || cue.filePath->isEmpty());
}

qsizetype countWithFilePath(const std::vector<MicPlotCue>& cues)
{
    return std::count_if(cues.begin(), cues.end(),
                         [](const MicPlotCue& cue) { return cue.filePath.has_value(); });
}

// Inserts into the set and says whether the value was new.
bool insertNew(QSet<QString>& set, const QString& value)
{
    if (set.contains(value))
        return false;
    set.insert(value);
    return true;
}

const QString listsKey = QStringLiteral("lists");
const QString valuesPrefix = QStringLiteral("values:");
const QString idsPrefix = QStringLiteral("ids:");
const QString cuePrefix = QStringLiteral("cue:");

} // namespace

TimelineCrawl::TimelineCrawl(TimelineFields& fields, Scheduler& scheduler, Services services)
    : m_main(scheduler)
    , m_fields(fields)
    , m_services(std::move(services))
    , m_watchdog(scheduler)
    , m_checkTimer(scheduler)
    , m_reruns(m_services.link)
{
}

TimelineCrawl::~TimelineCrawl() = default;

// Starting

void TimelineCrawl::start()
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_rereading = false;
    m_reruns.started();
    begin();
}

bool TimelineCrawl::reread()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (rereadWaitsOnStream())
        return false;
    m_rereading = true;
    m_reruns.started();
    begin();
    return true;
}

bool TimelineCrawl::rereadWaitsOnStream() const
{
    VANTREL_ASSERT_MAIN_THREAD();
    return m_rereadsHeldAt && *m_rereadsHeldAt == m_services.link.currentStreamAnswers();
}

void TimelineCrawl::roadOpened()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_reruns.roadOpened(isTimelineScanning()))
        begin(); // a re-read's run again is a re-read too
}

void TimelineCrawl::begin()
{
    const auto workspace = workspaceId();
    const bool connected = workspace && !workspace->isEmpty();
    if (connected) {
        const std::uint64_t roadLosses = m_services.link.currentRoadLosses();
        std::uint64_t stamp = 0;
        {
            std::lock_guard lock(m_mutex);
            stamp = m_state.progressStamp + 1;
            const std::uint64_t crawl = m_state.crawl + 1;
            m_state = State();
            m_state.scanning = true;
            m_state.progressStamp = stamp;
            m_state.crawl = crawl;
            m_state.roadLosses = roadLosses;
            m_state.news = CrawlNews(m_main.now());
            m_state.queries.enqueue(listsKey);
        }
        // Progress of the crawl before this one must not show any more.
        takeStamp(stamp);
    }
    m_fields.timelineLoading = connected;
    m_fields.timelineMessage = connected ? readingNamesText : crawlNotConnectedText;
    // A re-read leaves the list shown until the new one is whole.
    m_keepShownList = m_rereading && connected;
    if (!m_keepShownList)
        m_fields.timelineCues = {};
    if (!connected)
        return;
    pump();
    m_checkTimer.start(
        resendCheckInterval, [this] { checkReplies(); }, RepeatingTimer::FirstRun::AfterInterval);
    m_main.post([this] { armWatchdog(); });
}

bool TimelineCrawl::isTimelineScanning() const
{
    std::lock_guard lock(m_mutex);
    return m_state.scanning;
}

// Questions

QByteArray TimelineCrawl::query(const QString& key, const QString& workspaceId)
{
    if (key == listsKey)
        return encodeOSCMessage(
            workspaceAddress(workspaceId, QStringLiteral("/cueLists/uniqueIDs/shallow")));
    if (key.startsWith(valuesPrefix))
        return encodeOSCStringMessage(cueAddress(workspaceId, key.mid(valuesPrefix.size()),
                                                 QStringLiteral("/children/valuesForKeys")),
                                      TimelineFields::timelineValueKeys);
    if (key.startsWith(idsPrefix))
        return encodeOSCMessage(cueAddress(workspaceId, key.mid(idsPrefix.size()),
                                           QStringLiteral("/children/uniqueIDs/shallow")));
    return encodeOSCStringMessage(
        cueAddress(workspaceId, key.mid(cuePrefix.size()), QStringLiteral("/valuesForKeys")),
        TimelineFields::timelineValueKeys);
}

void TimelineCrawl::pump()
{
    const auto workspace = workspaceId();
    if (!workspace || workspace->isEmpty())
        return;
    QStringList batch;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning)
            return;
        // A question answered meanwhile (by a reply to another part's query) is not asked.
        batch = m_state.queries.take(m_main.now(), [this](const QString& key) {
            if (key == listsKey)
                return m_state.roots.isEmpty();
            if (key.startsWith(cuePrefix))
                return m_state.pendingCues.contains(key.mid(cuePrefix.size()));
            return m_state.pendingParents.contains(key.mid(key.indexOf(QLatin1Char(':')) + 1));
        });
    }
    QStringList unsent;
    std::vector<std::pair<QString, std::uint64_t>> streamed;
    for (const QString& key : std::as_const(batch)) {
        const auto road = m_services.link.trySend(query(key, *workspace));
        if (!road)
            unsent.append(key);
        else if (*road != CrawlLink::datagramRoad)
            streamed.emplace_back(key, *road);
    }
    if (unsent.isEmpty() && streamed.empty())
        return;
    std::lock_guard lock(m_mutex);
    // Asked on a stream connection: asked again at once should it end.
    for (const auto& [key, road] : streamed)
        m_state.queries.setRoad(key, road);
    // The link was not ready: these wait for the next check instead of for an answer that
    // cannot come.
    m_state.queries.putBack(unsent);
}

void TimelineCrawl::askChildren(const QString& containerID)
{
    m_state.queries.enqueue(valuesPrefix + containerID,
                            QueryPump::Rule{childValuesWait, childValuesTries});
}

void TimelineCrawl::askChildIDs(const QString& containerID)
{
    m_state.fallbackParents.insert(containerID);
    m_state.queries.drop(valuesPrefix + containerID);
    m_state.queries.enqueue(idsPrefix + containerID);
    // QLab's own AppleScript answers where OSC did not, if the ids do not come first.
    m_main.after(childIDsWait, [this, crawl = m_state.crawl, containerID] {
        checkFallbackReply(crawl, containerID);
    });
}

void TimelineCrawl::askCue(const QString& cueID)
{
    if (!insertNew(m_state.pendingCues, cueID))
        return;
    if (!m_state.facts.contains(cueID)) {
        MicPlotCue placeholder;
        placeholder.id = cueID;
        m_state.facts.insert(cueID, placeholder);
    }
    m_state.queries.enqueue(cuePrefix + cueID);
}

void TimelineCrawl::checkReplies()
{
    bool gaveUp = false;
    const CrawlLink::LiveStream liveStream = m_services.link.currentLiveStream();
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning) {
            m_checkTimer.stop();
            return;
        }
        m_state.news.streamHeard(liveStream.heardAt,
                                 m_state.queries.hasInFlightOn(liveStream.connection));
        // What went on a stream connection that ended is asked again now, on the next road.
        m_state.queries.recallLost(liveStream.connection);
        for (const QString& key : m_state.queries.expire(m_main.now(), liveStream.connection,
                                                         liveStream.heardAt)) {
            giveUp(key);
            gaveUp = true;
        }
    }
    pump();
    if (gaveUp)
        publishProgress();
}

void TimelineCrawl::giveUp(const QString& key)
{
    if (key == listsKey) {
        m_state.unanswered.cueLists = m_state.roots.isEmpty();
        m_state.scanning = !m_state.roots.isEmpty();
        return;
    }
    const QString id = key.mid(key.indexOf(QLatin1Char(':')) + 1);
    if (key.startsWith(valuesPrefix)) {
        if (m_state.pendingParents.contains(id) && !m_state.fallbackParents.contains(id))
            askChildIDs(id);
    } else if (key.startsWith(idsPrefix)) {
        if (m_state.pendingParents.contains(id))
            leaveOut(id);
    } else {
        m_state.pendingCues.remove(id); // it keeps what is known of it
    }
}

void TimelineCrawl::leaveOut(const QString& containerID)
{
    // Left out with all below it, and named, so the list does not pass for the whole show.
    m_state.pendingParents.remove(containerID);
    m_state.fallbackParents.remove(containerID);
    m_state.queries.drop(valuesPrefix + containerID);
    m_state.queries.drop(idsPrefix + containerID);
    const MicPlotCue fact = m_state.facts.value(containerID);
    m_state.unanswered.containers.append(
        containerLabel(int(m_state.roots.indexOf(containerID) + 1), fact.name, fact.number));
}

void TimelineCrawl::checkFallbackReply(std::uint64_t crawl, const QString& containerID)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || m_state.crawl != crawl ||
            !m_state.pendingParents.contains(containerID) || m_state.childIDs.contains(containerID))
            return;
    }
    if (!m_services.queryChildIDs)
        return;
    const QStringList ids = m_services.queryChildIDs(containerID);
    if (!ids.isEmpty())
        handleTimelineChildIDs(QLatin1String("/cue_id/") + containerID +
                                   QLatin1String("/children/uniqueIDs/shallow"),
                               ids, false);
}

// Cue lists

void TimelineCrawl::handleTimelineCueLists(const std::optional<QStringList>& listIDs)
{
    if (!workspaceId())
        return;
    const QStringList ids = listIDs ? addressableCueIds(*listIDs) : QStringList();
    {
        std::lock_guard lock(m_mutex);
        // A later cue-list reply never replaces the roots.
        if (!m_state.scanning || !m_state.roots.isEmpty())
            return;
        m_state.news.answered(m_main.now());
        m_state.queries.land(listsKey);
        if (ids.isEmpty()) {
            m_state.scanning = false;
        } else {
            m_state.roots = ids;
            for (const QString& id : ids) {
                if (insertNew(m_state.pendingParents, id))
                    askChildren(id);
            }
        }
    }
    pump();
    publishProgress();
}

// Children

std::optional<TimelineCrawl::ContainerReply>
TimelineCrawl::containerReply(const QString& address) const
{
    QString containerID = cueIdOfAddress(address);
    if (containerID.isEmpty())
        return std::nullopt;
    auto workspace = workspaceId();
    if (!workspace)
        return std::nullopt;
    return ContainerReply{std::move(containerID), std::move(*workspace)};
}

void TimelineCrawl::handleTimelineChildValues(const QString& address, const QJsonValue& data,
                                              bool isError)
{
    const auto reply = containerReply(address);
    if (!reply)
        return;
    const QString& containerID = reply->containerID;
    // Read before the lock: an answer over TCP lists thousands of cues, and the main thread
    // takes the lock to publish.
    std::vector<MicPlotCue> cues;
    if (const auto items = isError ? std::nullopt : timelineValueDictionaries(data, 0)) {
        cues.reserve(items->size());
        for (const QJsonObject& values : *items) {
            if (auto cue = timelineCue(values); cue && isAddressableCueId(cue->id))
                cues.push_back(std::move(*cue));
        }
    }
    QStringList preloads;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning)
            return;
        m_state.news.answered(m_main.now());
        const auto merge = [this, &preloads](const MicPlotCue& cue) {
            if (auto path = mergeFact(cue))
                preloads.append(*path);
        };
        if (!m_state.pendingParents.contains(containerID)) {
            // Answered already, or asked by an earlier crawl: its values still count.
            if (cues.empty())
                return;
            for (const MicPlotCue& cue : cues) {
                merge(cue);
                if (cue.filePath && !cue.filePath->isEmpty()) {
                    m_state.pendingCues.remove(cue.id);
                    m_state.queries.drop(cuePrefix + cue.id);
                }
            }
        } else {
            m_state.queries.land(valuesPrefix + containerID);
            QStringList children;
            QStringList containers;
            for (const MicPlotCue& cue : cues) {
                merge(cue);
                children.append(cue.id);
                if (isContainerCueType(cue.type))
                    containers.append(cue.id);
            }
            if (!children.isEmpty()) {
                // The values win over a fallback still under way.
                m_state.pendingParents.remove(containerID);
                m_state.fallbackParents.remove(containerID);
                m_state.queries.drop(idsPrefix + containerID);
                m_state.childIDs.insert(containerID, children);
                for (const QString& id : std::as_const(containers)) {
                    if (isNewContainer(id))
                        askChildren(id);
                }
            } else if (isError) {
                // QLab refused the query: its children by id at once, without the retries.
                if (!m_state.fallbackParents.contains(containerID))
                    askChildIDs(containerID);
            } else if (++m_state.emptyChildValues[containerID] < emptyChildValuesTries) {
                // No item had a unique id: as good as an empty reply; asked again.
                askChildren(containerID);
            } else if (!m_state.fallbackParents.contains(containerID)) {
                askChildIDs(containerID);
            }
        }
    }
    if (m_services.preloadWaveform) {
        for (const QString& path : std::as_const(preloads))
            m_services.preloadWaveform(path);
    }
    pump();
    publishProgress();
}

void TimelineCrawl::handleTimelineChildIDs(const QString& address,
                                           const std::optional<QStringList>& childIDs, bool isError)
{
    const auto reply = containerReply(address);
    if (!reply)
        return;
    const QString& containerID = reply->containerID;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.fallbackParents.contains(containerID))
            return;
        m_state.news.answered(m_main.now());
        m_state.queries.land(idsPrefix + containerID);
        m_state.queries.drop(valuesPrefix + containerID);
        m_state.fallbackParents.remove(containerID);
        m_state.pendingParents.remove(containerID);
        // An error leaves the container without children.
        const QStringList children =
            (childIDs && !isError) ? addressableCueIds(*childIDs) : QStringList();
        m_state.childIDs.insert(containerID, children);
        for (const QString& child : children)
            askCue(child);
    }
    pump();
    publishProgress();
}

// One cue's values

void TimelineCrawl::handleTimelineCueValues(const QString& cueID, const QJsonValue& data,
                                            bool isError)
{
    if (!workspaceId())
        return;
    std::optional<QString> preload;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.pendingCues.contains(cueID))
            return;
        m_state.news.answered(m_main.now());
        m_state.pendingCues.remove(cueID);
        m_state.queries.land(cuePrefix + cueID);
        std::optional<MicPlotCue> cue;
        if (!isError) {
            if (const auto values = timelineSingleValueDictionary(data))
                cue = timelineCue(*values);
        }
        if (cue) {
            preload = mergeFact(*cue);
            if (isContainerCueType(cue->type) && isNewContainer(cueID))
                askChildren(cueID);
        }
    }
    if (preload && m_services.preloadWaveform)
        m_services.preloadWaveform(*preload);
    pump();
    publishProgress();
}

// Facts and the flat list (under the lock)

bool TimelineCrawl::isNewContainer(const QString& id)
{
    // A container whose child list is known is not asked again: a tree that lists a container
    // inside its own subtree would otherwise be asked round and round.
    if (m_state.childIDs.contains(id))
        return false;
    return insertNew(m_state.pendingParents, id);
}

std::optional<QString> TimelineCrawl::mergeFact(const MicPlotCue& cue)
{
    const auto known = m_state.facts.find(cue.id);
    if (known == m_state.facts.end()) {
        m_state.facts.insert(cue.id, cue);
        return std::nullopt;
    }
    // A value once known is never cleared by a later reply.
    MicPlotCue& fact = known.value();
    const auto present = [](const std::optional<QString>& text) {
        return text && !text->isEmpty();
    };
    if (!cue.name.isEmpty())
        fact.name = cue.name;
    if (present(cue.number))
        fact.number = cue.number;
    if (present(cue.type))
        fact.type = cue.type;
    if (present(cue.colorName))
        fact.colorName = cue.colorName;
    if (cue.duration && *cue.duration > 0)
        fact.duration = cue.duration;
    if (present(cue.filePath)) {
        fact.filePath = cue.filePath;
        return cue.filePath;
    }
    return std::nullopt;
}

std::vector<MicPlotCue> TimelineCrawl::flatList() const
{
    // In QLab's order, leaves only, each cue once at its first place.
    std::vector<MicPlotCue> list;
    walkCueTree(m_state.roots, [this, &list](const QString& id) -> const QStringList* {
        const auto children = m_state.childIDs.constFind(id);
        if (children != m_state.childIDs.constEnd())
            return &children.value();
        const auto fact = m_state.facts.constFind(id);
        // A container whose child list never arrived is left out with all below it.
        if (fact != m_state.facts.constEnd() && !isContainerCueType(fact->type))
            list.push_back(fact.value());
        return nullptr;
    });
    return list;
}

// Publication

void TimelineCrawl::publishProgress()
{
    // Replies come in bursts, one cue each when a child list came by ids: the tree is walked
    // once per main-thread turn for all the replies that came meanwhile, not once per reply.
    {
        std::lock_guard lock(m_mutex);
        if (m_state.publicationPosted)
            return;
        m_state.publicationPosted = true;
    }
    m_main.post([this] { applyProgress(takeProgress()); });
}

TimelineCrawl::Progress TimelineCrawl::takeProgress()
{
    Progress progress;
    {
        std::lock_guard lock(m_mutex);
        m_state.publicationPosted = false;
        progress.cues = flatList();
        progress.missingPaths =
            int(std::count_if(progress.cues.begin(), progress.cues.end(), lacksFilePath));
        const bool scanning = m_state.scanning;
        const bool waitingForRoots = scanning && m_state.roots.isEmpty();
        if (!m_state.pendingParents.isEmpty() || !m_state.fallbackParents.isEmpty()) {
            progress.loading = scanning;
        } else if (waitingForRoots) {
            progress.loading = true;
        } else if (!scanning) {
            progress.loading = false;
        } else if (!m_state.pendingCues.isEmpty()) {
            progress.loading = true;
            progress.structureComplete = !progress.cues.empty();
        } else {
            progress.loading = false;
            progress.structureComplete = !progress.cues.empty();
            m_state.scanning = false; // the crawl ends
        }
        if (!m_state.unanswered.isEmpty())
            progress.notice = m_state.unanswered.text(incompleteText);
        else if (m_state.unfinished)
            progress.notice = unfinishedText;
        progress.run = {m_state.roadLosses, m_state.queries.gaveUpADatagram(),
                        m_state.endedWaitingOnStream};
        progress.streamAnswersAtEnd = m_state.streamAnswersAtEnd;
        progress.stamp = ++m_state.progressStamp;
    }
    return progress;
}

bool TimelineCrawl::takeStamp(std::uint64_t stamp)
{
    // An update computed before the last one applied (on another thread, or before a new
    // start) must not override it.
    if (stamp < m_appliedStamp)
        return false;
    m_appliedStamp = stamp;
    return true;
}

void TimelineCrawl::applyProgress(const Progress& progress)
{
    if (!takeStamp(progress.stamp))
        return;
    const qsizetype count = qsizetype(progress.cues.size());
    const QString counted =
        readingNamesText + QLatin1Char(' ') + QString::number(count) + QStringLiteral(" 条");
    if (progress.loading) {
        m_fields.timelineLoading = true;
        QString message;
        if (progress.structureComplete) {
            if (!m_keepShownList)
                publishCuesThrottled(progress.cues);
            message = progress.missingPaths < 1
                          ? counted
                          : readingPathsText + QLatin1Char(' ') +
                                QString::number(count - progress.missingPaths) + QLatin1Char('/') +
                                QString::number(count);
        } else {
            message = count > 0 ? counted : readingNamesText;
        }
        m_fields.timelineMessage = message;
        armWatchdog();
        return;
    }
    m_watchdog.cancel();
    const bool whole = progress.notice.isEmpty();
    m_rereadsHeldAt.reset();
    if (!whole && progress.run.endedWaitingOnStream)
        m_rereadsHeldAt = progress.streamAnswersAtEnd;
    if (!whole && m_reruns.runAgainNow(progress.run))
        return begin(); // left incomplete for a reason that passes
    // A re-read that QLab left unfinished leaves the rows shown, and only says what is missing.
    const bool shown = whole || !m_keepShownList;
    if (shown) {
        m_fields.timelineCues = progress.cues;
        // From here on the list shown is this one, and what reads more of it (the file paths)
        // shows as it comes.
        m_keepShownList = false;
    }
    m_fields.timelineLoading = false;
    // A list that QLab never finished answering must not pass for the whole workspace.
    m_fields.timelineMessage =
        !whole ? progress.notice : (progress.cues.empty() ? noCuesText : QString());
    if (shown)
        fillFilePaths(progress.cues);
}

void TimelineCrawl::publishCuesThrottled(const std::vector<MicPlotCue>& cues)
{
    // Every publication redraws the timeline: interim lists go out at most every 0.45 s unless
    // the count changes or more cues have a file path.
    const Clock::TimePoint now = m_main.now();
    const std::vector<MicPlotCue>& shown = m_fields.timelineCues;
    if (m_lastUIPublish && now - *m_lastUIPublish < publishThrottle &&
        shown.size() == cues.size() && countWithFilePath(shown) >= countWithFilePath(cues))
        return;
    m_lastUIPublish = now;
    m_fields.timelineCues = cues;
}

void TimelineCrawl::fillFilePaths(const std::vector<MicPlotCue>& cues)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state.pathFillUsed)
            return;
        if (std::none_of(cues.begin(), cues.end(), lacksFilePath))
            return;
        m_state.pathFillUsed = true;
        for (const MicPlotCue& cue : cues) {
            if (lacksFilePath(cue))
                askCue(cue.id);
        }
        if (!m_state.queries.hasQueued())
            return;
        m_state.scanning = true; // reopened once, for the file paths
    }
    pump();
    m_checkTimer.start(
        resendCheckInterval, [this] { checkReplies(); }, RepeatingTimer::FirstRun::AfterInterval);
    // Armed also without a workspace, so the reopened crawl cannot stay open for ever.
    armWatchdog();
}

// The watchdog

void TimelineCrawl::armWatchdog()
{
    m_watchdog.schedule(watchdogDelay, [this] { watchdogFired(); });
}

void TimelineCrawl::watchdogFired()
{
    const CrawlLink::LiveStream stream = m_services.link.currentLiveStream();
    const std::uint64_t streamAnswers = m_services.link.currentStreamAnswers();
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning)
            return;
        // An answer still arriving for the crawl is progress, though nothing was published.
        const bool waitsOnStream = m_state.queries.hasInFlightOn(stream.connection);
        m_state.news.streamHeard(stream.heardAt, waitsOnStream);
        if (m_main.now() - m_state.news.heardAt() < watchdogDelay) {
            armWatchdog();
            return;
        }
        // The questions are asked again and given up by the pump; passes without progress
        // mean they cannot even be sent (the link is down).
        if (m_state.attempts++ <= lastWatchdogPass) {
            armWatchdog();
            return;
        }
        // Give up: the list holds what is known.
        QStringList open = m_state.pendingParents.values();
        std::sort(open.begin(), open.end(), [this](const QString& a, const QString& b) {
            // The cue lists first, in QLab's order.
            const qsizetype ia = m_state.roots.indexOf(a);
            const qsizetype ib = m_state.roots.indexOf(b);
            if ((ia < 0) != (ib < 0))
                return ia >= 0;
            return ia != ib ? ia < ib : a < b;
        });
        for (const QString& id : std::as_const(open))
            leaveOut(id);
        m_state.unfinished = !m_state.pendingCues.isEmpty();
        // The stream lived and had its chance: its answer did not come (or never ends).
        m_state.endedWaitingOnStream = m_state.endedWaitingOnStream || waitsOnStream;
        m_state.streamAnswersAtEnd = streamAnswers;
        if (m_state.roots.isEmpty()) {
            m_state.unanswered.cueLists = true;
            m_state.scanning = false;
        }
        m_state.pendingCues.clear();
        m_state.queries.clear();
    }
    publishProgress();
}

} // namespace vantrel
