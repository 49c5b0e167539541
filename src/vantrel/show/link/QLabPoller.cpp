/*
 * Turns each poll tick into a batch of OSC queries, choosing how much to ask from three things:
 * whether cues are playing, whether QLab has named its workspace, and how many earlier queries are
 * still unanswered. Nothing here waits for an answer. Queries go out through the model, and later
 * ticks read the reply cache, the tracker and the playing cues for what has arrived since. Between
 * ticks, askNewCues() asks about newly playing cues through the same question plan. Order matters
 * within a tick: traffic is noted before the kind of tick is chosen, and the playhead is polled
 * before its counter is read.
 */
#include "show/link/QLabPoller.h"

#include "show/OSCManager.h"
#include "show/playing/ContainerCues.h"
#include "show/playing/PlayingCueTracker.h"
#include "show/replies/CueSlotWrites.h"
#include "show/replies/ReplyAddress.h"

#include "shared/ThreadCheck.h"

#include <chrono>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Longer than one 100 ms polling interval, so a single late answer is tolerated. With polls at 0
// and 100 ms and the last answer at 20 ms, the tick at 100 ms keeps the cue, because no poll is
// newer than the answer; the tick at 200 ms finds a newer poll and an age of 180 ms, and clears
// it.
constexpr auto staleActiveCueAfter = 150ms;
constexpr auto namelessConnectionAfter = 250ms;

// The active cue's properties, asked one by one while no running cue is listed.
const QStringList activeCueProperties{
    "/cue/active/name",           "/cue/active/fileTarget",
    "/cue/active/actionElapsed",  "/cue/active/duration",
    "/cue/active/isRunning",      "/cue/active/isPaused",
    "/cue/active/isPanicking",    "/cue/active/continueMode",
    "/cue/active/infiniteLoop",   "/cue/active/percentActionElapsed",
    "/cue/active/cueTargetNumber"};

// Everything a full tick asks before QLab has named its workspace (the playhead's id twice).
const QStringList bareFullTick{"/cue/active/name",
                               "/cue/playhead/uniqueID",
                               "/cue/active/fileTarget",
                               "/cue/playhead/fileTarget",
                               "/cue/playhead/armed",
                               "/cue/active/actionElapsed",
                               "/cue/active/duration",
                               "/cue/active/isRunning",
                               "/cue/active/isPaused",
                               "/cue/active/isPanicking",
                               "/cue/active/continueMode",
                               "/cue/active/infiniteLoop",
                               "/cue/active/percentActionElapsed",
                               "/cue/active/cueTargetNumber",
                               "/cue/playhead/cueTargetNumber",
                               "/cue/playhead/duration",
                               "/cue/playhead/type",
                               "/cue/playhead/continueMode",
                               "/cue/playhead/uniqueID"};

// Each entry keeps its leading slash because sendByNumber appends it straight after the cue
// number.
const QStringList startAndEnd{"/startTime", "/endTime"};

// Returns no trailing slash, so what is appended must start with one: id "A1" gives
// "/workspace/A1", then "/cue/active/name".
QString workspacePrefix(const QString& workspaceId)
{
    return QLatin1String("/workspace/") + workspaceId;
}

} // namespace

QLabPoller::QLabPoller(OSCManager& model, PlayingCueTracker& tracker,
                       const ContainerCues& containers)
    : m_model(model)
    , m_tracker(tracker)
    , m_containers(containers)
{
}

