/*
 * Walks a workspace's cue tree by question and answer, and hands a media cue's file to the
 * waveform preloader once its path, start and end times are known. start() and askAgain() return
 * the cue-lists address to their caller, while the other questions wait in a queue that
 * takeRequests() drains. List ids lead to children questions, child ids to type questions, and a
 * type to more children or to the media details. One mutex guards the walk's state, and replies
 * count only while m_workspaceId is set.
 */
#include "show/crawls/PreloadCrawl.h"

#include "show/replies/ReplyAddress.h"

#include "shared/ReplyCoercion.h"
#include "waveform/WaveformPreloader.h"

namespace vantrel {
namespace {

bool isContainerType(const QString& type)
{
    return type == QLatin1String("Group") || type == QLatin1String("Cue List") ||
           type == QLatin1String("Cart") || type == QLatin1String("Playlist");
}

bool isMediaType(const QString& type)
{
    return type == QLatin1String("Audio") || type == QLatin1String("Mic") ||
           type == QLatin1String("Video");
}

} // namespace

PreloadCrawl::PreloadCrawl(WaveformPreloader& preloader)
    : m_preloader(preloader)
{
}

std::optional<QString> PreloadCrawl::start(const QString& workspaceId)
{
    std::lock_guard lock(m_mutex);
    // The id stays set after the walk has finished, so the same workspace is walked again only
    // after reset() or a start for another one.
    if (m_workspaceId == workspaceId)
        return std::nullopt; // running or done
    m_workspaceId = workspaceId;
    m_answered = false;
    m_cues.clear();
    m_queue.clear();
    m_queued.clear();
    return QLatin1String("/workspace/") + workspaceId +
           QLatin1String("/cueLists/uniqueIDs/shallow");
}

void PreloadCrawl::reset()
{
    std::lock_guard lock(m_mutex);
    m_workspaceId.reset();
    m_answered = false;
    m_cues.clear();
    m_queue.clear();
    m_queued.clear();
}

std::optional<QString> PreloadCrawl::askAgain()
{
    std::lock_guard lock(m_mutex);
    if (!m_workspaceId)
        return std::nullopt;
    for (auto it = m_cues.cbegin(); it != m_cues.cend(); ++it) {
        const PreloadCueState& s = it.value();
        if (!s.type) {
            enqueue(cueAddress(it.key(), QLatin1String("/type")));
        } else if (s.expanded) {
            // No record is kept of whether a container's children reply came, so the question is
            // repeated for each expanded cue. Ids already known are skipped by handleChildIDs().
            enqueue(cueAddress(it.key(), QLatin1String("/children/uniqueIDs/shallow")));
        } else if (s.requestedDetails && !s.loaded) {
            // Only missing details are repeated: with the path and start time known, just
            // "/endTime" is queued.
            if (!s.filePath)
                enqueue(cueAddress(it.key(), QLatin1String("/fileTarget")));
            if (!s.startTime)
                enqueue(cueAddress(it.key(), QLatin1String("/startTime")));
            if (!s.endTime)
                enqueue(cueAddress(it.key(), QLatin1String("/endTime")));
        }
    }
    return QLatin1String("/workspace/") + *m_workspaceId +
           QLatin1String("/cueLists/uniqueIDs/shallow");
}

QStringList PreloadCrawl::takeRequests(int count)
{
    std::lock_guard lock(m_mutex);
    QStringList taken;
    while (taken.size() < count && !m_queue.empty()) {
        taken << m_queue.front();
        // Must come before the pop, which destroys the string it reads. Once taken, an address may
        // be queued again, which lets askAgain() repeat it.
        m_queued.remove(m_queue.front());
        m_queue.pop_front();
    }
    return taken;
}

// The caller holds m_mutex and has checked that m_workspaceId is set, as it is dereferenced here
// without a test.
QString PreloadCrawl::cueAddress(const QString& cueID, QLatin1String request) const
{
    return QLatin1String("/workspace/") + *m_workspaceId + QLatin1String("/cue_id/") + cueID +
           request;
}

void PreloadCrawl::enqueue(const QString& address)
{
    if (m_queued.contains(address))
        return;
    m_queue.push_back(address);
    m_queued.insert(address);
}

void PreloadCrawl::handleCueListIDs(const QStringList& listIDs)
{
    std::lock_guard lock(m_mutex);
    if (!m_workspaceId)
        return;
    m_answered = true;
    for (const QString& id : listIDs) {
        if (isSafeAddressPart(id))
            enqueue(cueAddress(id, QLatin1String("/children/uniqueIDs/shallow")));
    }
}

void PreloadCrawl::handleChildIDs(const QStringList& childIDs)
{
    std::lock_guard lock(m_mutex);
    if (!m_workspaceId)
        return;
    for (const QString& id : childIDs) {
        // Each cue is asked for its type once per walk.
        if (m_cues.contains(id) || m_cues.size() >= maxCues || !isSafeAddressPart(id))
            continue;
        // Stored before the type is known, so a cue listed under two parents is asked once and
        // handleProperty() accepts its replies.
        m_cues.insert(id, PreloadCueState());
        enqueue(cueAddress(id, QLatin1String("/type")));
    }
}

void PreloadCrawl::handleProperty(const QString& cueID, const QString& address,
                                  const QJsonValue& data)
{
    const QString key = lastAddressComponent(address);
    // Carries the path out of the locked block, so that the preloader is called without m_mutex
    // held.
    std::optional<QString> load;
    {
        std::lock_guard lock(m_mutex);
        if (!m_workspaceId)
            return;
        const auto entry = m_cues.find(cueID);
        if (entry == m_cues.end())
            return; // only cues the walk met
        // The flags tested below are those of this copy, so each step happens once per cue.
        PreloadCueState s = *entry;
        if (key == QLatin1String("type")) {
            if (data.isString() && !data.toString().isEmpty())
                s.type = data.toString();
        } else if (key == QLatin1String("fileTarget")) {
            if (data.isString())
                s.filePath = data.toString();
        } else if (key == QLatin1String("startTime")) {
            s.startTime = coerceDouble(data);
        } else if (key == QLatin1String("endTime")) {
            s.endTime = coerceDouble(data);
        } else {
            return;
        }
        *entry = s;

        if (s.type && isContainerType(*s.type) && !s.expanded) {
            entry->expanded = true;
            enqueue(cueAddress(cueID, QLatin1String("/children/uniqueIDs/shallow")));
        } else if (s.type && isMediaType(*s.type) && !s.requestedDetails) {
            entry->requestedDetails = true;
            enqueue(cueAddress(cueID, QLatin1String("/fileTarget")));
            enqueue(cueAddress(cueID, QLatin1String("/startTime")));
            enqueue(cueAddress(cueID, QLatin1String("/endTime")));
        }
        // The details may arrive in any order, so this is tested after each accepted reply, and
        // the last one missing triggers the load. An empty path does not load. The flag set on the
        // stored entry keeps a repeated reply from loading the file again.
        if (!s.loaded && s.filePath && !s.filePath->isEmpty() && s.startTime && s.endTime) {
            entry->loaded = true;
            load = s.filePath;
        }
    }
    if (load)
        m_preloader.preloadWaveforms({*load});
}

// True once a cue-lists reply has come for the current walk, even an empty one; it does not mean
// that the walk is complete.
bool PreloadCrawl::hasAnswered() const
{
    std::lock_guard lock(m_mutex);
    return m_answered;
}

std::optional<QString> PreloadCrawl::workspaceId() const
{
    std::lock_guard lock(m_mutex);
    return m_workspaceId;
}

QStringList PreloadCrawl::queuedRequests() const
{
    std::lock_guard lock(m_mutex);
    return QStringList(m_queue.begin(), m_queue.end());
}

qsizetype PreloadCrawl::queuedRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.size());
}

// Returns a copy, so the caller can read it after the lock is released while replies go on
// changing the entry.
std::optional<PreloadCueState> PreloadCrawl::cue(const QString& cueID) const
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_cues.constFind(cueID);
    if (entry == m_cues.cend())
        return std::nullopt;
    return *entry;
}

} // namespace vantrel
