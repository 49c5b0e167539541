#include "show/crawls/TimelineCrawl.h"

#include "show/crawls/TimelineFields.h"
#include "show/crawls/TimelineReplyValues.h"
#include "show/link/WorkspaceAddressing.h"

#include "shared/MainThread.h"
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

} // namespace

TimelineCrawl::TimelineCrawl(TimelineFields& fields, Scheduler& scheduler, Services services)
    : m_fields(fields)
    , m_scheduler(scheduler)
    , m_services(std::move(services))
    , m_followUps(scheduler)
    , m_watchdog(scheduler)
{
}

TimelineCrawl::~TimelineCrawl() = default;

// Starting

void TimelineCrawl::start()
{
    VANTREL_ASSERT_MAIN_THREAD();
    const auto workspace = workspaceId();
    if (!workspace || workspace->isEmpty()) {
        m_fields.timelineLoading = false;
        m_fields.timelineMessage = notConnectedText;
        m_fields.timelineCues = {};
        return;
    }
    std::uint64_t stamp = 0;
    {
        std::lock_guard lock(m_mutex);
        stamp = m_state.progressStamp + 1;
        const std::uint64_t crawl = m_state.crawl + 1;
        m_state = State();
        m_state.scanning = true;
        m_state.progressStamp = stamp;
        m_state.crawl = crawl;
    }
    // Progress of the crawl before this one must not show any more.
    takeStamp(stamp);
    m_fields.timelineLoading = true;
    m_fields.timelineMessage = readingNamesText;
    m_fields.timelineCues = {};
    askCueLists(*workspace);
    runOnMain(&m_context, [this] { armWatchdog(); });
}

bool TimelineCrawl::isTimelineScanning() const
{
    std::lock_guard lock(m_mutex);
    return m_state.scanning;
}

std::optional<QString> TimelineCrawl::workspaceId() const
{
    return m_services.link.workspaceId ? m_services.link.workspaceId() : std::nullopt;
}

bool TimelineCrawl::send(const QByteArray& message) const
{
    return m_services.link.send && m_services.link.send(message);
}

void TimelineCrawl::sendCueListQuery(const QString& workspaceId)
{
    send(encodeOSCMessage(
        workspaceAddress(workspaceId, QStringLiteral("/cueLists/uniqueIDs/shallow"))));
}

void TimelineCrawl::sendChildIDsQuery(const QString& containerID, const QString& workspaceId)
{
    send(encodeOSCMessage(
        cueAddress(workspaceId, containerID, QStringLiteral("/children/uniqueIDs/shallow"))));
}

void TimelineCrawl::askCueLists(const QString& workspaceId)
{
    std::uint64_t crawl = 0;
    int ask = 0;
    {
        std::lock_guard lock(m_mutex);
        crawl = m_state.crawl;
        ask = ++m_state.cueListAsks;
    }
    sendCueListQuery(workspaceId);
    onMainAfter(replyWait, [this, crawl, ask] { checkCueListsReply(crawl, ask); });
}

void TimelineCrawl::checkCueListsReply(std::uint64_t crawl, int ask)
{
    {
        std::lock_guard lock(m_mutex);
        // Answered, asked again since, or left to the watchdog.
        if (!m_state.scanning || m_state.crawl != crawl || !m_state.roots.isEmpty() ||
            m_state.cueListAsks != ask || ask >= queryTries)
            return;
    }
    const auto workspace = workspaceId();
    if (workspace && !workspace->isEmpty())
        askCueLists(*workspace);
}

void TimelineCrawl::askChildIDs(const QString& containerID, const QString& workspaceId)
{
    std::uint64_t crawl = 0;
    int ask = 0;
    {
        std::lock_guard lock(m_mutex);
        crawl = m_state.crawl;
        ask = ++m_state.childIDAsks[containerID];
    }
    sendChildIDsQuery(containerID, workspaceId);
    onMainAfter(replyWait,
                [this, crawl, containerID, ask] { checkChildIDsReply(crawl, containerID, ask); });
}

