#pragma once

#include "show/replies/CueDataCache.h"
#include "show/replies/ReplyAddress.h"

#include "shared/Clock.h"

#include <QString>

#include <optional>

namespace vantrel {

// The changes that replies and the poll tick make to the reply cache's active and playhead
// cue, each applied as one cache write so that its fields change together. Plain functions of
// the record (they never take the cache's lock themselves); `now` is the time the reply is
// handled. A write for CueSlot::none changes nothing.

// A running, paused or panicking report of the active cue; stamps the active cue's last answer.
void writeActiveRunning(CueDataCache& cache, bool running, Clock::TimePoint now);
void writeActivePaused(CueDataCache& cache, bool paused, Clock::TimePoint now);
void writeActivePanicking(CueDataCache& cache, bool panicking, Clock::TimePoint now);
// QLab reports that no cue runs or is paused (its running-or-paused list is empty, or it has no
// active cue to answer about): the active cue neither runs, is paused nor panics. Not an answer
// of the active cue, so unstamped. Only such a report clears these flags: a reply that is merely
// late or lost leaves them as they are.
void clearActiveRunState(CueDataCache& cache);

// The active cue's duration. Above 0 it also becomes the last duration (with the cue's name)
// and gives the remaining time against the elapsed time; 0 or below only clears the duration.
void writeActiveDuration(CueDataCache& cache, double duration, Clock::TimePoint now);
// The active cue's elapsed time; with a known duration above 0, also the remaining time.
void writeActiveElapsed(CueDataCache& cache, double elapsed, Clock::TimePoint now);

// A name reply: the name (absent when empty) and the slot's received flag; for the active cue
// also its last answer.
void writeName(CueDataCache& cache, CueSlot slot, const QString& name, Clock::TimePoint now);
// As writeName, the text stored as it is, also when empty ("Cue #" + number).
void writeNumberedName(CueDataCache& cache, CueSlot slot, const QString& name,
                       Clock::TimePoint now);
// A name query answered with no name: the name absent, the slot's received flag set.
void writeNoName(CueDataCache& cache, CueSlot slot);
// Whether the slot's name has been received and is not empty (a file name then stays unused).
bool slotHasName(const CueDataCache& cache, CueSlot slot);
void writeFile(CueDataCache& cache, CueSlot slot, const QString& fileName, const QString& path);

// The slot's target cue number. A new number for the playhead first forgets what belonged to
// the previous one: its file, duration, start and end, type and continue mode.
void setTargetNumber(CueDataCache& cache, CueSlot slot, const QString& number);
void clearTargetNumber(CueDataCache& cache, CueSlot slot);

// The playhead cue's type; absent when missing or empty.
void writePlayheadType(CueDataCache& cache, const std::optional<QString>& type);

// Forgets everything known of the playhead cue except its action time (the next cue changed).
void clearPlayheadFields(CueDataCache& cache);
// Forgets the active cue when it stopped answering: name, file, times, continue mode and loop.
// The running, paused and panicking flags, start and end and the target number stay.
void resetStaleActiveCue(CueDataCache& cache);

} // namespace vantrel
