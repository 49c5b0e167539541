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

} // namespace

TimelineCrawl::TimelineCrawl(TimelineFields& fields, Scheduler& scheduler, Services services)
    : m_main(scheduler)
    , m_fields(fields)
    , m_services(std::move(services))
    , m_watchdog(scheduler)
{
}

TimelineCrawl::~TimelineCrawl() = default;

// Starting

void TimelineCrawl::start()
{
    VANTREL_ASSERT_MAIN_THREAD();
    const auto workspace = workspaceId();
    const bool connected = workspace && !workspace->isEmpty();
    if (connected) {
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
    }
    m_fields.timelineLoading = connected;
    m_fields.timelineMessage = connected ? readingNamesText : crawlNotConnectedText;
    m_fields.timelineCues = {};
    if (!connected)
        return;
    askCueLists(*workspace);
    m_main.post([this] { armWatchdog(); });
}

bool TimelineCrawl::isTimelineScanning() const
{
    std::lock_guard lock(m_mutex);
    return m_state.scanning;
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
    m_main.after(replyWait, [this, crawl, ask] { checkCueListsReply(crawl, ask); });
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
    m_main.after(replyWait,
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
    m_main.after(childValuesWait,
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
    m_main.after(childIDsWait, [this, containerID] { checkFallbackReply(containerID); });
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
    const QString& workspace = reply->workspaceId;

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
                m_state.cueQueries.drop(cue->id);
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
                requestChildren(id, workspace);
            publishProgress();
            return;
        }
        // No item had a unique id: as good as an empty reply.
    } else if (isError) {
        // QLab refused the query: the plain id query at once, without the retries.
        lock.unlock();
        sendChildIDsQuery(containerID, workspace);
        return;
    }

    const int tries = m_state.batchRetries.value(containerID) + 1;
    m_state.batchRetries.insert(containerID, tries);
    if (tries < childValuesTries) {
        lock.unlock();
        preload();
        requestChildren(containerID, workspace);
        return;
    }
    m_state.fallbackParents.insert(containerID);
    lock.unlock();
    preload();
    askChildIDs(containerID, workspace);
}

void TimelineCrawl::handleTimelineChildIDs(const QString& address,
                                           const std::optional<QStringList>& childIDs, bool isError)
{
    const auto reply = containerReply(address);
    if (!reply)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning || !m_state.fallbackParents.contains(reply->containerID))
            return;
        m_state.fallbackParents.remove(reply->containerID);
        m_state.pendingParents.remove(reply->containerID);
        // An error leaves the container without children.
        const QStringList children =
            (childIDs && !isError) ? addressableCueIds(*childIDs) : QStringList();
        m_state.childIDs.insert(reply->containerID, children);
        for (const QString& child : children) {
            if (!insertNew(m_state.pendingCues, child))
                continue;
            if (!m_state.facts.contains(child)) {
                MicPlotCue placeholder;
                placeholder.id = child;
                m_state.facts.insert(child, placeholder);
            }
            m_state.cueQueries.enqueue(child);
        }
    }
    sendQueuedCueQueries(reply->workspaceId);
    publishProgress();
}

// One cue's values

void TimelineCrawl::sendQueuedCueQueries(const QString& workspaceId)
{
    QStringList batch;
    {
        std::lock_guard lock(m_mutex);
        // A cue answered while it waited in the queue (after its wait had ended) is not asked.
        batch = m_state.cueQueries.take(m_main.now(), [this](const QString& id) {
            return m_state.pendingCues.contains(id);
        });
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
            asks.emplace_back(id, m_state.cueQueries.countAsk(id));
        // The link was not ready: these go out with the next pump instead of waiting for an
        // answer that cannot come.
        m_state.cueQueries.putBack(unsent);
    }
    if (!asks.empty())
        m_main.after(replyWait,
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
            if (m_state.cueQueries.asks(id) != ask || !m_state.cueQueries.land(id))
                continue;
            freed = true;
            if (ask < queryTries && m_state.pendingCues.contains(id))
                again.append(id);
        }
        if (!freed)
            return;
        m_state.cueQueries.enqueueFirst(again);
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
        m_state.cueQueries.land(cueID);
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
            if (lacksFilePath(cue) && insertNew(m_state.pendingCues, cue.id))
                m_state.cueQueries.enqueue(cue.id);
        }
        if (!m_state.cueQueries.hasQueued())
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
        askAgain(lock, readingNamesText,
                 [this](const QString& workspace) { askCueLists(workspace); });
        return;
    }

    const bool pending = !m_state.pendingCues.isEmpty() || m_state.cueQueries.hasQueued() ||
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
            m_state.cueQueries.enqueue(cue.id);
            ++swept;
        }
    }
    if (swept > 0 && attempts <= lastReaskingPass) {
        ++m_state.attempts;
        reaskOutstanding(lock, readingPathsText);
        return;
    }
    if (attempts > lastReaskingPass ||
        (!pending && !m_state.cueQueries.hasQueued() && m_state.pendingCues.isEmpty())) {
        // Give up: the list holds what is known.
        m_state.incomplete =
            !m_state.pendingParents.isEmpty() || !m_state.fallbackParents.isEmpty();
        m_state.pendingParents.clear();
        m_state.pendingCues.clear();
        m_state.fallbackParents.clear();
        m_state.cueQueries.clear();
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
        if (!m_state.cueQueries.isQueued(id))
            unanswered.append(id);
    }
    // Sets keep no order; sorted, a re-ask goes out the same way every time.
    toAsk.sort();
    fallbacks.sort();
    unanswered.sort();
    m_state.cueQueries.landAll(); // every cue still awaited is queued again
    for (const QString& id : std::as_const(unanswered))
        m_state.cueQueries.enqueue(id);
    askAgain(lock, text, [&](const QString& workspace) {
        for (const QString& id : std::as_const(toAsk))
            requestChildren(id, workspace);
        for (const QString& id : std::as_const(fallbacks))
            askChildIDs(id, workspace);
        sendQueuedCueQueries(workspace);
    });
}

void TimelineCrawl::askAgain(std::unique_lock<std::mutex>& lock, const QString& text,
                             const std::function<void(const QString& workspaceId)>& ask)
{
    const std::uint64_t stamp = ++m_state.progressStamp;
    lock.unlock();
    const auto workspace = workspaceId();
    if (!workspace || workspace->isEmpty()) {
        publishProgress();
        return;
    }
    ask(*workspace);
    m_main.post([this, stamp, text] { showProgressText(stamp, text); });
}

} // namespace vantrel
