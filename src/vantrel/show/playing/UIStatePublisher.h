#pragma once

#include "show/replies/CueDataCache.h"

#include "shared/Clock.h"

#include <QString>

#include <optional>

namespace vantrel {

struct ActiveCueFields;
struct PlayheadCueFields;

// The UI tick's publishing step: turns a snapshot of the reply cache into the active and next
// cue values the windows show. It steadies the names (a name once shown stays while later
// snapshots carry none, until QLab reports the cue stopped) and predicts the elapsed time
// between replies.
//
// A value is assigned only when it differs from the published one (an optional differs when
// exactly one side is absent; NaN always differs), except the elapsed, shown elapsed and
// remaining times, which are assigned on every tick.
//
// Main thread only. The field groups must outlive the publisher.
class UIStatePublisher {
public:
    UIStatePublisher(ActiveCueFields& active, PlayheadCueFields& playhead);

    // `now` is the monotonic time of the tick; `elapsedTimeCompensation` scales the predicted
    // part of the elapsed time.
    void publish(const CueDataCache& snapshot, Clock::TimePoint now,
                 double elapsedTimeCompensation);

    // The link closed: no name is remembered any more.
    void forgetNames();

    const std::optional<QString>& lastStableActiveCueName() const
    {
        return m_lastStableActiveCueName;
    }
    bool isNameLocked() const { return m_isNameLocked; }
    const std::optional<QString>& lastStablePlayheadCueName() const
    {
        return m_lastStablePlayheadCueName;
    }
    bool isPlayheadNameLocked() const { return m_isPlayheadNameLocked; }

private:
    QString stableActiveName(const CueDataCache& snapshot);
    QString stablePlayheadName(const CueDataCache& snapshot);

    ActiveCueFields& m_active;
    PlayheadCueFields& m_playhead;
    std::optional<QString> m_lastStableActiveCueName;
    bool m_isNameLocked = false;
    std::optional<QString> m_lastStablePlayheadCueName;
    bool m_isPlayheadNameLocked = false;
};

// The elapsed time to show for a cue that QLab reports `elapsed` seconds into its action: never
// below 0; for a looping cue the time within the current pass (the loop is end − start when
// both are known and start < end, else the duration); for any other cue at most its duration.
// A non-finite elapsed time shows as 0.
double effectiveElapsed(std::optional<double> duration, std::optional<double> startTime,
                        std::optional<double> endTime, double elapsed, bool infiniteLoop);

// The time left, in whole tenths of a second: duration and shown time are each rounded to
// tenths (half away from zero, in double so no size overflows), never below 0.
double remainingTenths(double duration, double shown);

} // namespace vantrel
