/*
 * Plays cues as a discrete-event simulation with no thread or timer of its own. A started cue gets
 * a run in m_runs, and the due times of its events are worked out afresh from the run's base and
 * offset, not queued. advanceTo handles due events one at a time, earliest first; handling one may
 * start, end or stop other runs, whose events the next pass finds. Commands catch up to the given
 * time, change runs or playheads, then advance again. Ending a run can end its group, and so on
 * upwards, so references to runs may dangle after such a call.
 */
#include "Playback.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vantrel::qlabsim {
namespace {

// A chain of zero-length cues is handled within one call; this only stops a runaway.
constexpr int maxEventsPerCall = 1000000;

} // namespace

// The workspace is held by reference and must outlive this object. m_playheads runs parallel to
// cueLists(), so one index serves both; an empty list starts with no playhead.
Playback::Playback(const Workspace& workspace)
    : m_ws(workspace)
{
    for (int list : m_ws.cueLists())
        m_playheads.push_back(m_ws.cue(list).children.empty() ? std::nullopt
                                                              : std::optional<int>(0));
}

Playback::Nanos Playback::toNanos(double seconds)
{
    // Rounding, not truncating, keeps sums of decimal seconds on the expected tick: 0.1 + 0.2
    // gives exactly 300000000 ns.
    return Nanos(std::llround(seconds * 1e9));
}

double Playback::toSeconds(Nanos n)
{
    return static_cast<double>(n.count()) / 1e9;
}

void Playback::advanceTo(TimePoint now)
{
    if (now < m_now)
        now = m_now; // time never runs backwards for the model
    // A Start cue without pre-wait that targets itself would restart forever at the same moment;
    // the cap breaks that off. Events left over stay due for the next call.
    for (int i = 0; i < maxEventsPerCall && handleNextEvent(now); ++i) {
    }
    m_now = now;
}

template <typename Op> void Playback::command(TimePoint now, Op op)
{
    // Events due exactly at this time are handled before the command, so a cue that ends at the
    // moment of a pause has already ended.
    advanceTo(now);
    // The command gets m_now and not `now`, which may lie in the past.
    op(m_now);
    advanceTo(m_now); // what the command set off at once (zero pre-waits, memo cues)
}

// Finds the earliest event due by `now` and handles it at its own time.
bool Playback::handleNextEvent(TimePoint now)
{
    bool found = false;
    // Ordered by time, then start order, then the order of EventKind. The kind matters within one
    // run: with no post-wait, ActionStart must come before Continue at the same time. Reordering
    // the enum changes how such ties fall.
    std::tuple<TimePoint, std::uint64_t, int> best{};
    int bestCue = -1;
    EventKind bestKind{};
    auto consider = [&](TimePoint t, const Run& run, int cue, EventKind kind) {
        if (t > now)
            return;
        const auto key = std::make_tuple(t, run.order, static_cast<int>(kind));
        if (!found || key < best) {
            found = true;
            best = key;
            bestCue = cue;
            bestKind = kind;
        }
    };
    for (const auto& [cue, run] : m_runs) {
        const SimCue& c = m_ws.cue(cue);
        // Checked before the pause test because a panic runs on model time: a paused run still
        // goes when its fade is over.
        if (run.panicking)
            consider(run.panicEnd, run, cue, EventKind::PanicEnd);
        // The base of a paused run is stale, so whenPlayed would give wrong times until resume
        // sets a new one.
        if (run.paused)
            continue;
        const Nanos preWait = toNanos(c.preWait);
        // A run loaded past its pre-wait has this event in the past. With a pre-wait of 2 s,
        // loaded to 5 s and started at 10 s, the action starts at 10 + (2 - 5) = 7 s, so a group's
        // children start at 7 s and are 3 s in by now.
        if (!run.actionStarted)
            consider(run.whenPlayed(preWait), run, cue, EventKind::ActionStart);
        else if (!c.isContainer() && !run.actionEnded && !c.infiniteLoop)
            consider(run.whenPlayed(preWait + toNanos(c.duration)), run, cue, EventKind::ActionEnd);
        // The post-wait counts from the start of the action, not its end: pre-wait 1 s and
        // post-wait 2 s start the next cue 3 s in, even if the action is still playing.
        if (c.continueMode == ContinueMode::AutoContinue && !run.continueFired && !run.panicking &&
            continueApplies(cue))
            consider(run.whenPlayed(preWait + toNanos(c.postWait)), run, cue, EventKind::Continue);
    }
    if (!found)
        return false;

    const TimePoint t = std::get<0>(best);
    Run& run = m_runs.at(bestCue);
    switch (bestKind) {
    case EventKind::ActionStart: {
        run.actionStarted = true;
        const SimCue& c = m_ws.cue(bestCue);
        if (c.isContainer()) {
            if (c.groupMode == GroupMode::StartAllChildren) {
                for (int child : c.children)
                    startRun(child, t, Nanos(0));
            } else if (!c.children.empty()) {
                startRun(c.children.front(), t, Nanos(0));
            }
            // Also true when the children that should have started are disarmed, since startRun
            // then leaves no run behind.
            if (m_runs.count(bestCue) && !hasChildRuns(bestCue))
                endAction(bestCue, t); // nothing to play: an empty group ends at once
        } else if (c.cueTarget >= 0) {
            // The target may be a group that holds this very cue, so this run may be gone
            // afterwards and must not be touched again here.
            actOnTarget(c, t);
        }
        break;
    }
    case EventKind::ActionEnd:
        endAction(bestCue, t);
        break;
    case EventKind::Continue:
        run.continueFired = true;
        // The next cue must start before this run is removed. Otherwise the group would see no
        // child runs in between and end too early.
        continueFrom(bestCue, t);
        removeIfDone(bestCue, t);
        break;
    case EventKind::PanicEnd:
        stopRun(bestCue, t);
        break;
    }
    return true;
}

