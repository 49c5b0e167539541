#pragma once

#include "show/link/QueryBacklog.h"
#include "show/link/RunningCuePollPlan.h"

#include "shared/Clock.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

class ContainerCues;
class OSCManager;
class PlayingCueTracker;

// The poll tick: every 0.1 s while the link's sender is ready, the queries that keep the show
// model following QLab (QLab pushes nothing). One tick
// 1. clears the active cue from the reply cache when it stopped answering (more than 0.15 s
//    since its last answer, with a poll sent since) or never named one (0.25 s after connecting);
// 2. is full while cues play, else on one idle tick in three, light otherwise (the active cue's
//    id and the running cues, or before the workspace is known its id and name);
// 3. on a full tick asks about the running cues what RunningCuePollPlan chooses (their times,
//    their details; a known cue list or group is never asked about) and whether the active cue
//    panics, the next cue (its properties on one playhead poll in five,
//    and at once when it changes), the active cue's properties while nothing is listed as
//    playing, the start and end times of both cues (one poll in five), and lets the waveform
//    preload send its dozen requests.
// While QLab has left many queries of the last second unanswered (QueryBacklog: it reads slower
// than it is asked, or is silent), a tick asks only the active cue's id and the running cues,
// and the running cues' questions take only what fits under the backlog's limit.
// While the first playing cue auto-follows, the next cue shown is the cue after it in the mic
// plot's cue order instead of QLab's playhead (follow-next mode, kept in the reply cache).
//
// Main thread only. Sends through the model, which drops what the link cannot send now; the
// model, the tracker and the container set outlive the poller.
class QLabPoller {
public:
    // The next cue's properties asked one by one.
    static inline const QStringList playheadPropertyKeys{"number",   "type",        "fileTarget",
                                                         "duration", "startTime",   "endTime",
                                                         "armed",    "continueMode"};
    // The argument of every valuesForKeys query about the next cue.
    static inline const QString playheadValueKeys = QStringLiteral(
        R"(["name","number","uniqueID","type","fileTarget","duration","armed","continueMode"])");

    QLabPoller(OSCManager& model, PlayingCueTracker& tracker, const ContainerCues& containers);

    void tick();
    // Cues entered the playing set since the tick: what they were never answered, at once, with
    // what the tick left of its budget.
    void askNewCues();

    // The follow-next lookup: none (QLab's playhead is the next cue), the end of the list (the
    // auto-following cue is the last), or the id of the cue after it.
    struct FollowNext {
        enum class Kind { none, endOfList, next };
        Kind kind = Kind::none;
        QString cueID;
        bool operator==(const FollowNext&) const = default;
    };
    FollowNext followNextTarget() const;

    // Whether the next cue's properties are due: at once for another cue, else on one playhead
    // poll in five.
    bool playheadNeedsRefresh(const std::optional<QString>& cueID);

private:
    void clearStaleActiveCue(Clock::TimePoint now);
    void lightTick(const std::optional<QString>& workspaceId);
    // A full tick while QLab owes many answers (QueryBacklog).
    void answerOwedTick(const QString& workspaceId);
    void fullTickWithoutWorkspace();
    void fullTick(const QString& workspaceId);
    void pollRunningCueDetails(const QString& workspaceId);
    // The running cues' questions, of a whole tick or for new cues only.
    void askAboutRunningCues(const QString& workspaceId, bool newCuesOnly);
    void pollPlayhead(const QString& workspaceId);
    void sendCueQueries(const QString& prefix, const QString& cueID, bool withProperties);
    void sendByNumber(const std::optional<QString>& number, const QStringList& properties,
                      const QString& prefix = QString());

    OSCManager& m_model;
    PlayingCueTracker& m_tracker;
    const ContainerCues& m_containers;
    RunningCuePollPlan m_runningCuePlan;
    QueryBacklog m_backlog;
    qint64 m_idlePollCadence = 0;
    qint64 m_playheadStaticTick = 0;
    std::optional<QString> m_lastPlayheadStaticNumber; // a cue id, despite the name
    std::optional<Clock::TimePoint> m_lastActiveCuePollTime;
};

} // namespace vantrel
