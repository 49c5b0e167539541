/*
 * Asks QLab for its cue lists and walks down them by question and answer, to publish a flat list,
 * in show order, of the cues that hold no others. begin asks for the list ids; each reply goes
 * through takeAnswer, which stores the value in m_state and queues the questions that follow from
 * it. When no question is open, endWhenAnswered collects the cues and publish posts them to the
 * main thread. resendUnanswered repeats lost questions and timedOut ends a crawl that has gone
 * quiet. m_mutex guards m_state and is released before anything is sent; the generation number
 * marks work left over from a replaced crawl.
 */
#include "show/mics/MicPlotCrawl.h"

#include "show/crawls/TimelineReplyValues.h"
#include "show/link/WorkspaceAddressing.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"

#include "shared/OSCMessage.h"
#include "shared/QLabCueLists.h"
#include "shared/ReplyCoercion.h"
#include "shared/ThreadCheck.h"

namespace vantrel {
namespace {

const QString childrenPart = QStringLiteral("children");

} // namespace

// A key is a cue id, a slash and a property: "42/name" becomes /cue_id/42/name in the workspace,
// and "42/children" asks for the shallow ids of the children. The list of cue lists has a key of
// its own.
std::optional<QString> micPlotRequestAddress(const QString& key, const QString& workspaceId)
{
    if (key == MicPlotCrawl::cueListIDsKey)
        return workspaceAddress(workspaceId, QStringLiteral("/cueLists/uniqueIDs/shallow"));
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    // Covers a key with no slash (-1), one with no cue id before it (0) and one with nothing after
    // it.
    if (slash <= 0 || slash == key.size() - 1)
        return std::nullopt;
    const QString cueID = key.left(slash);
    const QString rest = key.mid(slash + 1);
    const QString cue = QLatin1String("/cue_id/") + cueID;
    if (rest == childrenPart)
        return workspaceAddress(workspaceId, cue + QLatin1String("/children/uniqueIDs/shallow"));
    return workspaceAddress(workspaceId, cue + QLatin1Char('/') + rest);
}

// The way back from a reply's address to the key of its question. Both directions must agree,
// because takeAnswer drops an answer whose key is not being waited for.
std::optional<QString> micPlotRequestKey(const QString& address)
{
    if (address.contains(QLatin1String("cueLists/uniqueIDs")))
        return MicPlotCrawl::cueListIDsKey;
    const QString cueID = cueIdOfAddress(address);
    if (cueID.isEmpty())
        return std::nullopt;
    // The address of a children question goes on after "/children", so it is found by content,
    // while the properties below are found at the end of the address.
    if (address.contains(QLatin1String("/children/")))
        return cueID + QLatin1String("/children");
    for (const char* property : {"/name", "/number", "/type", "/duration"}) {
        if (address.endsWith(QLatin1String(property)))
            return cueID + QLatin1String(property);
    }
    return std::nullopt;
}

MicPlotCrawl::MicPlotCrawl(MicPlotFields& fields, MicPlotStore& store, Scheduler& scheduler,
                           Services services)
    : m_main(scheduler)
    , m_fields(fields)
    , m_store(store)
    , m_services(std::move(services))
    , m_resendTimer(scheduler)
    , m_reruns(m_services.link)
{
}

MicPlotCrawl::~MicPlotCrawl() = default;

bool MicPlotCrawl::isScanning() const
{
    // The mutex is not recursive, so this must not be called by code that already holds it.
    std::lock_guard lock(m_mutex);
    return m_state.scanning;
}

// Starting

void MicPlotCrawl::loadMicPlot(const QString& workspaceId)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_store.load(workspaceId))
        start();
}

void MicPlotCrawl::start()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Told here and not in begin: a rerun that m_reruns asks for goes straight to begin and does
    // not count as a fresh start, unless the workspace has changed and loadMicPlot leads back
    // here.
    m_reruns.started();
    begin();
}

void MicPlotCrawl::roadOpened()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_reruns.roadOpened(isScanning()))
        begin();
}