void TimelineCrawl::checkChildIDsReply(std::uint64_t crawl, const QString& containerID, int ask)
{
    {
        std::lock_guard lock(m_mutex);
        // Answered, asked again since, or left to the watchdog.
        if (!m_state.scanning || m_state.crawl != crawl ||
            !m_state.fallbackParents.contains(containerID) ||
            m_state.childIDs.contains(containerID) ||
            m_state.childIDAsks.value(containerID) != ask || ask >= queryTries)
            return;
    }
    const auto workspace = workspaceId();
    if (workspace && !workspace->isEmpty())
        askChildIDs(containerID, *workspace);
}

void TimelineCrawl::onMainAfter(Scheduler::Duration delay, std::function<void()> work)
{
    if (isMainThread()) {
        m_followUps.after(delay, std::move(work));
        return;
    }
    runOnMain(&m_context, [this, delay, work = std::move(work)]() mutable {
        m_followUps.after(delay, std::move(work));
    });
}

// Cue lists

void TimelineCrawl::handleTimelineCueLists(const std::optional<QStringList>& listIDs)
{
    const auto workspace = workspaceId();
    if (!workspace)
        return;
    const QStringList ids = listIDs ? addressableCueIds(*listIDs) : QStringList();
    QStringList collected;
    {
        std::lock_guard lock(m_mutex);
        // A later cue-list reply never replaces the roots.
        if (!m_state.scanning || !m_state.roots.isEmpty())
            return;
        if (ids.isEmpty()) {
            m_state.scanning = false;
        } else {
            m_state.roots = ids;
            for (const QString& id : ids) {
                if (insertNew(m_state.pendingParents, id))
                    collected.append(id);
            }
        }
    }
    for (const QString& id : collected)
        requestChildren(id, *workspace);
    if (collected.isEmpty())
        publishProgress();
}

// Children

void TimelineCrawl::requestChildren(const QString& containerID, const QString& workspaceId)
{
    send(encodeOSCStringMessage(
        cueAddress(workspaceId, containerID, QStringLiteral("/children/valuesForKeys")),
        TimelineFields::timelineValueKeys));
    onMainAfter(childValuesWait,
                [this, containerID, workspaceId] { checkChildrenReply(containerID, workspaceId); });
}

void TimelineCrawl::checkChildrenReply(const QString& containerID, const QString& workspaceId)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.pendingParents.contains(containerID) ||
            m_state.fallbackParents.contains(containerID))
            return;
        m_state.fallbackParents.insert(containerID);
    }
    askChildIDs(containerID, workspaceId);
    m_followUps.after(childIDsWait, [this, containerID] { checkFallbackReply(containerID); });
}

void TimelineCrawl::checkFallbackReply(const QString& containerID)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.pendingParents.contains(containerID) ||
            m_state.childIDs.contains(containerID))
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

void TimelineCrawl::handleTimelineChildValues(const QString& address, const QJsonValue& data,
                                              bool isError)
{
    const QString containerID = cueIdOfAddress(address);
    if (containerID.isEmpty())
        return;
    const auto workspace = workspaceId();
    if (!workspace)
        return;

    std::unique_lock lock(m_mutex);
    const auto items = isError ? std::nullopt : timelineValueDictionaries(data, 0);
    QStringList preloads;
    const auto merge = [this, &preloads](const MicPlotCue& cue) {
        if (auto path = mergeFact(cue))
            preloads.append(*path);
    };
    const auto preload = [this, &preloads] {
        if (m_services.preloadWaveform) {
            for (const QString& path : preloads)
                m_services.preloadWaveform(path);
        }
    };

    if (!m_state.pendingParents.contains(containerID)) {
        // Answered already, or asked by an earlier crawl: its values still count.
        if (!m_state.scanning || !items || items->empty())
            return;
        for (const QJsonObject& values : *items) {
            const auto cue = timelineCue(values);
            if (!cue || !isAddressableCueId(cue->id))
                continue;
            merge(*cue);
            if (cue->filePath && !cue->filePath->isEmpty()) {
                m_state.pendingCues.remove(cue->id);
                m_state.cueQueue.removeAll(cue->id);
                m_state.cuesInFlight.remove(cue->id);
            }
        }
        lock.unlock();
        preload();
        publishProgress();
        return;
    }
    if (!m_state.scanning)
        return;

    if (items && !items->empty()) {
        QStringList children;
        QStringList collected;
        for (const QJsonObject& values : *items) {
            const auto cue = timelineCue(values);
            if (!cue || !isAddressableCueId(cue->id))
                continue;
            merge(*cue);
            children.append(cue->id);
            if (isContainerCueType(cue->type) && isNewContainer(cue->id))
                collected.append(cue->id);
        }
        if (!children.isEmpty()) {
            m_state.pendingParents.remove(containerID);
            m_state.batchRetries.remove(containerID);
            m_state.childIDs.insert(containerID, children);
            lock.unlock();
            preload();
            for (const QString& id : collected)
                requestChildren(id, *workspace);
            publishProgress();
            return;
        }
        // No item had a unique id: as good as an empty reply.
    } else if (isError) {
        // QLab refused the query: the plain id query at once, without the retries.
        lock.unlock();
        sendChildIDsQuery(containerID, *workspace);
        return;
    }

    const int tries = m_state.batchRetries.value(containerID) + 1;
    m_state.batchRetries.insert(containerID, tries);
    if (tries < childValuesTries) {
        lock.unlock();
        preload();
        requestChildren(containerID, *workspace);
        return;
    }
    m_state.fallbackParents.insert(containerID);
    lock.unlock();
    preload();
    askChildIDs(containerID, *workspace);
}

