#pragma once

#include "shared/Clock.h"

#include <QString>

#include <optional>

namespace vantrel {

// One running or paused cue as the windows show it, identified by `id` (QLab's unique id).
// A plain value. Two values are equal when all eighteen fields are equal (a NaN time never is).
struct PlayingCue {
    QString id;
    QString name;
    std::optional<QString> number;
    std::optional<QString> filePath;
    double elapsed = 0;             // seconds
    std::optional<double> duration; // seconds; of a looping cue in the shown list: the loop
    double percentElapsed = 0;      // as QLab reports it
    bool isPaused = false;
    bool isRunning = true;
    std::optional<qint64> continueMode; // 1 auto-continue, 2 auto-follow
    bool infiniteLoop = false;
    std::optional<QString> type;     // QLab's cue type as QLab spells it
    std::optional<double> startTime; // seconds into the file
    std::optional<double> endTime;
    double lastElapsedOSC = 0; // elapsed exactly as last received
    std::optional<Clock::TimePoint> lastElapsedUpdate;
    std::optional<double> preWait; // seconds
    std::optional<Clock::TimePoint> preWaitStartedAt;

    bool operator==(const PlayingCue&) const = default;

    // The cue runs but QLab still counts its pre-wait: its action has not begun.
    bool isInPreWait() const
    {
        return isRunning && !isPaused && preWait && *preWait > 0.05 && preWaitStartedAt &&
               lastElapsedOSC < 0.08;
    }
};

} // namespace vantrel