// Also the entry for reruns. It replaces a crawl that is still running: the state is reset and the
// old run's late tasks no longer match the generation.
void MicPlotCrawl::begin()
{
    const auto workspace = workspaceId();
    if (!workspace || workspace->isEmpty()) {
        m_fields.micPlotLoading = false;
        m_fields.micPlotMessage = crawlNotConnectedText;
        return;
    }
    if (m_store.workspaceID() != *workspace) {
        loadMicPlot(*workspace); // comes back here with the workspace's plot in place
        return;
    }
    const std::uint64_t roadLosses = m_services.link.currentRoadLosses();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Carried over the reset of the state below. If run 4 is replaced, the new one is 5, and a
        // time-out or publication still pending from run 4 finds the mismatch and does nothing.
        generation = m_state.generation + 1;
        m_state = State();
        m_state.generation = generation;
        m_state.scanning = true;
        m_state.workspaceId = *workspace;
        m_state.roadLosses = roadLosses;
        m_state.news = CrawlNews(m_main.now());
    }
    m_fields.micPlotLoading = true;
    m_fields.micPlotMessage = scanningText;
    m_resendTimer.start(
        resendCheckInterval, [this] { resendUnanswered(); },
        RepeatingTimer::FirstRun::AfterInterval);
    enqueue({cueListIDsKey}, *workspace);
    // Never cancelled: the generation tells a stale time-out from the current one.
    m_main.after(toDuration(watchdogDelay), [this, generation] { timedOut(generation); });
}

// Requests

void MicPlotCrawl::enqueue(const QStringList& keys, const QString& workspaceId)
{
    {
        // The lock ends with this block because sendRequests takes the mutex itself.
        std::lock_guard lock(m_mutex);
        if (!m_state.scanning)
            return;
        for (const QString& key : keys)
            m_state.requests.enqueue(key);
    }
    sendRequests(workspaceId);
}

// Takes the keys that are due under the lock, sends them without it, then notes under the lock how
// each went. Must be called with m_mutex free.
void MicPlotCrawl::sendRequests(const QString& workspaceId)
{
    for (;;) {
        QStringList batch;
        {
            std::lock_guard lock(m_mutex);
            if (!m_state.scanning)
                return;
            batch = m_state.requests.take(m_main.now());
        }
        QStringList unsent;
        std::vector<std::pair<QString, std::uint64_t>> streamed;
        bool again = false;
        for (const QString& key : batch) {
            if (const auto address = micPlotRequestAddress(key, workspaceId)) {
                const auto road = m_services.link.trySend(encodeOSCMessage(*address));
                if (!road)
                    unsent.append(key);
                else if (*road != CrawlLink::datagramRoad)
                    streamed.emplace_back(key, *road);
                continue;
            }
            // A key that names no question is finished at once.
            std::unique_lock lock(m_mutex);
            // Held by a unique_lock because endWhenAnswered releases it when it ends the crawl.
            m_state.requests.land(key);
            if (!m_state.scanning)
                continue;
            if (endWhenAnswered(lock))
                return;
            // A key finished here gets no reply that would set off the next sending through
            // finishKey, so the loop takes another batch itself.
            again = true;
        }
        if (!streamed.empty()) {
            // Asked on a stream connection: asked again at once should it end.
            std::lock_guard lock(m_mutex);
            for (const auto& [key, road] : streamed)
                m_state.requests.setRoad(key, road);
        }
        if (!unsent.isEmpty()) {
            // The link is not ready: they wait for the next resend check (and the watchdog).
            std::lock_guard lock(m_mutex);
            // Keys of the same batch that did go out stay in flight; only the unsent ones return
            // to the queue.
            m_state.requests.putBack(unsent);
            return;
        }
        if (!again)
            return;
    }
}

// Marks the question as answered, then either ends the crawl or sends what is still waiting.
void MicPlotCrawl::finishKey(const QString& key, const QString& workspaceId)
{
    {
        std::unique_lock lock(m_mutex);
        m_state.requests.land(key);
        if (!m_state.scanning || endWhenAnswered(lock))
            return;
    }
    sendRequests(workspaceId);
}

// Called with the lock held. On true the crawl has ended and the lock is released, so the caller
// must leave m_state alone; on false the lock is still held.
bool MicPlotCrawl::endWhenAnswered(std::unique_lock<std::mutex>& lock)
{
    if (!m_state.requests.isIdle())
        return false;
    std::vector<MicPlotCue> cues = collect();
    m_state.scanning = false;
    // The generation, message and run details are copied while the lock is held, since a new crawl
    // may reset m_state as soon as it is released.
    const std::uint64_t generation = m_state.generation;
    QString message = endMessage(cues.empty());
    const auto incomplete = incompleteRun();
    lock.unlock();
    publish(generation, std::move(cues), std::move(message), incomplete);
    return true;
}