void QLabPoller::tick()
{
    VANTREL_ASSERT_MAIN_THREAD();
    const Clock::TimePoint now = m_model.clock().now();
    // Runs before m_lastActiveCuePollTime is moved to now. The check must compare the last answer
    // with an earlier tick's poll; set first, the time would count a query that has not been sent
    // yet.
    clearStaleActiveCue(now);

    // Read once and passed down, so every address of this tick is built from the same workspace
    // even if a reply changes the cache meanwhile.
    const auto workspaceId = m_model.readCache([](const CueDataCache& c) { return c.workspaceId; });
    bool full = true;
    if (m_tracker.orderCount() != 0) {
        // Restarting the count means that once the last cue stops, two light ticks come before the
        // next full one.
        m_idlePollCadence = 0;
    } else {
        ++m_idlePollCadence;
        // Idle ticks count 1, 2, 3: the first two are light and the third is full, which at 0.1 s
        // a tick is one full tick every 0.3 s.
        full = m_idlePollCadence % 3 == 0;
    }
    m_lastActiveCuePollTime = now;

    // The totals must be noted before room() is asked, here and in askAboutRunningCues, or the
    // limit would be judged on the previous tick's traffic.
    m_backlog.note(m_model.link().traffic());
    const bool answersOwed = m_backlog.room(1) == 0;
    // An idle light tick stays light whether or not answers are owed. A full tick with answers
    // owed ends the active cycle only if the workspace is known; without one it becomes a plain
    // light tick.
    if (full && answersOwed && workspaceId)
        answerOwedTick(*workspaceId);
    else if (!full || answersOwed)
        lightTick(workspaceId);
    else if (workspaceId)
        fullTick(*workspaceId);
    else
        fullTickWithoutWorkspace();
}

void QLabPoller::clearStaleActiveCue(Clock::TimePoint now)
{
    // The decision is made on one snapshot, so the response time and the name flag belong
    // together; the clearing then goes through updateDataCache on the live cache.
    const CueDataCache s = m_model.dataCache();
    if (!s.lastActiveCueResponseTime) {
        // Connected for a while and QLab has never named an active cue.
        if (s.connectionStartTime && now - *s.connectionStartTime > namelessConnectionAfter &&
            !s.activeCueNameReceived)
            m_model.updateDataCache([](CueDataCache& c) { c.activeCueName.reset(); });
    } else if (m_lastActiveCuePollTime && *m_lastActiveCuePollTime > *s.lastActiveCueResponseTime &&
               now - *s.lastActiveCueResponseTime > staleActiveCueAfter &&
               s.activeCueNameReceived) {
        // Asked since the last answer and no answer for a while: the cue stopped answering.
        m_model.updateDataCache(resetStaleActiveCue);
    }
}

void QLabPoller::answerOwedTick(const QString& workspaceId)
{
    // What keeps the running cues right: the active cue's id and the running cues, and the end
    // of the active cycle (a stopped cue leaves the list only when cycles end).
    m_tracker.finishActiveCycle();
    lightTick(workspaceId);
}

// Sends two queries and leaves the active cycle open. A caller that needs the cycle ended, as
// answerOwedTick does, must end it before calling.
void QLabPoller::lightTick(const std::optional<QString>& workspaceId)
{
    if (workspaceId) {
        const QString prefix = workspacePrefix(*workspaceId);
        m_model.send(prefix + QLatin1String("/cue/active/uniqueID"));
        m_model.send(prefix + QLatin1String("/runningOrPausedCues/uniqueIDs"));
    } else {
        m_model.send(QStringLiteral("/cue/active/uniqueID"));
        m_model.send(QStringLiteral("/cue/active/name"));
    }
}

// "/cue/<number>" + each property, for a present number that may go into an address.
void QLabPoller::sendByNumber(const std::optional<QString>& number, const QStringList& properties,
                              const QString& prefix)
{
    // The number becomes part of an OSC address, so one that is not a safe address part is skipped
    // with all its properties, as is a missing one.
    if (!number || !isSafeAddressPart(*number))
        return;
    for (const QString& property : properties)
        m_model.send(prefix + QLatin1String("/cue/") + *number + property);
}

void QLabPoller::fullTickWithoutWorkspace()
{
    for (const QString& address : bareFullTick)
        m_model.send(address);
    // Both numbers come from the cache as it stands now, not from the queries just sent, so these
    // by-number questions are skipped until a number is known.
    sendByNumber(m_model.readCache([](const CueDataCache& c) { return c.activeCueTargetNumber; }),
                 startAndEnd);
    sendByNumber(m_model.readCache([](const CueDataCache& c) { return c.playheadCueTargetNumber; }),
                 {"/actionElapsed", "/startTime", "/endTime"});
}

