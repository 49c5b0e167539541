#pragma once

#include "show/playing/CueQuestions.h"
#include "show/playing/PlayingCue.h"
#include "show/replies/ReplyHandlers.h"

#include "shared/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrel {

// The set of cues QLab is playing: every cue its running-cue list names, and every cue named
// the active cue in the current collection cycle, by unique id, in the order they first
// entered the set. Replies about a cue in the set fill in its entry, and the tracker notes when
// each question the poll asks about it (CueQuestions) was last answered; the poll asks.
//
// A cue stays while the last running-cue reply lists it or the last cycle with active-cue
// replies named it; a cue seen only as active leaves at the fifth cycle in a row without any
// active-cue reply. A cycle is the span between two running-cue polls (finishActiveCycle).
//
// A cue in the set is shown (snapshot) unless its own replies say it is idle. QLab lists a
// running cue list or group with all of its children in "cues", running or not, so being in
// the set is not enough: a cue whose "isRunning" reply says false, with an "isPaused" reply
// saying false since it last ran, is left out until a reply says it runs or is paused again.
// A cue without such replies yet is shown, unless the last running-cue reply came in QLab's
// full form (a cue listed at the top level and again inside a container: the top level holds
// the running cues) and listed it only inside a container, and no active-cue reply named it.
// A cue that newly appears at the top level of the running-cue list, or is newly named the
// active cue, has changed: while it was not shown, what its own replies said before no longer
// hides it, and its answers are forgotten so that the poll asks it first, as a new cue (a bed
// plays and the next GO starts cues of the same list).
// The poll asks about every cue in the set, shown or not.
//
// Threads: the reply handlers run on the receive thread, finishActiveCycle and snapshot on the
// main thread; all state is behind one lock, which is never held while a hook runs, except
// `preloadWaveform` (it only queues work). Hooks may be called on either thread.
class PlayingCueTracker : public PlayingCueReplies {
public:
    struct Hooks {
        // A sync saw playing cues: the reply cache counts it as an active-cue reply.
        std::function<void()> playingCuesSeen;
        // The first sync that saw playing cues; called once in the tracker's life.
        std::function<void()> listBecameReady;
        // Cues entered the set, or cues not shown started: the poll asks about them without
        // waiting for its tick.
        std::function<void()> cuesEntered;
        std::function<void(const QString& path)> preloadWaveform;
    };

    // What a cue's own "isRunning" and "isPaused" replies said.
    struct RunReports {
        std::optional<bool> running;
        std::optional<bool> paused;
        bool pausedSinceRunning = false; // an "isPaused" reply came after the last "running"
        enum class State { unknown, playing, idle };
        State state() const;
    };

    struct Bookkeeping {
        QHash<QString, PlayingCue> store;   // by QLab's unique id
        QStringList order;                  // display order of the ids in `store`
        QStringList pendingActiveCueIDs;    // the cycle in progress
        QStringList runningIDs;             // of the last running-cue reply
        QStringList activeIDs;              // of the last cycle with active-cue replies
        int emptyActiveCycles = 0;          // in a row; stops counting past the limit
        QHash<QString, RunReports> reports; // of the ids in `store` that had such replies
        QSet<QString> contentOnlyIDs;       // listed only inside a container by a full-form reply
        QSet<QString> topLevelIDs;          // at the top level of the last running-cue reply
        QHash<QString, CueAnswers> answers; // of the ids in `store` that had answers
    };

    // `clock` stamps the elapsed-time replies; it must outlive the tracker.
    explicit PlayingCueTracker(const Clock& clock = Clock::system(), Hooks hooks = {});

    // Replies, on the receive thread.
    void noteActiveCueID(const QString& cueID) override;
    void applyRunningCueRecords(const std::vector<RunningCueRecord>& records) override;
    void applyPlayingCueProperty(const QString& cueID, const QString& address,
                                 const QJsonValue& data) override;
    void notePropertyRefused(const QString& cueID, const QString& address) override;

    // Closes the collection cycle; the poll tick calls it before each running-cue poll. Main.
    void finishActiveCycle();

    // The UI tick's copy, after the pre-wait stamps are brought up to `now`; `order` holds the
    // cues to show. Main.
    struct Snapshot {
        QStringList order;
        QHash<QString, PlayingCue> store;
    };
    Snapshot snapshot(Clock::TimePoint now);

    // What the poll needs to choose its questions: the cues to show, in order, the other cues
    // in the set, and when each question about them was last answered. Main.
    struct PollView {
        QStringList shown;
        QStringList others;
        QHash<QString, CueAnswers> answers;
    };
    PollView pollView() const;

    // Every cue in the set, shown or not.
    QStringList order() const;
    qsizetype orderCount() const;

    // Forgets every cue: the link closed, so nothing plays any more. The ready flag stays.
    void clear();

    // Direct access under the lock; the access must not send, publish or call out.
    template <typename Access> auto with(Access&& access)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Access>(access)(m_book);
    }

private:
    // What a sync found: whether any cue plays, and whether cues entered the set (or cues not
    // shown started).
    struct Synced {
        bool anyPlaying = false;
        bool entered = false;
    };

    QStringList currentPlayingCueIDs() const; // lock held
    bool isShown(const QString& id) const;    // lock held
    // Of `cameUp`, the cues in the set not shown start afresh: their own replies and answers
    // are forgotten. Whether any did. Lock held; before what made them come up is applied.
    bool startAfresh(const QSet<QString>& cameUp);
    Synced syncPlayingCueSet(); // lock held
    void noteAnswer(const QString& cueID, const QString& property, Clock::TimePoint now); // held
    void announce(Synced synced);                   // lock not held: calls the hooks
    void updatePreWaitStamps(Clock::TimePoint now); // lock held
    void markRunningCueListReady();

    const Clock& m_clock;
    const Hooks m_hooks;
    mutable std::mutex m_mutex;
    Bookkeeping m_book;
    std::atomic<bool> m_listReady{false};
};

} // namespace vantrel
