#pragma once

#include "show/FieldGroup.h"
#include "show/playing/PlayingCue.h"

#include <vector>

namespace vantrel {

// Every cue QLab reports running or paused, in display order. Main thread only.
struct PlayingCueFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<std::vector<PlayingCue>> playingCues{m_owner};
    Published<bool> runningCueListReady{m_owner, false}; // QLab's running list has been read
};

} // namespace vantrel
