#pragma once

#include "timeline/TimelineIndex.h"

#include "show/mics/MicPlotCue.h"
#include "show/playing/PlayingCue.h"

#include "shared/Clock.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vantrel {

class OSCManager;

// What the timeline's rules read of the show model at one instant: references into the model's
// published values (no copies), the index over its cue lists and the time of the model's clock.
// Lives for one evaluation on the main thread; the model and the index must outlive it.
struct ShowSnapshot {
    const std::vector<MicPlotCue>& timelineCues;
    const std::vector<PlayingCue>& playingCues;
    const std::vector<MicPlotCue>& micPlotCues;
    const QHash<QString, std::vector<qint64>>& micAssignments; // cue id → mic numbers
    qint64 micCount = 0;
    double activeCueElapsedTimeDisplay = 0; // seconds
    double elapsedTimeCompensation = 1;
    double micReminderLeadTime = 0; // seconds, as the setting holds it
    const TimelineIndex& index;     // built over the three lists above
    Clock::TimePoint now;

    static ShowSnapshot of(const OSCManager& model, const TimelineIndex& index);
};

} // namespace vantrel
