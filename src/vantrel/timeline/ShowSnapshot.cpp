/*
 * Gathers the model's published values, the caller's index and the current clock time into one
 * snapshot.
 */
#include "ShowSnapshot.h"

#include "show/OSCManager.h"

namespace vantrel {

ShowSnapshot ShowSnapshot::of(const OSCManager& model, const TimelineIndex& index)
{
    // Filled by position, so the order must match the struct's members; swapping two neighbouring
    // doubles would compile unnoticed.
    return ShowSnapshot{model.timelineCues(),
                        model.playingCues(),
                        model.micPlotCues(),
                        model.micAssignments(),
                        model.micCount(),
                        model.activeCueElapsedTimeDisplay(),
                        model.elapsedTimeCompensation(),
                        model.micReminderLeadTime(),
                        index,
                        model.clock().now()};
}

} // namespace vantrel
