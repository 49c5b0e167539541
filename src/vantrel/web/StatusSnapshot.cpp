#include "StatusSnapshot.h"

#include "web/CueText.h"
#include "web/WaveformIdTable.h"

#include "show/OSCManager.h"

#include "shared/Colors.h"
#include "shared/JsonWriter.h"
#include "shared/ThreadCheck.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vantrel {
namespace {

// A share clamped to 0 to 1; not a number reads 0.
double clampedShare(double share)
{
    if (std::isnan(share) || share < 0)
        return 0;
    return std::min(share, 1.0);
}

std::optional<QString> durationLabel(const std::optional<double>& duration)
{
    if (duration && *duration > 0)
        return formatTenths(*duration);
    return std::nullopt;
}

std::optional<QString> waveformIdOf(WaveformIdTable& ids, bool wanted,
                                    const std::optional<QString>& path)
{
    if (!wanted || !path)
        return std::nullopt;
    return ids.waveformID(*path);
}

// The elapsed and remaining labels of a cue whose labels are shown at all.
void setTimeLabels(WebCue& cue, const TenthsTimes& times, TimeDisplayMode mode)
{
    if (mode != TimeDisplayMode::remainingOnly)
        cue.elapsedLabel = formatTenths(times.elapsed);
    if (mode != TimeDisplayMode::elapsedOnly && times.remaining && *times.remaining > 0)
        cue.remainingLabel = u'-' + formatTenths(*times.remaining);
}

// The cue that a mic assignment is filed under: the id itself, or else the first mic-plot
// record, then the first mic-plot cue, that carries the number.
std::optional<QString> resolvedCueID(const OSCManager& m, const std::optional<QString>& id,
                                     const std::optional<QString>& number)
{
    if (id && !id->isEmpty())
        return id;
    if (!number || number->isEmpty())
        return std::nullopt;
    for (const MicPlotRecord& record : m.micPlotRecords())
        if (record.number == number)
            return record.id;
    for (const MicPlotCue& cue : m.micPlotCues())
        if (cue.number == number)
            return cue.id;
    return std::nullopt;
}

std::vector<WebMic> micBadgesFor(const OSCManager& m, const std::optional<QString>& cueID)
{
    return micBadges(m.micPlotEnabled(), m.micCount(), m.showMode(), m.micAssignments(), cueID);
}

WebCue playingCue(const OSCManager& m, WaveformIdTable& ids, const PlayingCue& cue,
                  std::size_t index, TimeDisplayMode mode)
{
    WebCue web;
    web.id = cue.id;
    web.number = cueNumberLabel(cue.number);
    web.name = trimHorizontalSpace(cue.name).isEmpty() ? QStringLiteral(" ") : cleanCueName(cue.name);
    web.autoContinue = cue.continueMode == 1;
    web.autoFollow = cue.continueMode == 2;
    web.loop = cue.infiniteLoop;

    const TenthsTimes times = tenthsTimes(cue.elapsed, cue.duration);
    if (index > 0 || times.elapsed > 0)
        setTimeLabels(web, times, mode);
    web.durationLabel = durationLabel(cue.duration);
    if (cue.duration && *cue.duration > 0) {
        web.progress = clampedShare(cue.elapsed / *cue.duration);
    } else {
        // QLab reports the share either as 0 to 1 or as a percentage.
        const double p = cue.percentElapsed > 1 ? cue.percentElapsed / 100 : cue.percentElapsed;
        web.progress = clampedShare(p);
    }
    web.mark = cue.isPaused ? QStringLiteral("pause") : QStringLiteral("play");
    web.waveformID = waveformIdOf(ids, index == 0 && m.showPlayingCueWaveform(), cue.filePath);
    web.startTime = cue.startTime;
    web.endTime = cue.endTime;
    web.elapsedSeconds = cue.elapsed;
    web.fade = isFadeType(cue.type);
    if (index == 0)
        web.mics = micBadgesFor(m, cue.id);
    return web;
}

// The one record shown while QLab's list of running cues is not known yet.
WebCue activeCue(const OSCManager& m, WaveformIdTable& ids, TimeDisplayMode mode)
{
    WebCue web;
    web.id = QStringLiteral("active");
    web.number = cueNumberLabel(m.activeCueTargetNumber());
    web.name = cleanCueName(m.activeCueName());
    web.autoContinue = m.activeCueHasAutoContinue();
    web.autoFollow = m.activeCueHasAutoFollow();
    web.loop = m.activeCueHasLoop();

    const TenthsTimes times = tenthsTimes(m.activeCueElapsedTimeDisplay(), m.activeCueDuration());
    if (times.elapsed > 0)
        setTimeLabels(web, times, mode);
    if (!m.activeCueIsPanicking())
        web.durationLabel = durationLabel(m.activeCueDuration());
    web.progress = clampedShare(m.activeCuePercentElapsed());
    if (m.activeCueIsPanicking())
        web.mark = QStringLiteral("stop");
    else if (m.activeCueIsPaused())
        web.mark = QStringLiteral("pause");
    else if (m.activeCueIsRunning())
        web.mark = QStringLiteral("play");
    else
        web.mark = QStringLiteral("none");
    web.waveformID = waveformIdOf(ids, m.showPlayingCueWaveform(), m.activeCueFilePath());
    web.startTime = m.activeCueStartTime();
    web.endTime = m.activeCueEndTime();
    web.elapsedSeconds = m.activeCueElapsedTimeDisplay();
    web.fade = false;

    const auto& cues = m.playingCues();
    const std::optional<QString> firstID =
        cues.empty() ? std::nullopt : std::optional<QString>(cues.front().id);
    web.mics = micBadgesFor(m, resolvedCueID(m, firstID, m.activeCueTargetNumber()));
    return web;
}

WebNext nextCue(const OSCManager& m, WaveformIdTable& ids)
{
    WebNext web;
    web.name = cleanCueName(m.playheadCueName());
    web.number = cueNumberLabel(m.playheadCueTargetNumber());
    web.armed = m.playheadCueArmed();
    web.durationLabel = durationLabel(m.playheadCueDuration());
    web.waveformID = waveformIdOf(ids, m.showNextCueWaveform(), m.playheadCueFilePath());
    web.startTime = m.playheadCueStartTime();
    web.endTime = m.playheadCueEndTime();
    web.fade = isFadeType(m.playheadCueType());
    web.autoContinue = m.playheadCueContinueMode() == 1;
    web.autoFollow = m.playheadCueContinueMode() == 2;
    web.mics = micBadgesFor(m, resolvedCueID(m, m.playheadCueID(), m.playheadCueTargetNumber()));
    return web;
}

QString playingStatus(const OSCManager& m)
{
    if (m.activeCueIsPanicking())
        return QStringLiteral("stop");
    if (m.runningCueListReady()) {
        const auto& cues = m.playingCues();
        if (std::any_of(cues.begin(), cues.end(),
                        [](const PlayingCue& c) { return c.isRunning && !c.isPaused; }))
            return QStringLiteral("play");
        if (std::any_of(cues.begin(), cues.end(), [](const PlayingCue& c) { return c.isPaused; }))
            return QStringLiteral("pause");
        return QStringLiteral("idle");
    }
    if (m.activeCueIsPaused())
        return QStringLiteral("pause");
    if (m.activeCueIsRunning())
        return QStringLiteral("play");
    return QStringLiteral("idle");
}

WebTimer timer(const OSCManager& m, const QDateTime& now)
{
    WebTimer web;
    const double elapsed = m.timerElapsedTime();
    web.label = formatStopwatch(elapsed);
    // The C locale keeps the digits ASCII whatever the system's language.
    web.clock = QLocale::c().toString(now.toLocalTime(), QStringLiteral("HH:mm:ss"));
    if (m.isTimerRunning())
        web.phase = QStringLiteral("running");
    else if (elapsed == 0)
        web.phase = QStringLiteral("idle");
    else
        web.phase = QStringLiteral("stopped");
    return web;
}

QString blinkModeText(BlinkingMode mode)
{
    switch (mode) {
    case BlinkingMode::marquee: return QStringLiteral("marquee");
    case BlinkingMode::dots: return QStringLiteral("dots");
    case BlinkingMode::normal: break;
    }
    return QStringLiteral("normal");
}

WebStyle style(const OSCManager& m)
{
    WebStyle web;
    web.playingTitle = m.playingCueTitleFontSize();
    web.playingName = m.activeCueFontSize();
    web.nextTitle = m.nextCueTitleFontSize();
    web.nextName = m.playheadCueFontSize();
    web.time = m.elapsedTimeFontSize();
    web.number = m.cueNumberFontSize();
    web.compact = m.playingCueCompactFontSize();
    web.playingBadge = m.playingCueBadgeFontSize();
    web.nextBadge = m.nextCueBadgeFontSize();
    web.waveHeight = m.waveformHeight();
    web.mono = m.waveformMonoOnly();
    web.playingBorder = cssColor(m.playingCueBlinkingColor());
    web.playingBorderWidth = m.playingCueBorderWidth();
    web.playingBlink = m.playingCueBlinking();
    web.playingBlinkDuration = m.playingCueBlinkingDuration();
    web.nextBorder = cssColor(m.nextCueBlinkingColor());
    web.nextBorderWidth = m.nextCueBorderWidth();
    web.nextBlink = m.nextCueBlinking();
    web.nextBlinkDuration = m.nextCueBlinkingDuration();
    web.playingBlinkMode = blinkModeText(m.playingCueBlinkingMode());
    web.playingHighlight = m.playingCueMarqueeHighlightRange();
    web.playingDots = m.playingCueDotsCount();
    web.nextBlinkMode = blinkModeText(m.nextCueBlinkingMode());
    web.nextHighlight = m.nextCueMarqueeHighlightRange();
    web.nextDots = m.nextCueDotsCount();
    web.progress = cssColor(m.playingCueProgressColor(), 0.3);
    web.playingFill = cssColor(m.playingCueWaveformFillColor());
    web.playingStroke = cssColor(m.playingCueWaveformStrokeColor());
    web.playhead = cssColor(m.playingCuePlayheadColor());
    web.nextFill = cssColor(m.nextCueWaveformFillColor());
    web.nextStroke = cssColor(m.nextCueWaveformStrokeColor());
    web.micSize = m.micBadgeSize();
    web.micColor = cssColor(m.micBadgeColor());
    web.micText = badgeTextColor(m.micBadgeColor());
    web.micFont = badgeFontStack(m.elapsedTimeFontDesign(), m.elapsedTimeFontName());
    return web;
}

int colorByte(double component)
{
    const double scaled = std::trunc(component * 255);
    if (std::isnan(scaled))
        return 0;
    return int(std::clamp(scaled, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

void writeMics(JsonWriter& json, const std::vector<WebMic>& mics)
{
    json.key("mics").beginArray();
    for (const WebMic& mic : mics)
        json.beginObject().field("number", mic.number).field("lit", mic.lit).endObject();
    json.endArray();
}

void writeCue(JsonWriter& json, const WebCue& cue)
{
    json.beginObject()
        .field("id", cue.id)
        .optionalField("number", cue.number)
        .field("name", cue.name)
        .field("autoContinue", cue.autoContinue)
        .field("autoFollow", cue.autoFollow)
        .field("loop", cue.loop)
        .optionalField("elapsedLabel", cue.elapsedLabel)
        .optionalField("remainingLabel", cue.remainingLabel)
        .optionalField("durationLabel", cue.durationLabel)
        .field("progress", cue.progress)
        .field("mark", cue.mark)
        .optionalField("waveformID", cue.waveformID)
        .optionalField("startTime", cue.startTime)
        .optionalField("endTime", cue.endTime)
        .field("elapsedSeconds", cue.elapsedSeconds)
        .field("fade", cue.fade);
    writeMics(json, cue.mics);
    json.endObject();
}

void writeNext(JsonWriter& json, const WebNext& next)
{
    json.beginObject()
        .field("name", next.name)
        .optionalField("number", next.number)
        .optionalField("armed", next.armed)
        .optionalField("durationLabel", next.durationLabel)
        .optionalField("waveformID", next.waveformID)
        .optionalField("startTime", next.startTime)
        .optionalField("endTime", next.endTime)
        .field("fade", next.fade)
        .field("autoContinue", next.autoContinue)
        .field("autoFollow", next.autoFollow);
    writeMics(json, next.mics);
    json.endObject();
}

void writeStyle(JsonWriter& json, const WebStyle& s)
{
    json.beginObject()
        .field("playingTitle", s.playingTitle)
        .field("playingName", s.playingName)
        .field("nextTitle", s.nextTitle)
        .field("nextName", s.nextName)
        .field("time", s.time)
        .field("number", s.number)
        .field("compact", s.compact)
        .field("playingBadge", s.playingBadge)
        .field("nextBadge", s.nextBadge)
        .field("waveHeight", s.waveHeight)
        .field("mono", s.mono)
        .field("playingBorder", s.playingBorder)
        .field("playingBorderWidth", s.playingBorderWidth)
        .field("playingBlink", s.playingBlink)
        .field("playingBlinkDuration", s.playingBlinkDuration)
        .field("nextBorder", s.nextBorder)
        .field("nextBorderWidth", s.nextBorderWidth)
        .field("nextBlink", s.nextBlink)
        .field("nextBlinkDuration", s.nextBlinkDuration)
        .field("playingBlinkMode", s.playingBlinkMode)
        .field("playingHighlight", s.playingHighlight)
        .field("playingDots", s.playingDots)
        .field("nextBlinkMode", s.nextBlinkMode)
        .field("nextHighlight", s.nextHighlight)
        .field("nextDots", s.nextDots)
        .field("progress", s.progress)
        .field("playingFill", s.playingFill)
        .field("playingStroke", s.playingStroke)
        .field("playhead", s.playhead)
        .field("nextFill", s.nextFill)
        .field("nextStroke", s.nextStroke)
        .field("micSize", s.micSize)
        .field("micColor", s.micColor)
        .field("micText", s.micText)
        .field("micFont", s.micFont)
        .endObject();
}

} // namespace

std::optional<QString> cueNumberLabel(const std::optional<QString>& number)
{
    if (!number || number->isEmpty())
        return std::nullopt;
    const QString lower = number->toLower();
    if (lower == u"active" || lower == u"playhead")
        return std::nullopt;
    if (std::none_of(number->cbegin(), number->cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return u'#' + *number;
}

bool isFadeType(const std::optional<QString>& type)
{
    return type && trimHorizontalSpace(*type).compare(u"Fade", Qt::CaseInsensitive) == 0;
}

QString cssColor(const QColor& color, std::optional<double> alpha)
{
    const SRGBComponents c = sRGBComponents(color);
    return QString::asprintf("rgba(%d,%d,%d,%.3f)", colorByte(c.red), colorByte(c.green),
                             colorByte(c.blue), alpha.value_or(c.alpha));
}

QString badgeTextColor(const QColor& color)
{
    return wantsDarkText(color) ? QStringLiteral("#000") : QStringLiteral("#fff");
}

QString badgeFontStack(FontDesign design, const std::optional<QString>& fontName)
{
    QString stack;
    switch (design) {
    case FontDesign::rounded: stack = QStringLiteral("ui-rounded, -apple-system, sans-serif"); break;
    case FontDesign::serif: stack = QStringLiteral("ui-serif, Georgia, serif"); break;
    case FontDesign::monospaced:
        stack = QStringLiteral("ui-monospace, SFMono-Regular, Menlo, monospace");
        break;
    case FontDesign::defaultDesign:
        stack = QStringLiteral("-apple-system, BlinkMacSystemFont, sans-serif");
        break;
    }
    if (!fontName || fontName->isEmpty())
        return stack;
    QString quoted = *fontName;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + QStringLiteral("\", ") + stack;
}

std::vector<WebMic> micBadges(bool micPlotEnabled, qint64 micCount, ShowMode mode,
                              const QHash<QString, std::vector<qint64>>& assignments,
                              const std::optional<QString>& cueID)
{
    if (!micPlotEnabled || micCount < 1)
        return {};
    std::set<qint64> lit;
    if (cueID)
        if (const auto it = assignments.constFind(*cueID); it != assignments.cend())
            for (const qint64 mic : *it)
                if (mic >= 1 && mic <= micCount)
                    lit.insert(mic);

    std::vector<WebMic> badges;
    if (mode == ShowMode::performance) {
        for (const qint64 mic : lit)
            badges.push_back({mic, true});
    } else {
        for (qint64 mic = 1; mic <= micCount; ++mic)
            badges.push_back({mic, lit.count(mic) > 0});
    }
    return badges;
}

WebSnapshot makeSnapshot(const OSCManager& m, WaveformIdTable& ids, const QDateTime& now)
{
    VANTREL_ASSERT_MAIN_THREAD();
    WebSnapshot snapshot;
    const TimeDisplayMode mode = m.timeDisplayMode();
    if (m.runningCueListReady()) {
        const auto& cues = m.playingCues();
        snapshot.playing.reserve(cues.size());
        for (std::size_t i = 0; i < cues.size(); ++i)
            snapshot.playing.push_back(playingCue(m, ids, cues[i], i, mode));
    } else {
        snapshot.playing.push_back(activeCue(m, ids, mode));
    }
    snapshot.next = nextCue(m, ids);
    snapshot.showPlaying = m.showPlayingCue();
    snapshot.showNext = m.showNextCue();
    snapshot.showTimer = m.showTimer();
    snapshot.connected = m.isConnected();
    snapshot.swap = m.swapCuePositions();
    snapshot.playingReady = m.runningCueListReady();
    snapshot.playingStatus = playingStatus(m);
    snapshot.timeMode = rawValue(mode);
    snapshot.timer = timer(m, now);
    snapshot.style = style(m);
    return snapshot;
}

const WebSnapshot& emptySnapshot()
{
    static const WebSnapshot empty;
    return empty;
}

QByteArray encodeSnapshot(const WebSnapshot& s)
{
    JsonWriter json;
    json.beginObject()
        .field("showPlaying", s.showPlaying)
        .field("showNext", s.showNext)
        .field("showTimer", s.showTimer)
        .field("connected", s.connected)
        .field("swap", s.swap)
        .field("playingReady", s.playingReady)
        .field("playingStatus", s.playingStatus)
        .field("timeMode", s.timeMode)
        .key("playing")
        .beginArray();
    for (const WebCue& cue : s.playing)
        writeCue(json, cue);
    json.endArray().key("next");
    writeNext(json, s.next);
    json.key("timer")
        .beginObject()
        .field("label", s.timer.label)
        .field("clock", s.timer.clock)
        .field("phase", s.timer.phase)
        .endObject()
        .key("style");
    writeStyle(json, s.style);
    json.endObject();
    return json.take();
}

} // namespace vantrel
