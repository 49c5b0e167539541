/*
 * Links playing cues with timeline rows and derives the times shown for them. The snapshot's index
 * supplies positions in the lists; they are range-checked, and a row is paired with a playing cue
 * only if the two are the same cue. One cue at a time is followed: it sets the playhead and the
 * countdown's play time, and without one the end of the last followed row can stand in. The
 * playhead and progress use the reported elapsed time, while the countdown and remaining times use
 * an estimate carried forward to the snapshot's moment.
 */
#include "CueMatching.h"

#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"
#include "show/playing/UIStatePublisher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel {

namespace {

bool sameIdIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const PlayingCue* at(const ShowSnapshot& show, std::optional<int> position)
{
    if (!position || *position < 0 || std::size_t(*position) >= show.playingCues.size())
        return nullptr;
    return &show.playingCues[std::size_t(*position)];
}

// Whether the playing cue is the row's own cue. The index links them by position, and a row
// may have been laid out from a list the index no longer holds (a view between a new list's
// publication and its next layout pass): it must not take the cue now at its position.
bool isRowsCue(const TimelineRow& row, const PlayingCue& cue)
{
    // A cue with an id is judged by the id alone: an equal number does not make up for a different
    // id. The number counts only when the cue has no id.
    if (!cue.id.isEmpty())
        return sameIdIgnoringCase(cue.id, row.cue.id);
    return cue.number && row.cue.number && *cue.number == *row.cue.number;
}

// A time that counts: finite, else 0.
double finiteOrZero(double seconds)
{
    return std::isfinite(seconds) ? seconds : 0;
}

} // namespace

// Takes the first cue that runs unpaused, and only without one the first that is running or
// paused. A paused cue ahead of a running one in the list is thus passed over.
const PlayingCue* followedCue(const std::vector<PlayingCue>& playingCues)
{
    for (const PlayingCue& cue : playingCues) {
        if (cue.isRunning && !cue.isPaused)
            return &cue;
    }
    for (const PlayingCue& cue : playingCues) {
        if (cue.isRunning || cue.isPaused)
            return &cue;
    }
    return nullptr;
}

const PlayingCue* playingCue(const ShowSnapshot& show, const QString& id,
                             const std::optional<QString>& number)
{
    return at(show, show.index.playingCueFor(id.toCaseFolded(), number));
}

const PlayingCue* playingCueAt(const ShowSnapshot& show, int position)
{
    return at(show, show.index.playingCueAt(position));
}

const PlayingCue* playingCue(const ShowSnapshot& show, const TimelineRow& row)
{
    const PlayingCue* cue = playingCueAt(show, row.index);
    return cue && isRowsCue(row, *cue) ? cue : nullptr;
}

std::vector<int> playingRows(const ShowSnapshot& show, const std::vector<TimelineRow>& rows)
{
    std::vector<int> playing;
    for (int position : show.index.playingPositions()) {
        // A negative position turns into a huge unsigned value and fails the size test.
        // playingCue() then leaves out rows whose position now belongs to another cue.
        if (std::size_t(position) < rows.size() && playingCue(show, rows[std::size_t(position)]))
            playing.push_back(position);
    }
    return playing;
}

const TimelineRow* rowOf(const ShowSnapshot& show, const std::vector<TimelineRow>& rows,
                         const PlayingCue& cue)
{
    const std::optional<int> position = show.index.timelineCueFor(cue);
    if (!position || std::size_t(*position) >= rows.size())
        return nullptr;
    const TimelineRow& row = rows[std::size_t(*position)];
    return isRowsCue(row, cue) ? &row : nullptr;
}

const TimelineRow* followedRow(const ShowSnapshot& show, const std::vector<TimelineRow>& rows)
{
    const PlayingCue* cue = followedCue(show.playingCues);
    return cue ? rowOf(show, rows, *cue) : nullptr;
}

const TimelineRow* lastFollowedRow(const TimelineState& state, const ShowSnapshot& show,
                                   const std::vector<TimelineRow>& rows)
{
    if (followedCue(show.playingCues) || !state.followPlayhead || !state.lastFollowedCueID)
        return nullptr;
    const std::optional<int> position = show.index.timelineCueWithExactId(*state.lastFollowedCueID);
    // The index and the rows may come from different lists, so the row's id is compared again,
    // here with its case.
    if (!position || std::size_t(*position) >= rows.size() ||
        rows[std::size_t(*position)].cue.id != *state.lastFollowedCueID)
        return nullptr;
    return &rows[std::size_t(*position)];
}

double reportedElapsed(const ShowSnapshot& show, const PlayingCue& cue)
{
    const double elapsed = finiteOrZero(cue.elapsed);
    // The active cue's display time is used for the followed cue only, and the larger value wins:
    // a display of 12.4 over an elapsed 12 gives 12.4.
    const PlayingCue* followed = followedCue(show.playingCues);
    if (followed && sameIdIgnoringCase(followed->id, cue.id))
        return std::max(finiteOrZero(show.activeCueElapsedTimeDisplay), elapsed);
    return elapsed;
}

