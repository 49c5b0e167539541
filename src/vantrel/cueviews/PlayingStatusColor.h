#pragma once

#include "show/cues/CueCards.h"

#include <QColor>

namespace vantrel {

class OSCManager;

// The colour of the PLAYING CUE title: red while the active cue panics, green while a cue
// plays, yellow while cues are only paused, white when nothing plays. Main thread only.
QColor playingStatusColor(PlayingStatus status);
QColor playingStatusColor(const OSCManager& model);

} // namespace vantrel