void QLabPoller::fullTick(const QString& workspaceId)
{
    const QString prefix = workspacePrefix(workspaceId);
    pollRunningCueDetails(workspaceId);
    pollPlayhead(workspaceId);
    // Read after pollPlayhead, which may advance the counter through playheadNeedsRefresh. Counter
    // values 1, 6 and 11 make the times due, the same values that make the next cue's properties
    // due there.
    const bool timesDue = m_playheadStaticTick % 5 == 1;

    if (m_tracker.orderCount() == 0) {
        // Nothing listed as playing: the active cue's own properties (while cues play, their
        // details take this place).
        for (const QString& property : activeCueProperties)
            m_model.send(prefix + property);
        if (timesDue)
            sendByNumber(
                m_model.readCache([](const CueDataCache& c) { return c.activeCueTargetNumber; }),
                startAndEnd);
    }
    // Read after pollPlayhead because a change of next cue clears playhead fields in the cache; an
    // earlier copy could still describe the previous cue.
    const auto playheadNumber =
        m_model.readCache([](const CueDataCache& c) { return c.playheadCueTargetNumber; });
    sendByNumber(playheadNumber, {"/actionElapsed"}, prefix);
    if (timesDue)
        sendByNumber(playheadNumber, startAndEnd); // by number, without the workspace
}

void QLabPoller::pollRunningCueDetails(const QString& workspaceId)
{
    // Also while a crawl runs: its questions are bounded and go over TCP where QLab offers
    // it, so the playing cues need not wait for it.
    m_tracker.finishActiveCycle();
    const QString prefix = workspacePrefix(workspaceId);
    m_model.send(prefix + QLatin1String("/cue/active/uniqueID"));
    m_model.send(prefix + QLatin1String("/runningOrPausedCues/uniqueIDs"));

    // A panic fades the playing cues out while QLab still lists them as running, so their own
    // details never tell it: the active cue's flag does.
    if (m_tracker.orderCount() != 0)
        m_model.send(prefix + QLatin1String("/cue/active/isPanicking"));
    askAboutRunningCues(workspaceId, false);
    m_model.sendPreloadRequests();
}

void QLabPoller::askNewCues()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Until the workspace is known there is no address to ask running cues under, so nothing is
    // sent.
    if (const auto workspaceId =
            m_model.readCache([](const CueDataCache& c) { return c.workspaceId; }))
        askAboutRunningCues(*workspaceId, true);
}

void QLabPoller::askAboutRunningCues(const QString& workspaceId, bool newCuesOnly)
{
    const PlayingCueTracker::PollView view = m_tracker.pollView();
    // A cue list or group is never shown, so nothing is asked about it; an id from the network
    // that could name other cues in an address is never asked about either.
    const auto askable = [this](const QStringList& ids) {
        // Containers and unsafe ids are removed before planning, so they take no share of the
        // question budget.
        QStringList kept = m_containers.withoutContainers(ids);
        kept.removeIf([](const QString& id) { return !isSafeAddressPart(id); });
        return kept;
    };
    const QStringList shown = askable(view.shown);
    const QStringList others = askable(view.others);
    const Clock::TimePoint now = m_model.clock().now();
    // Only the tick's own round is cut to the backlog's room; questions for new cues are planned
    // without that argument.
    const auto questions = newCuesOnly
                               ? m_runningCuePlan.forNewCues(shown, others, view.answers, now)
                               : m_runningCuePlan.next(shown, others, view.answers, now,
                                                       m_backlog.room(RunningCuePollPlan::budget));
    // Taken after the questions are planned, so these answer times can affect the backlog's room
    // from the next round on, not this one.
    if (const auto times = m_runningCuePlan.takeAnswerTimes())
        m_backlog.noteAnswerTimes(times->fastest, times->slowest);
    const QString cues = workspacePrefix(workspaceId) + QLatin1String("/cue_id/");
    for (const RunningCuePollPlan::Question& question : questions)
        m_model.send(cues + question.cueID + QLatin1Char('/') + question.property);
}

void QLabPoller::sendCueQueries(const QString& prefix, const QString& cueID, bool withProperties)
{
    if (!isSafeAddressPart(cueID))
        return;
    const QString cue = prefix + QLatin1String("/cue_id/") + cueID + QLatin1Char('/');
    // One query when only the name is wanted, nine with the properties. The name is not among
    // playheadPropertyKeys, so it has to be asked here.
    m_model.send(cue + QLatin1String("name"));
    if (withProperties) {
        for (const QString& key : playheadPropertyKeys)
            m_model.send(cue + key);
    }
}

