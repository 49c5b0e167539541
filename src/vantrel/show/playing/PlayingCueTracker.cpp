/*
 * Tracks which cues are playing and what QLab has answered about them. Ids come from two sources,
 * the running-cue records and the active-cue replies; a change in either goes through
 * syncPlayingCueSet, which brings the order and the store into line. Property replies then fill
 * the entries, and the run reports decide whether a tracked cue is also shown. The shared state
 * sits in m_book under m_mutex, and private helpers that touch it expect the caller to hold the
 * lock. announce calls its hooks after the lock is released, and readers get copies.
 */
#include "show/playing/PlayingCueTracker.h"

#include "show/replies/ReplyAddress.h"
#include "show/replies/ReplyValues.h"

#include "shared/ReplyCoercion.h"

namespace vantrel {
namespace {

// An id seen only as the active cue leaves at this many cycles in a row without active-cue
// replies.
constexpr int activeCycleLimit = 5;

// The pre-wait counts while the cue runs and its action has not begun.
bool isCountingPreWait(const PlayingCue& cue)
{
    // The limits match PlayingCue::isInPreWait, but the start stamp is left out:
    // updatePreWaitStamps uses this test to decide whether to set that stamp.
    return cue.isRunning && !cue.isPaused && cue.preWait && *cue.preWait > 0.05 &&
           cue.lastElapsedOSC < 0.08;
}

// Applies one property reply to an entry; a value the property cannot take changes nothing.
void applyProperty(PlayingCue& cue, const QString& property, const QJsonValue& data,
                   Clock::TimePoint now, const std::function<void(const QString&)>& preload)
{
    const auto text = [&]() -> std::optional<QString> {
        return data.isString() ? std::optional(data.toString()) : std::nullopt;
    };
    // Empty text does not erase a type or path that is already known.
    const auto nonEmptyText = [&]() -> std::optional<QString> {
        auto t = text();
        return t && !t->isEmpty() ? t : std::nullopt;
    };
    const std::optional<double> number = coerceDouble(data); // never NaN or infinite

    if (property == QLatin1String("name")) {
        if (auto t = text())
            cue.name = *t;
    } else if (property == QLatin1String("number")) {
        cue.number = coerceString(data);
    } else if (property == QLatin1String("type")) {
        if (auto t = nonEmptyText())
            cue.type = *t;
    } else if (property == QLatin1String("fileTarget")) {
        if (auto t = nonEmptyText()) {
            cue.filePath = *t;
            // This runs while applyPlayingCueProperty holds the lock, so the hook should return
            // quickly and must not wait for a thread that needs the tracker.
            if (preload)
                preload(*t);
        }
    } else if (property == QLatin1String("actionElapsed")) {
        if (number) {
            // The three values change together: displayCopy predicts from the received time and
            // its arrival, and falls back on elapsed.
            cue.elapsed = *number;
            cue.lastElapsedOSC = *number;
            cue.lastElapsedUpdate = now;
            // From 0.08 seconds on the action has begun, the same limit at which the pre-wait
            // stops counting.
            if (*number >= 0.08)
                cue.preWaitStartedAt.reset();
        }
    } else if (property == QLatin1String("preWait")) {
        if (number && *number >= 0)
            cue.preWait = *number;
    } else if (property == QLatin1String("duration")) {
        if (number && *number >= 0)
            cue.duration = *number;
    } else if (property == QLatin1String("percentActionElapsed")) {
        if (number)
            cue.percentElapsed = *number;
    } else if (property == QLatin1String("isPaused")) {
        if (auto b = parseBool(data))
            cue.isPaused = *b;
    } else if (property == QLatin1String("isRunning")) {
        if (auto b = parseBool(data))
            cue.isRunning = *b;
    } else if (property == QLatin1String("continueMode")) {
        if (number)
            if (auto mode = integerPart(*number))
                cue.continueMode = *mode;
    } else if (property == QLatin1String("infiniteLoop")) {
        if (auto b = parseBool(data))
            cue.infiniteLoop = *b;
    } else if (property == QLatin1String("startTime")) {
        // A negative start or end clears the value, whereas a negative duration or pre-wait is
        // ignored and the old one stays.
        if (number)
            cue.startTime = *number >= 0 ? number : std::nullopt;
    } else if (property == QLatin1String("endTime")) {
        if (number)
            cue.endTime = *number >= 0 ? number : std::nullopt;
    }
}

} // namespace

PlayingCueTracker::RunReports::State PlayingCueTracker::RunReports::state() const
{
    if (running == true || paused == true)
        return State::playing;
    // "isRunning" is false for a paused cue too: only an "isPaused" answer given since the cue
    // last ran tells a stopped cue from one whose pause has not been heard of yet.
    if (running == false && paused == false && pausedSinceRunning)
        return State::idle;
    // After "isRunning" true and then false the state is unknown, even if an older "isPaused" was
    // false; a fresh "isPaused" false makes it idle. isShown settles the unknown case by where the
    // id was found.
    return State::unknown;
}

PlayingCueTracker::PlayingCueTracker(const Clock& clock, Hooks hooks)
    : m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

void PlayingCueTracker::noteActiveCueID(const QString& cueID)
{
    std::lock_guard lock(m_mutex);
    // Ids are only collected here, without repeats and in order of arrival; they take effect in
    // finishActiveCycle.
    if (!m_book.pendingActiveCueIDs.contains(cueID))
        m_book.pendingActiveCueIDs.append(cueID);
}

void PlayingCueTracker::finishActiveCycle()
{
    Synced synced;
    {
        std::lock_guard lock(m_mutex);
        // Taking the list and emptying it in one step under the lock lets the next cycle start
        // from nothing.
        const QStringList taken = std::exchange(m_book.pendingActiveCueIDs, {});
        bool startedAfresh = false;
        if (!taken.isEmpty()) {
            // Named the active cue anew: a cue not shown has started.
            QSet<QString> named(taken.begin(), taken.end());
            named.subtract(QSet<QString>(m_book.activeIDs.begin(), m_book.activeIDs.end()));
            // Must come before activeIDs is replaced: both the difference above and the isShown
            // test inside need the previous cycle's ids.
            startedAfresh = startAfresh(named);
            m_book.emptyActiveCycles = 0;
            m_book.activeIDs = taken;
        } else {
            // Saturates: past the limit the count only has to stay past it.
            m_book.emptyActiveCycles = std::min(m_book.emptyActiveCycles + 1, activeCycleLimit);
            // Four empty cycles in a row keep the active ids; the fifth clears them, and the sync
            // below drops those not in the running list.
            if (m_book.emptyActiveCycles >= activeCycleLimit)
                m_book.activeIDs.clear();
        }
        // A short gap in the replies changes no ids, so neither the sync nor the hooks run.
        if (taken.isEmpty() && m_book.emptyActiveCycles < activeCycleLimit)
            return;
        synced = syncPlayingCueSet();
        synced.entered = synced.entered || startedAfresh;
    }
    // Called after the locked block has closed, so a hook can ask the tracker for its state
    // without blocking on itself.
    announce(synced);
}

void PlayingCueTracker::applyRunningCueRecords(const std::vector<RunningCueRecord>& records)
{
    const auto present = [](const std::optional<QString>& text) {
        return text && !text->isEmpty();
    };
    Synced synced;
    {
        std::lock_guard lock(m_mutex);
        // The records replace the former list as a whole: a cue missing from them leaves at the
        // sync unless it is still an active id.
        m_book.runningIDs.clear();
        // An id in both sets reveals the full form. With G and A at the top and A and B inside, A
        // overlaps, so only B is content-only. With G alone at the top there is no overlap, and no
        // cue is marked content-only.
        QSet<QString> topLevel;
        QSet<QString> inside;
        for (const RunningCueRecord& record : records) {
            // An id listed both at the top and inside a container is added twice here;
            // currentPlayingCueIDs drops the repeat.
            m_book.runningIDs.append(record.id);
            (record.nested ? inside : topLevel).insert(record.id);
        }
        // Newly at the top level: a cue not shown (a running list's idle child) has started.
        const bool startedAfresh = startAfresh(topLevel - m_book.topLevelIDs);
        m_book.topLevelIDs = topLevel;
        // In QLab's full form every running cue is at the top level and a container carries
        // all its children, so a cue found only inside one says nothing of its own.
        m_book.contentOnlyIDs =
            topLevel.intersects(inside) ? inside.subtract(topLevel) : QSet<QString>();
        synced = syncPlayingCueSet();
        synced.entered = synced.entered || startedAfresh;

        // Follows the sync, which creates the entries of cues that have just come in. Missing or
        // empty texts leave what earlier replies filled in.
        for (const RunningCueRecord& record : records) {
            const auto entry = m_book.store.find(record.id);
            if (entry == m_book.store.end())
                continue;
            if (present(record.name))
                entry->name = *record.name;
            if (present(record.number))
                entry->number = record.number;
            if (present(record.type))
                entry->type = record.type;
        }
    }
    announce(synced);
}

void PlayingCueTracker::applyPlayingCueProperty(const QString& cueID, const QString& address,
                                                const QJsonValue& data)
{
    const QString property = lastAddressComponent(address);
    // Read before locking, so time spent waiting for the lock does not make the reply look newer
    // than it is.
    const Clock::TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    const auto entry = m_book.store.find(cueID);
    // A late reply about a cue that has left is dropped; going on would create reports and answers
    // for an id no longer tracked.
    if (entry == m_book.store.end())
        return;
    applyProperty(*entry, property, data, now, m_hooks.preloadWaveform);
    // Noted even when applyProperty could not use the value, because what counts is that QLab
    // answered.
    noteAnswer(cueID, property, now);

    const bool running = property == QLatin1String("isRunning");
    if (!running && property != QLatin1String("isPaused"))
        return;
    const auto answer = parseBool(data);
    if (!answer)
        return;
    RunReports& reports = m_book.reports[cueID];
    if (running) {
        reports.running = *answer;
        // An "isPaused" answer from before this run says nothing about how the run ends, so it no
        // longer counts towards idle.
        if (*answer)
            reports.pausedSinceRunning = false;
    } else {
        reports.paused = *answer;
        reports.pausedSinceRunning = true;
    }
}

void PlayingCueTracker::notePropertyRefused(const QString& cueID, const QString& address)
{
    const Clock::TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    // A refusal is noted like an answer, which keeps it apart from a lost reply. Cues no longer
    // tracked are left out so that no answers pile up for them.
    if (m_book.store.contains(cueID))
        noteAnswer(cueID, lastAddressComponent(address), now);
}

// Only the questions the poll asks are noted: a reply can name any property.
void PlayingCueTracker::noteAnswer(const QString& cueID, const QString& property,
                                   Clock::TimePoint now)
{
    // The caller holds the lock and has found the cue in the store; the first noted reply creates
    // its answers.
    if (const auto index = CueQuestions::indexOf(property))
        m_book.answers[cueID].note(*index, now);
}

QStringList PlayingCueTracker::currentPlayingCueIDs() const
{
    QStringList ids;
    QSet<QString> taken;
    // Running ids come first: running A, B and active B, C give A, B, C.
    for (const QStringList* list : {&m_book.runningIDs, &m_book.activeIDs}) {
        for (const QString& id : *list) {
            if (id.isEmpty() || taken.contains(id))
                continue;
            taken.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

// The set is brought to the ids current under the same hold of the lock that reads them: two
// syncs from the two threads could otherwise apply an older set last, dropping a cue that had
// just entered together with the replies already asked about it.
PlayingCueTracker::Synced PlayingCueTracker::syncPlayingCueSet()
{
    const QStringList ids = currentPlayingCueIDs();
    Synced synced{.anyPlaying = !ids.isEmpty()};
    const QSet<QString> given(ids.begin(), ids.end());
    QStringList kept;
    QSet<QString> keptSet;
    // Cues that stay keep their places and new ones go to the end, so the list does not jump when
    // QLab reorders its reply. Order A, B, C with current ids C, A, D becomes A, C, D.
    for (const QString& id : std::as_const(m_book.order)) {
        if (given.contains(id) && !keptSet.contains(id)) {
            kept.append(id);
            keptSet.insert(id);
        }
    }
    for (const QString& id : ids) {
        if (keptSet.contains(id))
            continue;
        kept.append(id);
        keptSet.insert(id);
        if (!m_book.store.contains(id)) {
            // Until replies arrive the entry holds just its id and the defaults, among them
            // isRunning set to true.
            PlayingCue cue;
            cue.id = id;
            m_book.store.insert(id, cue);
            synced.entered = true;
        }
    }
    // Walks the old order to find the cues that left, so it has to run before the order is
    // replaced. Their reports and answers go too; a cue that returns later starts without stale
    // ones.
    for (const QString& id : std::as_const(m_book.order)) {
        if (!given.contains(id)) {
            m_book.store.remove(id);
            m_book.reports.remove(id);
            m_book.answers.remove(id);
        }
    }
    m_book.order = kept;
    return synced;
}

void PlayingCueTracker::announce(Synced synced)
{
    // The ready mark comes before the other hooks, so the list already counts as read when they
    // run.
    if (synced.anyPlaying) {
        markRunningCueListReady();
        if (m_hooks.playingCuesSeen)
            m_hooks.playingCuesSeen();
    }
    // True for a cue new to the store and also for a hidden one that started afresh.
    if (synced.entered && m_hooks.cuesEntered)
        m_hooks.cuesEntered();
}

void PlayingCueTracker::markRunningCueListReady()
{
    // The exchange returns the former value, so of two threads arriving together just one calls
    // the hook.
    if (m_listReady.exchange(true))
        return;
    if (m_hooks.listBecameReady)
        m_hooks.listBecameReady();
}

void PlayingCueTracker::updatePreWaitStamps(Clock::TimePoint now)
{
    for (const QString& id : std::as_const(m_book.order)) {
        const auto entry = m_book.store.find(id);
        if (entry == m_book.store.end())
            continue;
        // The stamp is set when the count is first seen and then kept. A pause removes it, so the
        // count gets a new stamp when the cue runs on.
        if (!isCountingPreWait(*entry))
            entry->preWaitStartedAt.reset();
        else if (!entry->preWaitStartedAt)
            entry->preWaitStartedAt = now;
    }
}

PlayingCueTracker::Snapshot PlayingCueTracker::snapshot(Clock::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    // Done before copying, so that isInPreWait on the copied cues sees current stamps.
    updatePreWaitStamps(now);
    QStringList shown;
    for (const QString& id : std::as_const(m_book.order)) {
        if (isShown(id))
            shown.append(id);
    }
    // The store goes out whole, hidden cues included; the id list tells which of them to show.
    return {shown, m_book.store};
}

bool PlayingCueTracker::isShown(const QString& id) const
{
    // An id without reports is judged by a default RunReports, and the lookup adds no entry.
    switch (m_book.reports.value(id).state()) {
    case RunReports::State::playing:
        return true;
    case RunReports::State::idle:
        return false;
    case RunReports::State::unknown:
        break;
    }
    // Without a clear report a cue is shown, unless it was found just inside a container and is
    // not an active cue either.
    return !m_book.contentOnlyIDs.contains(id) || m_book.activeIDs.contains(id);
}

bool PlayingCueTracker::startAfresh(const QSet<QString>& cameUp)
{
    bool any = false;
    for (const QString& id : cameUp) {
        // An id not in the store is left to the sync, which enters it as new, and a cue already
        // shown keeps its reports.
        if (!m_book.store.contains(id) || isShown(id))
            continue;
        // Dropping the old reports ends the idle verdict that kept the cue hidden, and dropping
        // the answers makes its questions count as unanswered again.
        m_book.reports.remove(id);
        m_book.answers.remove(id);
        any = true;
    }
    return any;
}

PlayingCueTracker::PollView PlayingCueTracker::pollView() const
{
    PollView view;
    std::lock_guard lock(m_mutex);
    // Each tracked id lands in one of the two lists, in tracking order. The answers are copied
    // under the same lock, so they match the lists.
    for (const QString& id : std::as_const(m_book.order))
        (isShown(id) ? view.shown : view.others).append(id);
    view.answers = m_book.answers;
    return view;
}

QStringList PlayingCueTracker::order() const
{
    std::lock_guard lock(m_mutex);
    return m_book.order;
}

qsizetype PlayingCueTracker::orderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_book.order.size();
}

void PlayingCueTracker::clear()
{
    std::lock_guard lock(m_mutex);
    // Replacing the whole book drops ids, reports, answers and the count of empty cycles together,
    // so no part can refer to a cue the others have forgotten. No hook is called.
    m_book = Bookkeeping();
}

} // namespace vantrel