double estimatedElapsed(const ShowSnapshot& show, const PlayingCue& cue)
{
    if (!cue.isRunning || cue.isPaused || !cue.lastElapsedUpdate)
        return reportedElapsed(show, cue);
    const double since = std::chrono::duration<double>(show.now - *cue.lastElapsedUpdate).count();
    // An elapsed time of 10 received 0.5 s before the snapshot, with compensation 1, gives 10.5. A
    // compensation that is 0 or not finite leaves it at 10.
    const double estimate =
        finiteOrZero(cue.lastElapsedOSC) + since * finiteOrZero(show.elapsedTimeCompensation);
    if (!std::isfinite(estimate))
        return 0;
    // QLab's elapsed time of a looping cue keeps growing over the passes; the shown value, and
    // so the estimate, is the time within the current pass.
    if (cue.infiniteLoop)
        return effectiveElapsed(cue.duration, cue.startTime, cue.endTime, estimate, true);
    return std::max(0.0, estimate);
}

std::optional<double> remainingTime(const ShowSnapshot& show, const TimelineRow& row)
{
    const PlayingCue* cue = playingCue(show, row);
    if (!cue)
        return std::nullopt;
    // The row's span comes first, then the playing cue's own known duration; with neither there is
    // no remaining time.
    const double length = row.span > 0 ? row.span : knownDuration(cue->duration).value_or(0);
    if (!(length > 0))
        return std::nullopt;
    return std::max(0.0, length - estimatedElapsed(show, *cue));
}

double progressFraction(const ShowSnapshot& show, const TimelineRow& row)
{
    const PlayingCue* cue = playingCue(show, row);
    if (!cue)
        return 0;
    double fraction;
    if (row.span > 0) {
        fraction = reportedElapsed(show, *cue) / row.span;
    } else {
        fraction = cue->percentElapsed;
        // The percentage is taken as 0…1 or 0…100: 0.45 stays and 45 becomes 0.45. Exactly 1
        // counts as complete, not as one percent.
        if (fraction > 1)
            fraction /= 100;
    }
    return drawing::bounded(fraction, 0, 1, 0);
}

std::optional<double> playheadX(const TimelineState& state, const ShowSnapshot& show,
                                const std::vector<TimelineRow>& rows)
{
    if (const PlayingCue* cue = followedCue(show.playingCues)) {
        const TimelineRow* row = rowOf(show, rows, *cue);
        // A followed cue without a row gives no playhead; the last followed row is not tried.
        if (!row)
            return std::nullopt;
        double position;
        if (row->span > 0) {
            const double elapsed = reportedElapsed(show, *cue);
            position = elapsed < 0 ? 0 : std::min(row->span, elapsed);
        } else {
            // Without a span the progress is stretched over the length laid out: start 20,
            // layoutSpan 5 and progress 0.4 give 22 s, at 10 pixels per second x = 220.
            position = progressFraction(show, *row) * row->layoutSpan;
        }
        return (row->start + position) * state.pixelsPerSecond;
    }
    if (const TimelineRow* row = lastFollowedRow(state, show, rows))
        return row->end() * state.pixelsPerSecond;
    return std::nullopt;
}

double countdownPlayTime(const TimelineState& state, const ShowSnapshot& show,
                         const std::vector<TimelineRow>& rows)
{
    if (const PlayingCue* cue = followedCue(show.playingCues)) {
        const TimelineRow* row = rowOf(show, rows, *cue);
        if (!row)
            return 0;
        const double elapsed = estimatedElapsed(show, *cue);
        // With start 20 and span 8, an estimate of 3 gives 23 and one of 9 stops at 28. Without a
        // span the play time stays at the start.
        return row->start + (elapsed >= 0 && row->span > 0 ? std::min(row->span, elapsed) : 0);
    }
    if (const TimelineRow* row = lastFollowedRow(state, show, rows))
        return row->end();
    return 0;
}

qint64 countdownSeconds(const ShowSnapshot& show, const TimelineRow& row, double playTime)
{
    if (std::optional<double> remaining = remainingTime(show, row))
        return drawing::saturatingCast<qint64>(std::floor(*remaining));
    // A row without a remaining time counts down to its end, not to its start: start 30, span 10
    // and play time 12.5 give 27.
    const double end = row.start + (row.span > 0 ? row.span : row.layoutSpan);
    if (playTime < end)
        return std::max<qint64>(0, drawing::saturatingCast<qint64>(std::floor(end - playTime)));
    return 0;
}

QString remainingSecondsText(const ShowSnapshot& show, const TimelineRow& row)
{
    const std::optional<double> remaining = remainingTime(show, row);
    if (!remaining)
        return QString();
    return QString::number(drawing::saturatingCast<qint64>(std::floor(*remaining)));
}

std::optional<QString> waveformFilePath(const ShowSnapshot& show, const TimelineRow& row)
{
    // The row's own path wins over the playing cue's, and that over the mic plot entry's; empty
    // paths are passed over like absent ones.
    if (row.cue.filePath && !row.cue.filePath->isEmpty())
        return row.cue.filePath;
    if (const PlayingCue* cue = playingCue(show, row);
        cue && cue->filePath && !cue->filePath->isEmpty())
        return cue->filePath;
    if (std::optional<int> entry = show.index.micPlotCueAt(row.index);
        entry && std::size_t(*entry) < show.micPlotCues.size()) {
        const MicPlotCue& cue = show.micPlotCues[std::size_t(*entry)];
        if (cue.filePath && !cue.filePath->isEmpty())
            return cue.filePath;
    }
    return std::nullopt;
}

bool anyCueRunning(const std::vector<PlayingCue>& playingCues)
{
    return std::any_of(playingCues.begin(), playingCues.end(),
                       [](const PlayingCue& cue) { return cue.isRunning && !cue.isPaused; });
}

} // namespace vantrel
