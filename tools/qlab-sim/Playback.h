#pragma once

#include "qlab-sim/Workspace.h"

#include "shared/Clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vantrel::qlabsim {

// What QLab does with a workspace over time: the playhead of each cue list, GO, pause, resume,
// stop and panic, and the run of every started cue with its pre-wait, action, loop and continue
// mode (auto-continue after the post-wait, auto-follow at the end of the action). Groups start
// all their children at once or the first one (then the children's continue modes chain them)
// and end when their last child ends. Start, Stop and Pause cues act on their target cue when
// their action starts; other cues (Fade, Memo, …) only take their time.
//
// Time is handed in: every call names "now" and first brings the model up to that moment,
// handling each due event at its own time. The same calls at the same times therefore always
// give the same state, whichever clock drives them. The getters describe the state at the last
// call. Not thread-safe: the owner serialises calls.
class Playback {
public:
    using TimePoint = Clock::TimePoint;
    using Nanos = std::chrono::nanoseconds;

    explicit Playback(const Workspace& workspace);

    void advanceTo(TimePoint now);

    // Workspace commands, as QLab's GO button, transport and playhead controls.
    void go(TimePoint now);
    void pauseAll(TimePoint now);
    void resumeAll(TimePoint now);
    void stopAll(TimePoint now);
    void panicAll(TimePoint now, Nanos fadeTime);
    void playheadNext(TimePoint now);
    void playheadPrevious(TimePoint now);
    // Puts the playhead of the cue's cue list on the cue (on its top-level cue when it sits in a
    // group) and makes that list the current one. A cue list puts it on its first cue.
    void setPlayhead(int cue, TimePoint now);
    void select(int cue, TimePoint now);
    void setPlayheadFollowsSelection(bool follows) { m_playheadFollowsSelection = follows; }
    bool playheadFollowsSelection() const { return m_playheadFollowsSelection; }

    // Commands for one cue; stop, pause, resume and panic also take a cue list for its cues.
    void start(int cue, TimePoint now);
    void stop(int cue, TimePoint now);
    void pause(int cue, TimePoint now);
    void resume(int cue, TimePoint now);
    void panic(int cue, TimePoint now, Nanos fadeTime);
    // Loads a cue that is not running to a time counted from its GO (pre-wait included); its
    // next start plays from there. loadActionAt counts from the start of the action.
    void loadAt(int cue, double seconds, TimePoint now);
    void loadActionAt(int cue, double seconds, TimePoint now);

    // State at the last call.
    int currentCueList() const;
    std::optional<int> playhead() const; // of the current cue list; none past its last cue
    std::optional<int> playheadOf(int cueList) const;
    std::optional<int> selected() const { return m_selected; }
    // Cues that are running or paused (cue lists left out), in the order they started.
    std::vector<int> activeCues() const;
    bool isActive(int cue) const; // running or paused
    bool isRunning(int cue) const;
    bool isPaused(int cue) const;
    bool isPanicking(int cue) const;
    bool isLoaded(int cue) const;
    double actionElapsed(int cue) const;
    double preWaitElapsed(int cue) const;
    double percentActionElapsed(int cue) const; // a fraction, 0 to 1

    static Nanos toNanos(double seconds);
    static double toSeconds(Nanos n);

private:
    struct Run {
        std::uint64_t order = 0; // start order; ties between events go to the earlier start
        TimePoint base{};        // while not paused, the run has played `offset` at `base`
        Nanos offset{0};
        bool paused = false;
        Nanos pausedAt{0}; // how far it had played when paused
        bool actionStarted = false;
        bool actionEnded = false;
        bool continueFired = false;
        bool panicking = false;
        TimePoint panicEnd{};

        Nanos played(TimePoint now) const { return paused ? pausedAt : offset + (now - base); }
        TimePoint whenPlayed(Nanos position) const { return base + (position - offset); }
    };
    enum class EventKind { ActionStart, ActionEnd, Continue, PanicEnd };

    template <typename Op> void command(TimePoint now, Op op);
    bool handleNextEvent(TimePoint now);
    void startRun(int cue, TimePoint t, Nanos offset);
    void actOnTarget(const SimCue& cue, TimePoint t);
    void endAction(int cue, TimePoint t);
    void removeIfDone(int cue, TimePoint t);
    void childFinished(int parent, TimePoint t, bool normally);
    void stopRun(int cue, TimePoint t);
    void continueFrom(int cue, TimePoint t);
    bool continueApplies(int cue) const;
    bool hasChildRuns(int cue) const;
    const Run* activeRun(int cue) const;
    int listPosition(int cueList) const;
    std::optional<int> nextStandby(int list, int position) const;

    const Workspace& m_ws;
    TimePoint m_now{};
    std::map<int, Run> m_runs;
    std::map<int, Nanos> m_loaded;
    std::vector<std::optional<int>> m_playheads; // per cue list: position among its cues
    int m_currentList = 0;                       // position in Workspace::cueLists()
    std::optional<int> m_selected;
    bool m_playheadFollowsSelection = true;
    std::uint64_t m_nextOrder = 1;
};

} // namespace vantrel::qlabsim
