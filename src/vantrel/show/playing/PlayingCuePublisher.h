#pragma once

#include "show/playing/PlayingCue.h"

#include "shared/Clock.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

struct ActiveCueFields;
struct PlayingCueFields;

// The list the windows show of the tracked cues, in tracking order, at `now`. Each cue's
// `elapsed` becomes the time to show: 0 while it counts its pre-wait; while it runs, the last
// reported time plus the time since it arrived (scaled by `elapsedTimeCompensation`); never
// below 0; within the current pass of a looping cue (whose `duration` becomes the loop's
// length when its play range is known); at most the duration of any other cue. Containers
// ("Group", "Cue List", "Cart", "Playlist", exactly so spelled) are left out unless nothing
// else plays. Pure.
std::vector<PlayingCue> displayPlayingCues(const QStringList& order,
                                           const QHash<QString, PlayingCue>& store,
                                           Clock::TimePoint now, double elapsedTimeCompensation);

// Publishes the playing-cue list and, from its first cue, the active-cue fields; runs at the
// end of each UI tick, after the reply cache's values went out, so a playing cue's values win.
// The list is assigned only when it differs, so an idle show publishes nothing; with nothing
// playing, the running and paused flags are forced false.
//
// Main thread only. The field groups must outlive the publisher.
class PlayingCuePublisher {
public:
    PlayingCuePublisher(PlayingCueFields& playing, ActiveCueFields& active);

    // Returns whether `playingCues` was assigned.
    bool publish(const std::vector<PlayingCue>& cues);

private:
    void publishActiveCue(const PlayingCue& first);

    PlayingCueFields& m_playing;
    ActiveCueFields& m_active;
};

} // namespace vantrel