// Reads m_state, so the caller holds the lock. Nothing is returned for a crawl that got all it
// needed; otherwise the result holds what m_reruns needs to decide on another run.
std::optional<CrawlReruns::Run> MicPlotCrawl::incompleteRun() const
{
    if (m_state.unanswered.isEmpty() && !m_state.unfinished)
        return std::nullopt;
    return CrawlReruns::Run{m_state.roadLosses, m_state.requests.gaveUpADatagram(),
                            m_state.endedWaitingOnStream};
}

// The most specific text wins: named unanswered lists, then a crawl cut short, then an empty show.
// A complete crawl with cues gives an empty string, which clears the message on publication.
QString MicPlotCrawl::endMessage(bool empty) const
{
    if (!m_state.unanswered.isEmpty())
        return m_state.unanswered.text(incompleteText);
    if (m_state.unfinished)
        return unfinishedText;
    return empty ? noCuesText : QString();
}

void MicPlotCrawl::resendUnanswered()
{
    QString workspace;
    bool ended = false;
    const CrawlLink::LiveStream liveStream = m_services.link.currentLiveStream();
    {
        std::unique_lock lock(m_mutex);
        if (m_state.scanning) {
            workspace = m_state.workspaceId;
            m_state.news.streamHeard(liveStream.heardAt,
                                     m_state.requests.hasInFlightOn(liveStream.connection));
            // What went on a stream connection that ended is asked again now, on the next road.
            m_state.requests.recallLost(liveStream.connection);
            // Keys that expire returns are not asked again; giveUp records what their loss means
            // for the result.
            for (const QString& key : m_state.requests.expire(m_main.now(), liveStream.connection,
                                                              liveStream.heardAt))
                giveUp(key);
            // Giving up the last open question leaves no reply to end the crawl, so the end is
            // checked here too.
            ended = endWhenAnswered(lock);
        }
    }
    // Empty only when no crawl was running, because begin refuses an empty workspace id.
    if (workspace.isEmpty()) {
        m_resendTimer.stop(); // the crawl has ended
        return;
    }
    if (!ended)
        sendRequests(workspace);
}

// Called with the lock held. A lost name, number or type is not noted here; the cue simply keeps
// what is known of it.
void MicPlotCrawl::giveUp(const QString& key)
{
    if (key == cueListIDsKey) {
        m_state.unanswered.cueLists = true;
        return;
    }
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString cueID = key.left(slash);
    const QString property = key.mid(slash + 1);
    ScanCue& cue = scanCue(cueID);
    if (property == childrenPart) {
        // Left without children: a container is not listed, nor anything in it.
        const qsizetype position = m_state.rootIDs.indexOf(cueID);
        // Root lists are labelled by their place counted from 1. A container that is not a root
        // list is not found, and -1 + 1 hands on 0.
        m_state.unanswered.containers.append(
            containerLabel(int(position + 1), cue.name, cue.number));
    } else if (property == QLatin1String("duration")) {
        cue.duration = 0.0; // known from now on, as after an error
    }
}

// Replies

MicPlotCrawl::ScanCue& MicPlotCrawl::scanCue(const QString& id)
{
    // Creates the entry on first mention, so replies about a cue may come in any order. A later
    // call may insert and so move entries; do not hold the returned reference across one.
    auto it = m_state.scanCues.find(id);
    if (it == m_state.scanCues.end()) {
        ScanCue cue;
        cue.id = id;
        it = m_state.scanCues.insert(id, cue);
    }
    return it.value();
}

// The common path of all replies. `read` runs with the lock held, so it may change m_state but
// must not lock or send; it returns the keys to ask next. An answer to a question already finished
// is ignored, so a repeated reply does no harm to the result.
void MicPlotCrawl::takeAnswer(const QString& key, const std::function<QStringList()>& read)
{
    const auto workspace = workspaceId();
    if (!workspace)
        return;
    QStringList newKeys;
    {
        std::lock_guard lock(m_mutex);
        // Also an answer that came after its wait ended, while the key waits to be asked again.
        if (!m_state.scanning || !m_state.requests.isWaitingFor(key))
            return;
        m_state.news.answered(m_main.now());
        newKeys = read();
    }
    // The new questions are queued before the answered one is finished. The other way round, the
    // queue could look idle in between and the crawl would end with only part of the tree read.
    if (!newKeys.isEmpty())
        enqueue(newKeys, *workspace);
    finishKey(key, *workspace);
}

