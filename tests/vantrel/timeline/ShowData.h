/*
 * Holds cue lists and settings that tests fill by hand and then turn into a ShowSnapshot, without
 * building the show model. addCue() and play() append entries, and snapshot() rebuilds the index
 * from the lists before handing both over. The snapshot refers to the timeline cue list here
 * instead of copying it, so this object must outlive it, and cues added later call for a new
 * snapshot.
 */
#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineIndex.h"

#include "shared/Clock.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel::test {

// The show model's lists as plain values, for the timeline's rules: fill them, then take a
// snapshot (which indexes them as they stand).
struct ShowData {
    std::vector<MicPlotCue> timelineCues;
    std::vector<PlayingCue> playingCues;
    std::vector<MicPlotCue> micPlotCues;
    QHash<QString, std::vector<qint64>> micAssignments;
    qint64 micCount = 8;
    double activeCueElapsedTimeDisplay = 0;
    double elapsedTimeCompensation = 1;
    double micReminderLeadTime = 10;
    Clock::TimePoint now{};
    TimelineIndex index;

    ShowSnapshot snapshot()
    {
        // Kept in a member so that the index lives on after this call returns.
        index = TimelineIndex(timelineCues, playingCues, micPlotCues);
        return ShowSnapshot{timelineCues,
                            playingCues,
                            micPlotCues,
                            micAssignments,
                            micCount,
                            activeCueElapsedTimeDisplay,
                            elapsedTimeCompensation,
                            micReminderLeadTime,
                            index,
                            now};
    }

    // A timeline cue "c<n>" numbered n, with an optional duration.
    MicPlotCue& addCue(std::optional<double> duration = std::nullopt,
                       std::optional<QString> colorName = std::nullopt)
    {
        // Counted before the append, so the first cue is c1 with number 1.
        const QString n = QString::number(timelineCues.size() + 1);
        timelineCues.push_back(
            MicPlotCue{"c" + n, "Cue " + n, n, QStringLiteral("Audio"), duration, colorName, {}});
        // The reference lasts until the next addCue(), which may reallocate the vector.
        return timelineCues.back();
    }

    // The id is not checked against the timeline cues, so a test can play a cue that has no row.
    // As with addCue(), the next call may invalidate the returned reference.
    PlayingCue& play(const QString& id, std::optional<QString> number = std::nullopt,
                     double elapsed = 0, std::optional<double> duration = std::nullopt)
    {
        PlayingCue cue;
        cue.id = id;
        cue.name = id;
        cue.number = std::move(number);
        cue.elapsed = elapsed;
        cue.lastElapsedOSC = elapsed;
        cue.duration = duration;
        playingCues.push_back(cue);
        return playingCues.back();
    }
};

} // namespace vantrel::test
