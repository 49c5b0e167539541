#pragma once

#include "show/settings/DisplayChoices.h"
#include "show/settings/ShowMode.h"

#include "shared/Clock.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace vantrel {

class OSCManager;
struct PlayingCue;

// What the cue cards show, as values: the rules that the main window and the status snapshot
// both apply, without widgets or JSON. Pure functions of their arguments or of the show model's
// current values; the ones that read the model run on the main thread.

// "#" and the number as it is held, when it has a decimal digit and is not "active" or
// "playhead" in any case; none otherwise.
std::optional<QString> cueNumberLabel(const std::optional<QString>& number);
// The type, trimmed of spaces and tabs (not line breaks), is "Fade" in any letter case.
bool isFadeType(const std::optional<QString>& type);

// Which of a playing cue's times show: elapsed unless only the remaining time is wanted, and
// the other way round.
bool showsElapsedTime(TimeDisplayMode mode);
bool showsRemainingTime(TimeDisplayMode mode);

// The texts of a playing cue's time row, from the remaining and shown elapsed times that
// tenthsTimes gives: the elapsed text when that time shows, "-" and the remaining time when it
// shows and is above 0. No row at all before the first tenth, nor when neither text shows.
struct TimeRowTexts {
    std::optional<QString> elapsed;
    std::optional<QString> remaining;
    bool operator==(const TimeRowTexts&) const = default;
};
std::optional<TimeRowTexts> timeRowTexts(TimeDisplayMode mode, std::optional<double> remaining,
                                         double elapsedShown);

// How far a cue's pre-wait has come at `now`: the seconds left and the share gone (0 to 1).
struct PreWaitProgress {
    double remaining = 0;
    double fraction = 0;
};
// None unless the cue is in its pre-wait with more than 0.02 s left.
std::optional<PreWaitProgress> preWaitProgress(const PlayingCue& cue, Clock::TimePoint now);
// The countdown's text: "PREWAITING " and the whole seconds left, counted up.
QString preWaitLabel(double remaining);

// One mic badge of a cue: its number and whether the mic is assigned to the cue.
struct CueMic {
    qint64 number = 0; // 1 to the mic count
    bool lit = false;
    bool operator==(const CueMic&) const = default;
};
// The badges of a cue's mics: none while the mic plot is off or there are no mics; in
// performance mode the assigned mics in stored order, in rehearsal every mic from 1 to
// micCount, lit when assigned. Assigned numbers outside 1 to micCount are dropped.
std::vector<CueMic> micBadges(bool micPlotEnabled, qint64 micCount, ShowMode mode,
                              const QHash<QString, std::vector<qint64>>& assignments,
                              const std::optional<QString>& cueID);
// The same from the model's mic plot, mode and assignments.
std::vector<CueMic> micBadges(const OSCManager& model, const std::optional<QString>& cueID);

// What the PLAYING CUE title's colour says.
enum class PlayingStatus { idle, play, pause, stop };
// stop while the active cue panics; with the running-cue list known, play when a listed cue
// runs unpaused, else pause when one is paused; without it, the active cue's pause and run
// flags; idle otherwise.
PlayingStatus playingStatus(const OSCManager& model);

// The state mark of a cue card.
enum class CueMark { none, play, pause, stop };

// A playing-cue card: one running cue, or the one record shown while QLab's list of running
// cues is not known yet. Time labels are the time texts of CueText.h.
struct CueCard {
    QString id; // "active" for the record made while the running-cue list is unknown
    std::optional<QString> number; // cueNumberLabel
    QString name;
    bool autoContinue = false;
    bool autoFollow = false;
    bool loop = false;
    std::optional<QString> elapsedLabel;
    std::optional<QString> remainingLabel; // "-" and the time
    std::optional<QString> durationLabel;
    double progress = 0; // 0 to 1
    CueMark mark = CueMark::none;
    std::optional<QString> waveformPath; // the file whose waveform the card shows, if it shows one
    std::optional<double> startTime;     // seconds into the file
    std::optional<double> endTime;
    double elapsedSeconds = 0; // unrounded
    bool fade = false;
    std::vector<CueMic> mics;
};

// The card of `cue`, the `index`-th of the playing cues: only the first carries mics and a
// waveform; a later one labels its times even before its first tenth.
CueCard playingCueCard(const OSCManager& model, const PlayingCue& cue, std::size_t index);
// The one card made from the active-cue fields while the running-cue list is unknown.
CueCard activeCueCard(const OSCManager& model);

// The NEXT CUE card.
struct NextCueCard {
    QString name = QStringLiteral("NO CUE");
    std::optional<QString> number;
    std::optional<bool> armed;
    std::optional<QString> durationLabel;
    std::optional<QString> waveformPath;
    std::optional<double> startTime;
    std::optional<double> endTime;
    bool fade = false;
    bool autoContinue = false;
    bool autoFollow = false;
    std::vector<CueMic> mics;
};
NextCueCard nextCueCard(const OSCManager& model);

} // namespace vantrel