void TimelineCrawl::handleTimelineChildIDs(const QString& address,
                                           const std::optional<QStringList>& childIDs, bool isError)
{
    const QString containerID = cueIdOfAddress(address);
    if (containerID.isEmpty())
        return;
    const auto workspace = workspaceId();
    if (!workspace)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.fallbackParents.contains(containerID))
            return;
        m_state.fallbackParents.remove(containerID);
        m_state.pendingParents.remove(containerID);
        // An error leaves the container without children.
        const QStringList children =
            (childIDs && !isError) ? addressableCueIds(*childIDs) : QStringList();
        m_state.childIDs.insert(containerID, children);
        for (const QString& child : children) {
            if (!insertNew(m_state.pendingCues, child))
                continue;
            if (!m_state.facts.contains(child)) {
                MicPlotCue placeholder;
                placeholder.id = child;
                m_state.facts.insert(child, placeholder);
            }
            m_state.cueQueue.append(child);
        }
    }
    sendQueuedCueQueries(*workspace);
    publishProgress();
}

// One cue's values

void TimelineCrawl::sendQueuedCueQueries(const QString& workspaceId)
{
    QStringList batch;
    {
        std::lock_guard lock(m_mutex);
        while (m_state.cuesInFlight.size() < cueQueriesInFlight && !m_state.cueQueue.isEmpty()) {
            const QString id = m_state.cueQueue.takeFirst();
            // Answered while it waited in the queue (after its wait had ended).
            if (!m_state.pendingCues.contains(id) || !insertNew(m_state.cuesInFlight, id))
                continue;
            batch.append(id);
        }
    }
    if (batch.isEmpty())
        return;
    QStringList sent;
    QStringList unsent;
    for (const QString& id : batch) {
        const bool went = send(
            encodeOSCStringMessage(cueAddress(workspaceId, id, QStringLiteral("/valuesForKeys")),
                                   TimelineFields::timelineValueKeys));
        (went ? sent : unsent).append(id);
    }
    std::vector<std::pair<QString, int>> asks;
    std::uint64_t crawl = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning)
            return;
        crawl = m_state.crawl;
        for (const QString& id : sent)
            asks.emplace_back(id, ++m_state.cueAsks[id]);
        // The link was not ready: these go out with the next pump instead of waiting for an
        // answer that cannot come.
        for (auto it = unsent.crbegin(); it != unsent.crend(); ++it) {
            m_state.cuesInFlight.remove(*it);
            if (m_state.pendingCues.contains(*it) && !m_state.cueQueue.contains(*it))
                m_state.cueQueue.prepend(*it);
        }
    }
    if (!asks.empty())
        onMainAfter(replyWait,
                    [this, crawl, asks = std::move(asks)] { checkCueReplies(crawl, asks); });
}

