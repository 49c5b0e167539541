#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// How the timeline's rows meet the show model's playing cues, and where the show stands in
// them. Pure functions of a show snapshot and the view's state; results point into the
// snapshot's lists or the given rows. Main thread only.
//
// Ids match without regard to letter case, numbers exactly; a number stands in only for a
// playing cue without an id (TimelineIndex). Times that are not finite count as unknown; whole
// seconds of huge times saturate instead of overflowing.

// The first playing cue that runs unpaused, else the first that runs or is paused, else none.
const PlayingCue* followedCue(const std::vector<PlayingCue>& playingCues);

// The playing cue of a timeline cue: the first with its id (case ignored); else, for a number
// present and not empty, the first without an id that has that number.
const PlayingCue* playingCue(const ShowSnapshot& show, const QString& id,
                             const std::optional<QString>& number);
// The same for the timeline cue at `position` of the snapshot's list (the index links them).
const PlayingCue* playingCueAt(const ShowSnapshot& show, int position);
// The same for a row, only when it is the row's own cue: rows laid out from an earlier list
// never take the cue now at their position.
const PlayingCue* playingCue(const ShowSnapshot& show, const TimelineRow& row);
// The indexes of the rows that have a playing cue, ascending; costs the playing cues, not the
// rows.
std::vector<int> playingRows(const ShowSnapshot& show, const std::vector<TimelineRow>& rows);

// The first row whose cue has the playing cue's id (case ignored); for a playing cue without an
// id, the first with its number (both present).
const TimelineRow* rowOf(const ShowSnapshot& show, const std::vector<TimelineRow>& rows,
                         const PlayingCue& cue);
// The row of the followed cue; none when no cue is followed or none matches.
const TimelineRow* followedRow(const ShowSnapshot& show, const std::vector<TimelineRow>& rows);
// With no cue followed, Follow on and a last followed id: the first row with exactly that id
// (case counts). It keeps the play position at the end of the last cue after the show stops.
const TimelineRow* lastFollowedRow(const TimelineState& state, const ShowSnapshot& show,
                                   const std::vector<TimelineRow>& rows);

// The cue's elapsed seconds; for the followed cue at least the active cue's shown elapsed time.
double reportedElapsed(const ShowSnapshot& show, const PlayingCue& cue);
// Elapsed seconds at the snapshot's time: a cue that runs unpaused moves on from its last report
// by the time since, scaled by the compensation setting, never below 0; a looping cue's estimate
// is its time within the current pass.
double estimatedElapsed(const ShowSnapshot& show, const PlayingCue& cue);
// Seconds left of a playing row (its span, else the playing cue's duration); none when the row
// does not play or has no length.
std::optional<double> remainingTime(const ShowSnapshot& show, const TimelineRow& row);
// How far a playing row has played, 0 … 1; 0 when it does not play.
double progressFraction(const ShowSnapshot& show, const TimelineRow& row);
// The play position on the axis in content points (time × pixelsPerSecond), or none.
std::optional<double> playheadX(const TimelineState& state, const ShowSnapshot& show,
                                const std::vector<TimelineRow>& rows);

// The time on the axis the countdown strip counts from.
double countdownPlayTime(const TimelineState& state, const ShowSnapshot& show,
                         const std::vector<TimelineRow>& rows);
// Whole seconds to go for a row: its remaining time while it plays, else until its place on the
// axis ends, counted from the play time; never below 0.
qint64 countdownSeconds(const ShowSnapshot& show, const TimelineRow& row, double playTime);
// The floor of the remaining time as decimal text; empty when the row has none.
QString remainingSecondsText(const ShowSnapshot& show, const TimelineRow& row);

// The audio file of a row: its cue's own, else its playing cue's, else its mic-plot entry's
// (each only when not empty); none otherwise.
std::optional<QString> waveformFilePath(const ShowSnapshot& show, const TimelineRow& row);

// Whether some playing cue runs unpaused: the periodic views then refresh quickly.
bool anyCueRunning(const std::vector<PlayingCue>& playingCues);

} // namespace vantrel
