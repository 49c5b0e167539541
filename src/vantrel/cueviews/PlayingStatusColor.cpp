/*
 * Maps a playing status to a standard colour, with an overload that first derives the status from
 * the model.
 */
#include "cueviews/PlayingStatusColor.h"

#include "shared/Colors.h"

namespace vantrel {

QColor playingStatusColor(PlayingStatus status)
{
    switch (status) {
    case PlayingStatus::stop:
        return standardColor(StandardColor::Red);
    case PlayingStatus::play:
        return standardColor(StandardColor::Green);
    case PlayingStatus::pause:
        return standardColor(StandardColor::Yellow);
    // Idle leaves the switch to share white with any value outside the enum, so every path returns
    // a colour.
    case PlayingStatus::idle:
        break;
    }
    return standardColor(StandardColor::White);
}

QColor playingStatusColor(const OSCManager& model)
{
    return playingStatusColor(playingStatus(model));
}

} // namespace vantrel