void TimelineCrawl::checkCueReplies(std::uint64_t crawl,
                                    const std::vector<std::pair<QString, int>>& asks)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || m_state.crawl != crawl)
            return;
        // Unanswered and not asked again since: the wait is over, the query leaves its place in
        // flight and is first in line for the next pump. After the last try the watchdog takes
        // over.
        QStringList again;
        bool freed = false;
        for (const auto& [id, ask] : asks) {
            if (m_state.cueAsks.value(id) != ask || !m_state.cuesInFlight.remove(id))
                continue;
            freed = true;
            if (ask < queryTries && m_state.pendingCues.contains(id) &&
                !m_state.cueQueue.contains(id))
                again.append(id);
        }
        if (!freed)
            return;
        m_state.cueQueue = again + m_state.cueQueue;
    }
    const auto workspace = workspaceId();
    if (workspace && !workspace->isEmpty())
        sendQueuedCueQueries(*workspace);
}

void TimelineCrawl::handleTimelineCueValues(const QString& cueID, const QJsonValue& data,
                                            bool isError)
{
    const auto workspace = workspaceId();
    if (!workspace)
        return;
    bool newContainer = false;
    std::optional<QString> preload;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.pendingCues.contains(cueID))
            return;
        m_state.pendingCues.remove(cueID);
        m_state.cuesInFlight.remove(cueID);
        std::optional<MicPlotCue> cue;
        if (!isError) {
            if (const auto values = timelineSingleValueDictionary(data))
                cue = timelineCue(*values);
        }
        if (cue) {
            preload = mergeFact(*cue);
            if (isContainerCueType(cue->type))
                newContainer = isNewContainer(cueID);
        }
    }
    if (preload && m_services.preloadWaveform)
        m_services.preloadWaveform(*preload);
    if (newContainer)
        requestChildren(cueID, *workspace);
    sendQueuedCueQueries(*workspace);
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
    // Depth first in QLab's order, leaves only, each cue once at its first place. Each
    // container is walked once: a child list that names a container on the current path (or
    // one already walked) would otherwise recurse without end.
    std::vector<MicPlotCue> list;
    QSet<QString> listed;
    QSet<QString> walked;
    struct Frame {
        const QStringList* ids;
        qsizetype next = 0;
    };
    std::vector<Frame> stack{{&m_state.roots}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.ids->size()) {
            stack.pop_back();
            continue;
        }
        const QString& id = (*frame.ids)[frame.next++];
        const auto children = m_state.childIDs.constFind(id);
        if (children != m_state.childIDs.constEnd()) {
            if (insertNew(walked, id))
                stack.push_back({&children.value()});
            continue;
        }
        if (!insertNew(listed, id))
            continue;
        const auto fact = m_state.facts.constFind(id);
        // A container whose child list never arrived is left out with all below it.
        if (fact == m_state.facts.constEnd() || isContainerCueType(fact->type))
            continue;
        list.push_back(fact.value());
    }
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
    runOnMain(&m_context, [this] { applyProgress(takeProgress()); });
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
        progress.incomplete = m_state.incomplete;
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
    m_fields.timelineCues = progress.cues;
    m_fields.timelineLoading = false;
    // A list that QLab never finished answering must not pass for the whole workspace.
    m_fields.timelineMessage =
        progress.incomplete ? incompleteText : (progress.cues.empty() ? noCuesText : QString());
    fillFilePaths(progress.cues);
}

void TimelineCrawl::publishCuesThrottled(const std::vector<MicPlotCue>& cues)
{
    // Every publication redraws the timeline: interim lists go out at most every 0.45 s unless
    // the count changes or more cues have a file path.
    const Clock::TimePoint now = m_scheduler.clock().now();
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
            if (lacksFilePath(cue) && insertNew(m_state.pendingCues, cue.id))
                m_state.cueQueue.append(cue.id);
        }
        if (m_state.cueQueue.isEmpty())
            return;
        m_state.scanning = true; // reopened once, for the file paths
    }
    const auto workspace = workspaceId();
    if (workspace && !workspace->isEmpty())
        sendQueuedCueQueries(*workspace);
    // Armed also without a workspace, so the reopened crawl cannot stay open for ever.
    armWatchdog();
}

// The watchdog

void TimelineCrawl::armWatchdog()
{
    m_watchdog.schedule(watchdogDelay, [this] { watchdogFired(); });
}

