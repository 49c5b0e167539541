#pragma once

#include "shared/Clock.h"

#include <QString>

#include <optional>

namespace vantrel {

// The last values QLab has reported about the active (playing) cue, the playhead (next) cue and
// the workspace. A plain value: the show model keeps one in its ReplyCache, the reply handlers
// write it and the UI tick publishes a copy. Times are monotonic clock readings.
struct CueDataCache {
    std::optional<QString> activeCueName;
    std::optional<QString> activeCueFileName; // shown when no name is known
    std::optional<QString> activeCueFilePath;
    bool activeCueNameReceived = false;
    bool activeCueFileTargetReceived = false;
    double activeCueElapsedTime = 0; // seconds of action, as last received
    std::optional<double> activeCueDuration;
    std::optional<bool> activeCueIsRunning; // absent until QLab has reported it
    std::optional<Clock::TimePoint> lastActiveCueResponseTime;
    std::optional<Clock::TimePoint> lastElapsedTimeUpdate;
    double lastElapsedTimeValue = 0;
    std::optional<Clock::TimePoint> lastDurationUpdate;
    double lastDurationValue = 0;
    std::optional<Clock::TimePoint> lastRemainingTimeUpdate;
    double lastRemainingTimeValue = 0;
    std::optional<QString> lastDurationCueName;
    std::optional<qint64> activeCueContinueMode; // 1 auto-continue, 2 auto-follow
    std::optional<bool> activeCueInfiniteLoop;
    std::optional<bool> activeCueIsPaused;
    std::optional<bool> activeCueIsPanicking;
    double activeCuePercentElapsed = 0;
    std::optional<double> activeCueStartTime; // seconds into the file
    std::optional<double> activeCueEndTime;

    std::optional<QString> playheadCueName;
    std::optional<QString> playheadCueFileName;
    std::optional<QString> playheadCueFilePath;
    bool playheadCueNameReceived = false;
    bool playheadCueFileTargetReceived = false;
    std::optional<bool> playheadCueArmed;
    std::optional<QString> activeCueTargetNumber;
    std::optional<QString> playheadCueTargetNumber;
    std::optional<double> playheadCueActionElapsed;
    std::optional<double> playheadCueDuration;
    std::optional<double> playheadCueStartTime;
    std::optional<double> playheadCueEndTime;
    std::optional<QString> playheadCueType;
    std::optional<qint64> playheadCueContinueMode;
    std::optional<QString> playheadCueID;

    bool followNextActive = false;
    std::optional<QString> followNextCueID;
    std::optional<QString> workspaceId; // decides the "/workspace/<id>" prefix of requests
    std::optional<Clock::TimePoint> connectionStartTime; // the send side last became ready

    bool operator==(const CueDataCache&) const = default;
};

// Whether two records hold the same values, whatever the times their replies came at: the UI
// tick shows the same from either.
bool sameValues(const CueDataCache& a, const CueDataCache& b);

// Mutations of the record that more than one reply handler applies. Plain functions of the
// record: they never touch the cache's lock themselves.

// The playhead cue's duration: a number above 0, else absent.
void applyPlayheadDuration(CueDataCache& cache, double duration);
// The playhead cue's continue mode: the number truncated toward zero; absent when it does not
// fit a 64-bit integer.
void applyPlayheadContinueMode(CueDataCache& cache, double mode);
// A "startTime" reply (the address contains "/startTime") or an "endTime" reply, written to the
// active cue, the playhead cue or both, by which of them the address names. A negative or
// non-finite value is written as absent.
void applyStartEndTime(CueDataCache& cache, const QString& address, double value);
// Whether the address holds "/cue/<number>/" for a present, non-empty number.
bool addressMentionsCueNumber(const std::optional<QString>& number, const QString& address);
// What closing the link forgets: the workspace and everything known about both cues, except
// the paused and panicking flags, the target numbers and the playhead's action time.
void clearForDisconnect(CueDataCache& cache);
// Forgets what replies said of the active cue's name, file, times and modes; keeps its running
// and paused flags, start and end times and target number.
void clearActiveCueReadings(CueDataCache& cache);
// The playhead cue has no file (as far as is known): NEXT CUE shows no waveform.
void forgetPlayheadFile(CueDataCache& cache);
// Forgets what belonged to the playhead's target cue: its file, duration, start and end, type
// and continue mode.
void clearPlayheadTargetDetails(CueDataCache& cache);
// Forgets the playhead cue's name, armed flag and target details; keeps its id, target number
// and action time.
void clearPlayheadCue(CueDataCache& cache);

} // namespace vantrel