// Only records the run; its action starts in a later handleNextEvent pass, even without a
// pre-wait. Runs inside the cue are dropped too, so restarting a group clears its old children.
void Playback::startRun(int cue, TimePoint t, Nanos offset)
{
    const SimCue& c = m_ws.cue(cue);
    // Starting a cue that runs starts it again from the top.
    for (auto it = m_runs.begin(); it != m_runs.end();)
        it = m_ws.isWithin(it->first, cue) ? m_runs.erase(it) : std::next(it);
    // A loaded position serves one start. Callers therefore copy the offset out before they call.
    m_loaded.erase(cue);
    if (!c.armed) {
        // A disarmed cue does nothing, but the sequence it sits in carries on past it.
        if (c.continueMode != ContinueMode::DoNotContinue && continueApplies(cue))
            continueFrom(cue, t);
        return;
    }
    Run run;
    run.order = m_nextOrder++;
    run.base = t;
    run.offset = offset;
    run.actionStarted = false;
    m_runs[cue] = run;
}

// Cue types not named here fall through without effect.
void Playback::actOnTarget(const SimCue& cue, TimePoint t)
{
    if (cue.type == "Start") {
        startRun(cue.cueTarget, t, Nanos(0));
    } else if (cue.type == "Stop") {
        stopRun(cue.cueTarget, t);
    } else if (cue.type == "Pause") {
        for (auto& [index, run] : m_runs) {
            if (m_ws.isWithin(index, cue.cueTarget) && !run.paused) {
                // Must be read before `paused` is set, because played() returns pausedAt from then
                // on.
                run.pausedAt = run.played(t);
                run.paused = true;
            }
        }
    }
}

// Shared by cues whose duration is over and by groups whose last child has ended. The follower
// starts before removeIfDone, so that the parent group still has a child run and stays alive.
void Playback::endAction(int cue, TimePoint t)
{
    Run& run = m_runs.at(cue);
    run.actionEnded = true;
    const SimCue& c = m_ws.cue(cue);
    if (c.continueMode == ContinueMode::AutoFollow && !run.continueFired && !run.panicking &&
        continueApplies(cue)) {
        run.continueFired = true;
        continueFrom(cue, t);
    }
    removeIfDone(cue, t);
}

// A run whose action has ended stays only while its auto-continue is still to come.
void Playback::removeIfDone(int cue, TimePoint t)
{
    const auto it = m_runs.find(cue);
    if (it == m_runs.end() || !it->second.actionEnded)
        return;
    const SimCue& c = m_ws.cue(cue);
    const bool waitsToContinue = c.continueMode == ContinueMode::AutoContinue &&
                                 !it->second.continueFired && !it->second.panicking &&
                                 continueApplies(cue);
    if (waitsToContinue)
        return;
    m_runs.erase(it);
    // May climb several levels: the parent's endAction calls removeIfDone, which reports to the
    // grandparent.
    childFinished(c.parent, t, true);
}

// A group ends with its last child: normally (its own auto-follow then fires), or because its
// children were stopped.
void Playback::childFinished(int parent, TimePoint t, bool normally)
{
    if (parent < 0 || m_ws.cue(parent).isCueList())
        return;
    const auto it = m_runs.find(parent);
    // There is no parent run when a child was started on its own. An ended parent may still wait
    // for its auto-continue and must not end twice.
    if (it == m_runs.end() || !it->second.actionStarted || it->second.actionEnded ||
        hasChildRuns(parent))
        return;
    // Only the way the last child went decides. If A is stopped while B plays on and B then ends
    // normally, the group ends normally too.
    if (normally)
        endAction(parent, t);
    else
        stopRun(parent, t);
}