void TimelineCrawl::showProgressText(std::uint64_t stamp, const QString& text)
{
    if (!takeStamp(stamp))
        return;
    m_fields.timelineLoading = true;
    m_fields.timelineMessage = text;
    armWatchdog();
}

void TimelineCrawl::watchdogFired()
{
    std::unique_lock lock(m_mutex);
    if (!m_state.scanning)
        return;
    const int attempts = m_state.attempts;

    if (m_state.roots.isEmpty()) {
        // The cue-list reply was lost: ask again on each pass, and end after the last one.
        // While the crawl runs the poll tick leaves out the running-cue polls.
        if (attempts > lastReaskingPass) {
            m_state.scanning = false;
            m_state.incomplete = true;
            lock.unlock();
            publishProgress();
            return;
        }
        ++m_state.attempts;
        const std::uint64_t stamp = ++m_state.progressStamp;
        lock.unlock();
        const auto workspace = workspaceId();
        if (!workspace || workspace->isEmpty()) {
            publishProgress();
            return;
        }
        askCueLists(*workspace);
        runOnMain(&m_context, [this, stamp] { showProgressText(stamp, readingNamesText); });
        return;
    }

    const bool pending = !m_state.pendingCues.isEmpty() || !m_state.cueQueue.isEmpty() ||
                         !m_state.pendingParents.isEmpty() || !m_state.fallbackParents.isEmpty();
    if (pending && attempts < immediateReasks) {
        ++m_state.attempts;
        reaskOutstanding(lock, readingNamesText);
        return;
    }

    // Cues that still lack a file path and are not awaited are asked again.
    int swept = 0;
    for (const MicPlotCue& cue : flatList()) {
        if (lacksFilePath(cue) && insertNew(m_state.pendingCues, cue.id)) {
            m_state.cueQueue.append(cue.id);
            ++swept;
        }
    }
    if (swept > 0 && attempts <= lastReaskingPass) {
        ++m_state.attempts;
        reaskOutstanding(lock, readingPathsText);
        return;
    }
    if (attempts > lastReaskingPass ||
        (!pending && m_state.cueQueue.isEmpty() && m_state.pendingCues.isEmpty())) {
        // Give up: the list holds what is known.
        m_state.incomplete =
            !m_state.pendingParents.isEmpty() || !m_state.fallbackParents.isEmpty();
        m_state.pendingParents.clear();
        m_state.pendingCues.clear();
        m_state.fallbackParents.clear();
        m_state.cueQueue.clear();
        m_state.cuesInFlight.clear();
        lock.unlock();
        publishProgress();
        return;
    }
    ++m_state.attempts;
    reaskOutstanding(lock, readingNamesText);
}

void TimelineCrawl::reaskOutstanding(std::unique_lock<std::mutex>& lock, const QString& text)
{
    // Everything still outstanding is asked again, containers and cues alike: a lost reply to
    // one cue's query must not keep a whole cue list from being asked again, and a cue asked
    // once and never answered would otherwise keep its blank name.
    QStringList toAsk;
    for (const QString& id : std::as_const(m_state.pendingParents)) {
        if (!m_state.fallbackParents.contains(id))
            toAsk.append(id);
    }
    QStringList fallbacks = m_state.fallbackParents.values();
    QStringList unanswered;
    for (const QString& id : std::as_const(m_state.pendingCues)) {
        if (!m_state.cueQueue.contains(id))
            unanswered.append(id);
    }
    // Sets keep no order; sorted, a re-ask goes out the same way every time.
    toAsk.sort();
    fallbacks.sort();
    unanswered.sort();
    m_state.cueQueue.append(unanswered);
    m_state.cuesInFlight.clear(); // every cue still awaited is queued again
    const std::uint64_t stamp = ++m_state.progressStamp;
    lock.unlock();
    const auto workspace = workspaceId();
    if (!workspace || workspace->isEmpty()) {
        publishProgress();
        return;
    }
    for (const QString& id : toAsk)
        requestChildren(id, *workspace);
    for (const QString& id : fallbacks)
        askChildIDs(id, *workspace);
    sendQueuedCueQueries(*workspace);
    runOnMain(&m_context, [this, stamp, text] { showProgressText(stamp, text); });
}

} // namespace vantrel