void MicPlotCrawl::handleMicPlotCueListIDsReply(const std::optional<QStringList>& listIDs)
{
    takeAnswer(cueListIDsKey, [this, &listIDs] {
        QStringList newKeys;
        // Without a usable list no question follows, so finishing this key ends the crawl with no
        // cues and the text for an empty show.
        if (listIDs) {
            m_state.rootIDs = addressableCueIds(*listIDs);
            for (const QString& id : std::as_const(m_state.rootIDs)) {
                ScanCue& cue = scanCue(id);
                // Filled in without asking; for a root list only the children are requested here.
                if (!cue.type)
                    cue.type = QStringLiteral("Cue List");
                newKeys.append(id + QLatin1String("/children"));
            }
        }
        return newKeys;
    });
}

void MicPlotCrawl::handleMicPlotChildrenReply(const QString& address,
                                              const std::optional<QStringList>& childIDs)
{
    const auto key = micPlotRequestKey(address);
    if (!key)
        return;
    const QString parentID = cueIdOfAddress(address);
    if (parentID.isEmpty())
        return;
    takeAnswer(*key, [this, &parentID, &childIDs] {
        QStringList newKeys;
        ScanCue& parent = scanCue(parentID);
        if (childIDs) {
            const QStringList children = addressableCueIds(*childIDs);
            // Stored before the loop, because scanCue may insert entries for the children and
            // `parent` should not be used after that.
            parent.childIDs = children;
            for (const QString& childID : children) {
                const ScanCue& child = scanCue(childID);
                const bool container = isContainerCueType(child.type);
                // The type comes first because the next question depends on it. A new child 7
                // leads to 7/type, 7/name and 7/number; once its type is in,
                // handleMicPlotValueReply asks for 7/children if it is a container and for
                // 7/duration if not.
                if (!child.type)
                    newKeys.append(childID + QLatin1String("/type"));
                else if (!container && !child.duration)
                    newKeys.append(childID + QLatin1String("/duration"));
                if (child.name.isEmpty())
                    newKeys.append(childID + QLatin1String("/name"));
                if (!child.number)
                    newKeys.append(childID + QLatin1String("/number"));
                // Children that are already known are not asked for again, so a container met
                // under two parents is read once.
                if (container && !child.childIDs)
                    newKeys.append(childID + QLatin1String("/children"));
            }
        }
        return newKeys;
    });
}

void MicPlotCrawl::handleMicPlotValueReply(const QString& cueID, const QString& address,
                                           const QJsonValue& data, bool isError)
{
    const auto key = micPlotRequestKey(address);
    if (!key)
        return;
    takeAnswer(*key, [this, &cueID, &key, &data, isError] {
        QStringList newKeys;
        ScanCue& cue = scanCue(cueID);
        // Taken from the key, not the address, so it is one of the names micPlotRequestKey
        // produces.
        const QString property = key->mid(key->lastIndexOf(QLatin1Char('/')) + 1);
        if (!isError) {
            if (property == QLatin1String("name")) {
                if (data.isString())
                    cue.name = data.toString();
            } else if (property == QLatin1String("number")) {
                cue.number = coerceString(data);
            } else if (property == QLatin1String("type")) {
                if (data.isString() && !data.toString().isEmpty())
                    cue.type = data.toString();
            } else if (property == QLatin1String("duration")) {
                // Known from now on, also when QLab gives none: 0 stands for "no length".
                const auto duration = coerceDouble(data);
                // A length of 12.5 is kept, while -1 or an unreadable value becomes 0. The filled
                // optional keeps the question from being asked again.
                cue.duration = (duration && *duration > 0) ? *duration : 0.0;
            }
        } else if (key->endsWith(QLatin1String("/duration"))) {
            // An error about the duration settles it as 0; an error about another property leaves
            // that field as it was.
            cue.duration = 0.0;
        }
        // Looked at after the reply has been stored, so a type that has just arrived decides at
        // once between children and duration.
        const bool container = isContainerCueType(cue.type);
        if (container && !cue.childIDs)
            newKeys.append(cueID + QLatin1String("/children"));
        else if (cue.type && !container && !cue.duration)
            newKeys.append(cueID + QLatin1String("/duration"));
        return newKeys;
    });
}

// The end

