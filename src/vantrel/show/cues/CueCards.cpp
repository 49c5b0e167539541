/*
 * Turns the show model's current values into the plain values a cue card shows. Three builders
 * share the work: one for a listed playing cue, one for the active-cue fields and one for the
 * playhead. They pass numbers, durations, waveforms and mics through the same small helpers, so a
 * rule changed in a helper changes on all the cards that use it. Nothing is kept between calls,
 * and a label left without a value is one not to show.
 */
#include "show/cues/CueCards.h"

#include "show/OSCManager.h"
#include "show/cues/CueText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel {
namespace {

// A share clamped to 0 to 1; not a number reads 0.
double clampedShare(double share)
{
    // NaN needs its own test: it fails every comparison, and std::min would hand it on as the
    // progress.
    if (std::isnan(share) || share < 0)
        return 0;
    return std::min(share, 1.0);
}

std::optional<QString> cueDurationLabel(const std::optional<double>& duration)
{
    // A duration of 0 or below gets no label, the same as an unknown one.
    if (duration && *duration > 0)
        return formatTenths(*duration);
    return std::nullopt;
}

std::optional<QString> shownWaveform(bool shown, const std::optional<QString>& path)
{
    return shown ? path : std::nullopt;
}

// The elapsed and remaining labels of a card whose times are shown at all.
void setCardTimeLabels(CueCard& card, const TenthsTimes& times, TimeDisplayMode mode)
{
    if (showsElapsedTime(mode))
        card.elapsedLabel = formatTenths(times.elapsed);
    // At the end of a cue, remaining is 0 and the label is dropped, so "-0:00.0" never shows.
    if (showsRemainingTime(mode) && times.remaining && *times.remaining > 0)
        card.remainingLabel = u'-' + formatTenths(*times.remaining);
}

} // namespace