// Removes the cue's run and those inside it without firing their continues. The parent hears of it
// only if something was removed, so stopping an idle cue leaves its group alone.
void Playback::stopRun(int cue, TimePoint t)
{
    bool removed = false;
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (m_ws.isWithin(it->first, cue)) {
            it = m_runs.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        childFinished(m_ws.cue(cue).parent, t, false);
}

void Playback::continueFrom(int cue, TimePoint t)
{
    const int parent = m_ws.cue(cue).parent;
    if (parent < 0)
        return;
    const auto& siblings = m_ws.cue(parent).children;
    const auto position = static_cast<std::size_t>(m_ws.positionInParent(cue));
    // The last cue has no successor; a chain does not leave its group from here.
    if (position + 1 < siblings.size())
        startRun(siblings[position + 1], t, Nanos(0));
}

// Continue modes chain the cues of a cue list and of a group that starts its first child; in a
// group that starts all its children at once they have nothing to start.
bool Playback::continueApplies(int cue) const
{
    const int parent = m_ws.cue(cue).parent;
    if (parent < 0)
        return false;
    const SimCue& p = m_ws.cue(parent);
    return p.isCueList() || p.groupMode == GroupMode::StartFirstChild;
}

bool Playback::hasChildRuns(int cue) const
{
    // Looks at any depth and also counts runs that have ended but wait to auto-continue, which
    // keeps a group alive through the gap between two children.
    return std::any_of(m_runs.begin(), m_runs.end(), [&](const auto& entry) {
        return entry.first != cue && m_ws.isWithin(entry.first, cue);
    });
}

// Null for a cue that has ended and only waits out its post-wait. The pointer goes into m_runs and
// is good until that run is erased.
const Playback::Run* Playback::activeRun(int cue) const
{
    const auto it = m_runs.find(cue);
    return it == m_runs.end() || it->second.actionEnded ? nullptr : &it->second;
}

int Playback::listPosition(int cueList) const
{
    return m_ws.positionInParent(cueList);
}

// After GO the playhead skips the cues that the fired cue's continue modes will start.
std::optional<int> Playback::nextStandby(int list, int position) const
{
    const auto& cues = m_ws.cue(m_ws.cueLists()[static_cast<std::size_t>(list)]).children;
    const int count = static_cast<int>(cues.size());
    // With modes auto-continue, auto-follow, do not continue and a fourth cue, position 0 moves
    // `last` to 2 and the result is 3. Without the fourth cue there is no next standby.
    int last = position;
    while (last + 1 < count && m_ws.cue(cues[static_cast<std::size_t>(last)]).continueMode !=
                                   ContinueMode::DoNotContinue)
        ++last;
    return last + 1 < count ? std::optional<int>(last + 1) : std::nullopt;
}

void Playback::go(TimePoint now)
{
    command(now, [&](TimePoint t) {
        const auto position = m_playheads[static_cast<std::size_t>(m_currentList)];
        if (!position)
            return;
        const int list = m_ws.cueLists()[static_cast<std::size_t>(m_currentList)];
        const int cue = m_ws.cue(list).children[static_cast<std::size_t>(*position)];
        const auto loaded = m_loaded.find(cue);
        const Nanos offset = loaded == m_loaded.end() ? Nanos(0) : loaded->second;
        // The playhead jumps past the whole chain at once, although the chained cues may start
        // much later.
        m_playheads[static_cast<std::size_t>(m_currentList)] =
            nextStandby(m_currentList, *position);
        startRun(cue, t, offset);
    });
}

// Pausing is kept per run, not as a global state, so a cue started afterwards plays.
void Playback::pauseAll(TimePoint now)
{
    command(now, [&](TimePoint t) {
        for (auto& [cue, run] : m_runs) {
            if (!run.paused) {
                run.pausedAt = run.played(t);
                run.paused = true;
            }
        }
    });
}

void Playback::resumeAll(TimePoint now)
{
    command(now, [&](TimePoint t) {
        for (auto& [cue, run] : m_runs) {
            if (run.paused) {
                // Moves the run's origin past the pause. Started at 10 s, paused at 13 s and
                // resumed at 20 s, it has offset 3 s, so an event at position 5 s falls due at 22
                // s.
                run.base = t;
                run.offset = run.pausedAt;
                run.paused = false;
            }
        }
    });
}

void Playback::stopAll(TimePoint now)
{
    command(now, [&](TimePoint) {
        // Cleared directly, without childFinished, so no group ends and no auto-follow fires.
        // Playheads stay where they are.
        m_runs.clear();
        m_loaded.clear();
    });
}

void Playback::panicAll(TimePoint now, Nanos fadeTime)
{
    for (int list : m_ws.cueLists())
        panic(list, now, fadeTime);
}

void Playback::playheadNext(TimePoint now)
{
    command(now, [&](TimePoint) {
        auto& position = m_playheads[static_cast<std::size_t>(m_currentList)];
        const int count = static_cast<int>(
            m_ws.cue(m_ws.cueLists()[static_cast<std::size_t>(m_currentList)]).children.size());
        // Stops on the last cue; it takes GO to move the playhead off the end.
        if (position && *position + 1 < count)
            ++*position;
    });
}

void Playback::playheadPrevious(TimePoint now)
{
    command(now, [&](TimePoint) {
        auto& position = m_playheads[static_cast<std::size_t>(m_currentList)];
        const int count = static_cast<int>(
            m_ws.cue(m_ws.cueLists()[static_cast<std::size_t>(m_currentList)]).children.size());
        // From past the end, stepping back lands on the last cue.
        if (!position && count > 0)
            position = count - 1;
        else if (position && *position > 0)
            --*position;
    });
}

void Playback::setPlayhead(int cue, TimePoint now)
{
    command(now, [&](TimePoint) {
        const int list = m_ws.cueListOf(cue);
        // The current list must change first, as the playhead below is looked up through it.
        m_currentList = listPosition(list);
        auto& position = m_playheads[static_cast<std::size_t>(m_currentList)];
        if (cue == list)
            position = m_ws.cue(list).children.empty() ? std::nullopt : std::optional<int>(0);
        else
            position = m_ws.positionInParent(m_ws.topLevelCueOf(cue));
    });
}

void Playback::select(int cue, TimePoint now)
{
    command(now, [&](TimePoint) { m_selected = cue; });
    // Selecting a cue list makes it current whether or not the playhead follows, and leaves that
    // list's playhead in place.
    if (m_ws.cue(cue).isCueList())
        m_currentList = listPosition(cue);
    else if (m_playheadFollowsSelection)
        setPlayhead(cue, now);
}

void Playback::start(int cue, TimePoint now)
{
    command(now, [&](TimePoint t) {
        if (m_ws.cue(cue).isCueList())
            return; // a cue list is played by GO, not started
        const auto loaded = m_loaded.find(cue);
        startRun(cue, t, loaded == m_loaded.end() ? Nanos(0) : loaded->second);
    });
}

void Playback::stop(int cue, TimePoint now)
{
    command(now, [&](TimePoint t) {
        stopRun(cue, t);
        // Stopping also forgets loaded positions in the cue and inside it, even if nothing was
        // running.
        for (auto it = m_loaded.begin(); it != m_loaded.end();)
            it = m_ws.isWithin(it->first, cue) ? m_loaded.erase(it) : std::next(it);
    });
}

// A group and its children hold separate runs, each frozen at its own position. Resuming the group
// also resumes a child that had been paused by itself.
void Playback::pause(int cue, TimePoint now)
{
    command(now, [&](TimePoint t) {
        for (auto& [index, run] : m_runs) {
            if (m_ws.isWithin(index, cue) && !run.paused) {
                run.pausedAt = run.played(t);
                run.paused = true;
            }
        }
    });
}

void Playback::resume(int cue, TimePoint now)
{
    command(now, [&](TimePoint t) {
        for (auto& [index, run] : m_runs) {
            if (m_ws.isWithin(index, cue) && run.paused) {
                run.base = t;
                run.offset = run.pausedAt;
                run.paused = false;
            }
        }
    });
}

// Panicking runs play on until panicEnd but no longer continue into other cues. A second panic
// does not move the end of one under way, and a fade of zero or less stops at once. Loaded
// positions are kept, unlike with stop.
void Playback::panic(int cue, TimePoint now, Nanos fadeTime)
{
    command(now, [&](TimePoint t) {
        if (fadeTime <= Nanos(0)) {
            stopRun(cue, t);
            return;
        }
        for (auto& [index, run] : m_runs) {
            if (m_ws.isWithin(index, cue) && !run.panicking) {
                run.panicking = true;
                run.panicEnd = t + fadeTime;
            }
        }
    });
}

void Playback::loadAt(int cue, double seconds, TimePoint now)
{
    command(now, [&](TimePoint) {
        const SimCue& c = m_ws.cue(cue);
        // A run still waiting to auto-continue also blocks loading. NaN has to be refused here
        // because clamp would let it through to the rounding.
        if (c.isCueList() || m_runs.count(cue) || !std::isfinite(seconds))
            return;
        const double limit = c.infiniteLoop ? Workspace::maxSeconds : c.preWait + c.duration;
        // With a pre-wait of 2 s and a duration of 10 s, 15 is cut to 12 and -1 becomes 0.
        m_loaded[cue] = toNanos(std::clamp(seconds, 0.0, limit));
    });
}

void Playback::loadActionAt(int cue, double seconds, TimePoint now)
{
    // With a pre-wait of 2 s, 3 loads to 5 s, and -1 lands in the pre-wait at 1 s.
    loadAt(cue, m_ws.cue(cue).preWait + seconds, now);
}

int Playback::currentCueList() const
{
    return m_ws.cueLists()[static_cast<std::size_t>(m_currentList)];
}

std::optional<int> Playback::playhead() const
{
    return playheadOf(currentCueList());
}

std::optional<int> Playback::playheadOf(int cueList) const
{
    const auto position = m_playheads[static_cast<std::size_t>(listPosition(cueList))];
    if (!position)
        return std::nullopt;
    return m_ws.cue(cueList).children[static_cast<std::size_t>(*position)];
}

std::vector<int> Playback::activeCues() const
{
    std::vector<std::pair<std::uint64_t, int>> ordered;
    for (const auto& [cue, run] : m_runs)
        if (!run.actionEnded)
            ordered.emplace_back(run.order, cue);
    // m_runs is ordered by cue index, so the start order has to be restored; order numbers are
    // unique, so the cue index does not decide.
    std::sort(ordered.begin(), ordered.end());
    std::vector<int> cues;
    for (const auto& entry : ordered)
        cues.push_back(entry.second);
    return cues;
}

bool Playback::isActive(int cue) const
{
    // A cue list is judged by the runs inside it, while a group answers from its own run.
    if (m_ws.cue(cue).isCueList())
        return std::any_of(m_runs.begin(), m_runs.end(), [&](const auto& entry) {
            return !entry.second.actionEnded && m_ws.isWithin(entry.first, cue);
        });
    return activeRun(cue) != nullptr;
}

bool Playback::isRunning(int cue) const
{
    if (m_ws.cue(cue).isCueList())
        return std::any_of(m_runs.begin(), m_runs.end(), [&](const auto& entry) {
            return !entry.second.actionEnded && !entry.second.paused &&
                   m_ws.isWithin(entry.first, cue);
        });
    const Run* run = activeRun(cue);
    return run && !run->paused;
}

bool Playback::isPaused(int cue) const
{
    if (m_ws.cue(cue).isCueList())
        return isActive(cue) && !isRunning(cue);
    const Run* run = activeRun(cue);
    return run && run->paused;
}

bool Playback::isPanicking(int cue) const
{
    const Run* run = activeRun(cue);
    return run && run->panicking;
}

bool Playback::isLoaded(int cue) const
{
    return m_loaded.count(cue) > 0;
}

// Falls back to the loaded position when the cue has no active run, and stays 0 during the
// pre-wait. With a pre-wait of 2 s and 4 s played, the result is 2 s.
double Playback::actionElapsed(int cue) const
{
    const SimCue& c = m_ws.cue(cue);
    if (c.isCueList())
        return 0;
    Nanos played{0};
    if (const Run* run = activeRun(cue))
        played = run->played(m_now);
    else if (const auto loaded = m_loaded.find(cue); loaded != m_loaded.end())
        played = loaded->second;
    const double elapsed = std::max(toSeconds(played) - c.preWait, 0.0);
    // Groups last as long as their children and loops go on, so neither is cut at the duration.
    return c.isContainer() || c.infiniteLoop ? elapsed : std::min(elapsed, c.duration);
}

double Playback::preWaitElapsed(int cue) const
{
    const Run* run = activeRun(cue);
    return run ? std::min(toSeconds(run->played(m_now)), m_ws.cue(cue).preWait) : 0.0;
}

double Playback::percentActionElapsed(int cue) const
{
    const SimCue& c = m_ws.cue(cue);
    if (c.duration <= 0)
        return 0;
    const double elapsed = actionElapsed(cue);
    // Gives the place within the current pass: 10 s into a loop of 4 s is 2 / 4 = 0.5.
    if (c.infiniteLoop)
        return std::fmod(elapsed, c.duration) / c.duration;
    // The cap is needed for groups, whose elapsed time can exceed their duration.
    return std::min(elapsed / c.duration, 1.0);
}

} // namespace vantrel::qlabsim