std::vector<MicPlotCue> MicPlotCrawl::collect() const
{
    // In list order, the cues that hold no others, each once at its first place.
    std::vector<MicPlotCue> cues;
    // Reads m_state, so the caller holds the lock. The callback returns the ids to descend into,
    // or null where the walk goes no deeper.
    walkCueTree(m_state.rootIDs, [this, &cues](const QString& id) -> const QStringList* {
        const auto entry = m_state.scanCues.constFind(id);
        if (entry == m_state.scanCues.constEnd())
            return nullptr;
        const ScanCue& cue = entry.value();
        // If the type never arrived, known children decide: a cue with at least one is treated as
        // a container, any other is listed.
        const bool holdsCues =
            cue.type ? isContainerCueType(cue.type) : (cue.childIDs && !cue.childIDs->isEmpty());
        // A container whose children never came is neither listed nor entered.
        if (holdsCues)
            return cue.childIDs ? &*cue.childIDs : nullptr;
        MicPlotCue listed;
        listed.id = cue.id;
        listed.name = cue.name;
        listed.number = cue.number;
        listed.type = cue.type;
        listed.duration = cue.duration;
        cues.push_back(std::move(listed));
        return nullptr;
    });
    return cues;
}

void MicPlotCrawl::publish(std::uint64_t generation, std::vector<MicPlotCue> cues, QString message,
                           std::optional<CrawlReruns::Run> incomplete)
{
    // Posted because the crawl may end on whatever thread delivered the last reply, while the
    // fields, the timer and the reruns belong to the main thread.
    m_main.post(
        [this, generation, cues = std::move(cues), message = std::move(message), incomplete] {
            {
                // A crawl that a newer one replaced shows nothing any more.
                std::lock_guard lock(m_mutex);
                // Checked when the task runs, not when it is posted: begin may have started
                // another crawl in between.
                if (generation != m_state.generation)
                    return;
            }
            m_resendTimer.stop();
            // Decided before the fields are written, so a run that is to be repeated does not
            // replace the published list with its partial one.
            if (incomplete && m_reruns.runAgainNow(*incomplete))
                return begin(); // left incomplete for a reason that passes
            m_fields.micPlotCues = cues;
            m_fields.micPlotLoading = false;
            m_fields.micPlotMessage = message;
            // Called after the fields are set, so the receiver finds the new list already
            // published.
            if (m_services.cuesPublished)
                m_services.cuesPublished(cues);
        });
}

void MicPlotCrawl::timedOut(std::uint64_t generation)
{
    std::vector<MicPlotCue> cues;
    QString message;
    std::optional<CrawlReruns::Run> incomplete;
    const CrawlLink::LiveStream stream = m_services.link.currentLiveStream();
    {
        std::lock_guard lock(m_mutex);
        // Either the crawl ended by itself or this time-out belongs to one that was replaced.
        if (!m_state.scanning || m_state.generation != generation)
            return;
        // Answers still coming (a big show on a slow link): the crawl goes on, and is looked at
        // again when its last news is as old as the wait.
        const bool waitsOnStream = m_state.requests.hasInFlightOn(stream.connection);
        m_state.news.streamHeard(stream.heardAt, waitsOnStream);
        const Scheduler::Duration quiet = m_main.now() - m_state.news.heardAt();
        // Waits only for the rest of the delay: if the last news is 10 seconds old, the next look
        // comes 10 seconds short of a full delay from now, when that news would be exactly as old
        // as the delay.
        if (quiet < toDuration(watchdogDelay)) {
            m_main.after(toDuration(watchdogDelay) - quiet,
                         [this, generation] { timedOut(generation); });
            return;
        }
        cues = collect();
        // From here on replies and resend checks leave this crawl alone, so the values gathered
        // below cannot change once the lock is released.
        m_state.scanning = false;
        // Lists whose cues were still asked for are named; any other open question only makes
        // the list incomplete.
        m_state.unanswered.cueLists |= m_state.requests.isWaitingFor(cueListIDsKey);
        for (const QString& id : std::as_const(m_state.rootIDs)) {
            if (m_state.requests.isWaitingFor(id + QLatin1String("/children")))
                giveUp(id + QLatin1String("/children"));
        }
        // giveUp above only names the lists and does not finish their keys, so they count as open
        // here as well; endMessage still prefers the named lists.
        m_state.unfinished = !m_state.requests.isIdle();
        m_state.endedWaitingOnStream = waitsOnStream;
        message = endMessage(cues.empty());
        incomplete = incompleteRun();
        // Must come last: the idle check, the message and the run details above are all drawn from
        // the state before the queue is emptied.
        m_state.requests.clear();
    }
    publish(generation, std::move(cues), std::move(message), incomplete);
}

} // namespace vantrel