std::optional<QString> cueNumberLabel(const std::optional<QString>& number)
{
    if (!number || number->isEmpty())
        return std::nullopt;
    const QString lower = number->toLower();
    if (lower == u"active" || lower == u"playhead")
        return std::nullopt;
    // One digit anywhere is enough: "A12" gives "#A12", while "A" gives no label. An empty number
    // has already left above.
    if (std::none_of(number->cbegin(), number->cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return u'#' + *number;
}

bool isFadeType(const std::optional<QString>& type)
{
    return type && trimHorizontalSpace(*type).compare(u"Fade", Qt::CaseInsensitive) == 0;
}

bool showsElapsedTime(TimeDisplayMode mode)
{
    // Tested by exclusion, as in showsRemainingTime, so a mode that is neither remainingOnly nor
    // elapsedOnly shows both times.
    return mode != TimeDisplayMode::remainingOnly;
}

bool showsRemainingTime(TimeDisplayMode mode)
{
    return mode != TimeDisplayMode::elapsedOnly;
}

std::optional<TimeRowTexts> timeRowTexts(TimeDisplayMode mode, std::optional<double> remaining,
                                         double elapsedShown)
{
    // Written as a negated comparison so that NaN also gives no row.
    if (!(elapsedShown > 0))
        return std::nullopt;
    TimeRowTexts texts;
    if (showsElapsedTime(mode))
        texts.elapsed = formatTenths(elapsedShown);
    if (showsRemainingTime(mode) && remaining && *remaining > 0)
        texts.remaining = u'-' + formatTenths(*remaining);
    if (!texts.elapsed && !texts.remaining)
        return std::nullopt;
    return texts;
}

// Works from the start time, not from a count kept between calls. With a pre-wait of 5 s begun 2 s
// before `now`, 3 s remain and the fraction is 0.4.
std::optional<PreWaitProgress> preWaitProgress(const PlayingCue& cue, Clock::TimePoint now)
{
    if (!cue.preWait)
        return std::nullopt;
    const double p = *cue.preWait;
    double remaining = 0;
    // Without a start time `remaining` stays 0, so the check at the end returns nothing.
    if (p > 0 && cue.preWaitStartedAt) {
        const double gone = std::chrono::duration<double>(now - *cue.preWaitStartedAt).count();
        remaining = std::max(p - gone, 0.0);
    }
    // The clamp holds the fraction at 0 should `now` lie before the start, where `remaining`
    // exceeds the whole pre-wait. The test on p avoids dividing by zero.
    const double fraction = p > 0 ? std::clamp((p - remaining) / p, 0.0, 1.0) : 0;
    if (!(remaining > 0.02) || !cue.isInPreWait())
        return std::nullopt;
    return PreWaitProgress{remaining, fraction};
}

QString preWaitLabel(double remaining)
{
    return QStringLiteral("PREWAITING ") + formatWholeSeconds(remaining);
}

std::vector<CueMic> micBadges(bool micPlotEnabled, qint64 micCount, ShowMode mode,
                              const QHash<QString, std::vector<qint64>>& assignments,
                              const std::optional<QString>& cueID)
{
    if (!micPlotEnabled || micCount < 1)
        return {};
    // The cue's mics as stored: performance shows this list as it stands, repeats included.
    std::vector<qint64> assigned;
    // A cue without an id or without stored mics leaves the list empty: performance then shows no
    // badges, rehearsal shows them all unlit.
    if (cueID)
        if (const auto it = assignments.constFind(*cueID); it != assignments.cend())
            for (const qint64 mic : *it)
                if (mic >= 1 && mic <= micCount)
                    assigned.push_back(mic);

    std::vector<CueMic> badges;
    // With micCount 4 and stored mics 3, 1, 3, 9, performance gives 3, 1, 3, all lit; rehearsal
    // gives 1 to 4 with 1 and 3 lit.
    if (mode == ShowMode::performance) {
        for (const qint64 mic : assigned)
            badges.push_back({mic, true});
    } else {
        for (qint64 mic = 1; mic <= micCount; ++mic)
            badges.push_back(
                {mic, std::find(assigned.begin(), assigned.end(), mic) != assigned.end()});
    }
    return badges;
}

std::vector<CueMic> micBadges(const OSCManager& m, const std::optional<QString>& cueID)
{
    return micBadges(m.micPlotEnabled(), m.micCount(), m.showMode(), m.micAssignments(), cueID);
}

PlayingStatus playingStatus(const OSCManager& m)
{
    // Panic is asked first because it overrides whatever the running-cue list says.
    if (m.activeCueIsPanicking())
        return PlayingStatus::stop;
    // Once the list is known it alone decides: an empty list reads idle even if the active cue's
    // flags say otherwise. One unpaused running cue outweighs any number of paused ones.
    if (m.runningCueListReady()) {
        const auto& cues = m.playingCues();
        if (std::any_of(cues.begin(), cues.end(),
                        [](const PlayingCue& c) { return c.isRunning && !c.isPaused; }))
            return PlayingStatus::play;
        if (std::any_of(cues.begin(), cues.end(), [](const PlayingCue& c) { return c.isPaused; }))
            return PlayingStatus::pause;
        return PlayingStatus::idle;
    }
    // Pause is tested before running, so an active cue flagged as both reads as paused.
    if (m.activeCueIsPaused())
        return PlayingStatus::pause;
    if (m.activeCueIsRunning())
        return PlayingStatus::play;
    return PlayingStatus::idle;
}

CueCard playingCueCard(const OSCManager& m, const PlayingCue& cue, std::size_t index)
{
    CueCard card;
    card.id = cue.id;
    card.number = cueNumberLabel(cue.number);
    // A blank name becomes a single space here, since cleanCueName would turn it into "NO CUE"
    // although a cue is playing.
    card.name =
        trimHorizontalSpace(cue.name).isEmpty() ? QStringLiteral(" ") : cleanCueName(cue.name);
    card.autoContinue = cue.continueMode == 1;
    card.autoFollow = cue.continueMode == 2;
    card.loop = cue.infiniteLoop;

    const TenthsTimes times = tenthsTimes(cue.elapsed, cue.duration);
    // The test uses the rounded time: at 0.04 s the first card still has no time labels, at 0.05 s
    // it has them.
    if (index > 0 || times.elapsed > 0)
        setCardTimeLabels(card, times, m.timeDisplayMode());
    card.durationLabel = cueDurationLabel(cue.duration);
    // A known duration gives the share from the elapsed time; the reported share serves only when
    // there is none, and the division needs a duration above 0.
    if (cue.duration && *cue.duration > 0) {
        card.progress = clampedShare(cue.elapsed / *cue.duration);
    } else {
        // QLab reports the share either as 0 to 1 or as a percentage.
        const double p = cue.percentElapsed > 1 ? cue.percentElapsed / 100 : cue.percentElapsed;
        // A reported 45 becomes 0.45. Exactly 1 counts as the whole cue, not as one percent.
        card.progress = clampedShare(p);
    }
    // A listed cue is marked as playing unless paused; its isRunning flag is not consulted here.
    card.mark = cue.isPaused ? CueMark::pause : CueMark::play;
    card.waveformPath = shownWaveform(index == 0 && m.showPlayingCueWaveform(), cue.filePath);
    card.startTime = cue.startTime;
    card.endTime = cue.endTime;
    card.elapsedSeconds = cue.elapsed;
    card.fade = isFadeType(cue.type);
    if (index == 0)
        card.mics = micBadges(m, cue.id);
    return card;
}

CueCard activeCueCard(const OSCManager& m)
{
    CueCard card;
    card.id = QStringLiteral("active");
    card.number = cueNumberLabel(m.activeCueTargetNumber());
    card.name = cleanCueName(m.activeCueName());
    card.autoContinue = m.activeCueHasAutoContinue();
    card.autoFollow = m.activeCueHasAutoFollow();
    card.loop = m.activeCueHasLoop();

    const TenthsTimes times = tenthsTimes(m.activeCueElapsedTimeDisplay(), m.activeCueDuration());
    // There is no index to consider here, so the labels wait for the first tenth, as on the first
    // playing card.
    if (times.elapsed > 0)
        setCardTimeLabels(card, times, m.timeDisplayMode());
    // A panicking cue keeps its elapsed and remaining labels but loses its duration label.
    if (!m.activeCueIsPanicking())
        card.durationLabel = cueDurationLabel(m.activeCueDuration());
    card.progress = clampedShare(m.activeCuePercentElapsed());
    // The order matters when several flags are set: panic wins over pause, and pause over running.
    // With none set the mark stays none.
    if (m.activeCueIsPanicking())
        card.mark = CueMark::stop;
    else if (m.activeCueIsPaused())
        card.mark = CueMark::pause;
    else if (m.activeCueIsRunning())
        card.mark = CueMark::play;
    card.waveformPath = shownWaveform(m.showPlayingCueWaveform(), m.activeCueFilePath());
    card.startTime = m.activeCueStartTime();
    card.endTime = m.activeCueEndTime();
    card.elapsedSeconds = m.activeCueElapsedTimeDisplay();

    const auto& cues = m.playingCues();
    // front() must not be called on an empty list, so without playing cues only the target number
    // is left to resolve the mics' cue.
    const std::optional<QString> firstID =
        cues.empty() ? std::nullopt : std::optional<QString>(cues.front().id);
    card.mics = micBadges(m, m.resolvedCueID(firstID, m.activeCueTargetNumber()));
    return card;
}

NextCueCard nextCueCard(const OSCManager& m)
{
    NextCueCard card;
    card.name = cleanCueName(m.playheadCueName());
    card.number = cueNumberLabel(m.playheadCueTargetNumber());
    card.armed = m.playheadCueArmed();
    card.durationLabel = cueDurationLabel(m.playheadCueDuration());
    card.waveformPath = shownWaveform(m.showNextCueWaveform(), m.playheadCueFilePath());
    card.startTime = m.playheadCueStartTime();
    card.endTime = m.playheadCueEndTime();
    card.fade = isFadeType(m.playheadCueType());
    card.autoContinue = m.playheadCueContinueMode() == 1;
    card.autoFollow = m.playheadCueContinueMode() == 2;
    // Mics are stored by cue id, so the playhead's id and number are resolved to one before the
    // lookup.
    card.mics = micBadges(m, m.resolvedCueID(m.playheadCueID(), m.playheadCueTargetNumber()));
    return card;
}

} // namespace vantrel