void QLabPoller::pollPlayhead(const QString& workspaceId)
{
    const QString prefix = workspacePrefix(workspaceId);
    const FollowNext target = followNextTarget();
    const CueDataCache s = m_model.dataCache();

    switch (target.kind) {
    case FollowNext::Kind::none: {
        // Leaving follow-next mode drops the predicted cue, so it is not taken for QLab's own
        // playhead while the answer is pending.
        if (s.followNextActive) {
            m_model.updateDataCache([](CueDataCache& c) {
                c.followNextActive = false;
                c.followNextCueID.reset();
                clearPlayheadFields(c);
                c.playheadCueID.reset();
            });
        }
        // Read again instead of taken from s, which was copied before the block above may have
        // cleared the id.
        const auto id = m_model.readCache([](const CueDataCache& c) { return c.playheadCueID; });
        // Called even without an id, so that the absence is remembered: when a reply then brings
        // an id, it differs from the remembered value and its properties are asked on that poll.
        const bool changed = playheadNeedsRefresh(id);
        m_model.send(prefix + QLatin1String("/cue/playhead/uniqueID"));
        m_model.send(prefix + QLatin1String("/playheadID"));
        m_model.sendString(prefix + QLatin1String("/cue/playhead/valuesForKeys"),
                           playheadValueKeys);
        if (id && !id->isEmpty())
            sendCueQueries(prefix, *id, changed);
        break;
    }
    case FollowNext::Kind::endOfList:
        // The last auto-following cue plays: there is no next cue, and nothing to ask.
        if (s.followNextActive && !s.followNextCueID && !s.playheadCueID)
            break;
        m_model.updateDataCache([](CueDataCache& c) {
            c.followNextActive = true;
            c.followNextCueID.reset();
            clearPlayheadFields(c);
            c.playheadCueID.reset();
        });
        break;
    case FollowNext::Kind::next: {
        const QString& next = target.cueID;
        // Ids are compared without regard to case, so the same cue spelled differently does not
        // clear the playhead fields again.
        const bool following = s.followNextActive && s.followNextCueID &&
                               s.followNextCueID->compare(next, Qt::CaseInsensitive) == 0;
        if (!following) {
            m_model.updateDataCache([&next](CueDataCache& c) {
                c.followNextActive = true;
                c.followNextCueID = next;
                clearPlayheadFields(c);
                c.playheadCueID = next;
            });
        }
        if (isSafeAddressPart(next))
            m_model.sendString(prefix + QLatin1String("/cue_id/") + next +
                                   QLatin1String("/valuesForKeys"),
                               playheadValueKeys);
        // On a switch the left side decides and playheadNeedsRefresh is not called, so neither its
        // counter nor its remembered id moves. Going from A to B, the first poll asks B's
        // properties here, and the second asks them again because A is still remembered.
        const bool changed = !following || playheadNeedsRefresh(next);
        sendCueQueries(prefix, next, changed);
        break;
    }
    }
}

bool QLabPoller::playheadNeedsRefresh(const std::optional<QString>& cueID)
{
    // Every call counts, and a change of cue does not restart the count: a new cue at count 4 is
    // refreshed at once and again at 6.
    const bool due = ++m_playheadStaticTick % 5 == 1;
    if (cueID != m_lastPlayheadStaticNumber || due) {
        m_lastPlayheadStaticNumber = cueID;
        return true;
    }
    return false;
}

QLabPoller::FollowNext QLabPoller::followNextTarget() const
{
    const std::vector<PlayingCue>& playing = m_model.playingCues.get();
    // Only the first playing cue is considered, and only with continueMode 2, auto-follow;
    // otherwise the default result leaves QLab's playhead in charge.
    if (playing.empty() || playing.front().continueMode != 2)
        return {};
    const QString first = playing.front().id.toLower();
    const std::vector<MicPlotCue>& cues = m_model.micPlotCues.get();
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (cues[i].id.toLower() != first)
            continue;
        // With three cues in the plot, a match at index 0 gives the id at index 1, while a match
        // at index 2 has nothing after it and ends the list.
        if (i + 1 >= cues.size())
            return {FollowNext::Kind::endOfList, {}};
        return {FollowNext::Kind::next, cues[i + 1].id};
    }
    // A playing cue that is not in the mic plot gives no prediction, so the next cue falls back to
    // QLab's playhead.
    return {};
}

} // namespace vantrel
