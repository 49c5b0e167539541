/*
 * Copies what the show model displays into plain values and turns such values into JSON.
 * makeSnapshot() does the first half on the main thread: helpers for the cues, the timer and the
 * style read the model or its cards and settle the texts. encodeSnapshot() does the second half
 * from the values alone, so it needs neither the model nor its thread. It is driven by the
 * membersOf tables: writeObject() walks a block's table, and writeMember() chooses by the field's
 * type how to write it, going back to writeObject() for nested blocks.
 */
#include "StatusSnapshot.h"

#include "web/WaveformIdTable.h"

#include "show/OSCManager.h"
#include "show/cues/CueCards.h"
#include "show/cues/CueText.h"

#include "shared/Colors.h"
#include "shared/JsonWriter.h"
#include "shared/ThreadCheck.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vantrel {
namespace {

// A card without a path gets no id and leaves the table untouched.
std::optional<QString> waveformIdOf(WaveformIdTable& ids, const std::optional<QString>& path)
{
    return path ? ids.waveformID(*path) : std::nullopt;
}

// The return after the switch serves none and any value outside the enumerators. With no default
// label, compilers can warn when a new enumerator is not handled.
QString markText(CueMark mark)
{
    switch (mark) {
    case CueMark::play: return QStringLiteral("play");
    case CueMark::pause: return QStringLiteral("pause");
    case CueMark::stop: return QStringLiteral("stop");
    case CueMark::none: break;
    }
    return QStringLiteral("none");
}

QString playingStatusText(PlayingStatus status)
{
    switch (status) {
    case PlayingStatus::play: return QStringLiteral("play");
    case PlayingStatus::pause: return QStringLiteral("pause");
    case PlayingStatus::stop: return QStringLiteral("stop");
    case PlayingStatus::idle: break;
    }
    return QStringLiteral("idle");
}

// Copies the card field by field. Only two fields change form: the mark becomes text, and the
// waveform's file path is replaced by an id from the table, so the path itself does not reach the
// JSON.
WebCue webCue(const CueCard& card, WaveformIdTable& ids)
{
    WebCue web;
    web.id = card.id;
    web.number = card.number;
    web.name = card.name;
    web.autoContinue = card.autoContinue;
    web.autoFollow = card.autoFollow;
    web.loop = card.loop;
    web.elapsedLabel = card.elapsedLabel;
    web.remainingLabel = card.remainingLabel;
    web.durationLabel = card.durationLabel;
    web.progress = card.progress;
    web.mark = markText(card.mark);
    web.waveformID = waveformIdOf(ids, card.waveformPath);
    web.startTime = card.startTime;
    web.endTime = card.endTime;
    web.elapsedSeconds = card.elapsedSeconds;
    web.fade = card.fade;
    web.mics = card.mics;
    return web;
}

WebNext webNext(const NextCueCard& card, WaveformIdTable& ids)
{
    WebNext web;
    web.name = card.name;
    web.number = card.number;
    web.armed = card.armed;
    web.durationLabel = card.durationLabel;
    web.waveformID = waveformIdOf(ids, card.waveformPath);
    web.startTime = card.startTime;
    web.endTime = card.endTime;
    web.fade = card.fade;
    web.autoContinue = card.autoContinue;
    web.autoFollow = card.autoFollow;
    web.mics = card.mics;
    return web;
}

// The time of day as the clock shows it. Local time is found from the system's time zone file,
// read again at each conversion, and snapshots are built many times a second while browsers
// poll, so the text is kept for the second it shows.
QString clockText(const QDateTime& now)
{
    // Thread-local, so the kept text needs no lock. A change of time zone shows when the next
    // second is formatted.
    thread_local std::optional<qint64> shownSecond;
    thread_local QString shown;
    // An invalid time has no second to file the text under, so it bypasses the kept text and
    // leaves it as it was.
    if (!now.isValid())
        return QLocale::c().toString(now.toLocalTime(), QStringLiteral("HH:mm:ss"));
    const qint64 milliseconds = now.toMSecsSinceEpoch();
    // Rounds down also before 1970, where integer division rounds towards zero: -1500 ms gives -1
    // with remainder -500, hence second -2. Without the correction, -500 ms and 500 ms would both
    // be second 0 and share one text.
    const qint64 second = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    // An empty optional differs from any number, so a thread's first call always formats.
    if (shownSecond != second) {
        // The C locale keeps the digits ASCII whatever the system's language.
        shown = QLocale::c().toString(now.toLocalTime(), QStringLiteral("HH:mm:ss"));
        shownSecond = second;
    }
    return shown;
}

// The elapsed time is read once, so the label and the phase rest on the same value. A running
// timer is "running" even at zero; one that is not running is "idle" at exactly zero and "stopped"
// otherwise.
WebTimer timer(const OSCManager& m, const QDateTime& now)
{
    WebTimer web;
    const double elapsed = m.timerElapsedTime();
    web.label = formatStopwatch(elapsed);
    web.clock = clockText(now);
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
    // The fixed 0.3 replaces the alpha of the chosen colour, so opaque blue becomes
    // rgba(0,0,255,0.300).
    web.progress = cssColor(m.playingCueProgressColor(), 0.3);
    web.playingFill = cssColor(m.playingCueWaveformFillColor());
    web.playingStroke = cssColor(m.playingCueWaveformStrokeColor());
    web.playhead = cssColor(m.playingCuePlayheadColor());
    web.nextFill = cssColor(m.nextCueWaveformFillColor());
    web.nextStroke = cssColor(m.nextCueWaveformStrokeColor());
    web.micSize = m.micBadgeSize();
    web.micColor = cssColor(m.micBadgeColor());
    // Chosen from the same colour as micColor, so the text keeps its contrast when the badge
    // colour changes.
    web.micText = badgeTextColor(m.micBadgeColor());
    // The badges have no font setting of their own here: they follow the design and name chosen
    // for the elapsed time.
    web.micFont = badgeFontStack(m.elapsedTimeFontDesign(), m.elapsedTimeFontName());
    return web;
}

// `value` as asprintf's "%.3f" writes it: correctly rounded, ties away from zero (std::to_chars
// rounds them to even), zero without a sign, any NaN as "nan".
char* writeThreeDecimals(char* first, char* last, double value)
{
    if (std::isnan(value))
        return std::copy_n("nan", 3, first);
    // Both zeros compare equal to 0, so this drops the sign of -0. A small negative number is not
    // caught: -0.0001 still comes out as "-0.000".
    if (value == 0)
        value = 0; // not -0
    // A tie lies exactly halfway between two thousandths: 16 × value is an odd integer, and the
    // value's four decimals end in 25 or 75. The 5 is dropped and the 2 or 7 raised.
    const double sixteenths = value * 16;
    // Half a thousandth is 1/2000, or 1/(16 × 125), and a double is a whole number over a power of
    // two, so only odd sixteenths can tie: 0.0625 gives 1 and is a tie, 0.5 gives 8 and is not.
    // The finite test matters because the remainder of an infinity is NaN, which differs from 0
    // and would pass for a tie.
    const bool tie = std::isfinite(sixteenths) && std::trunc(sixteenths) == sixteenths &&
                     std::fmod(sixteenths, 2) != 0;
    if (!tie)
        return std::to_chars(first, last, value, std::chars_format::fixed, 3).ptr;
    // Four decimals write a tie exactly, and the - 1 cuts off its final 5. For 0.0625 that leaves
    // "0.062", and raising the last digit gives "0.063", where rounding to even would have kept
    // "0.062". The digit raised is a 2 or a 7, so there is never a carry.
    char* const end = std::to_chars(first, last, value, std::chars_format::fixed, 4).ptr - 1;
    ++end[-1];
    return end;
}

// Truncates instead of rounding: 0.5 gives 127.5 and so 127. The result is not held to 0 to 255; a
// component of 2.0 gives 510.
int colorByte(double component)
{
    const double scaled = std::trunc(component * 255);
    // Clamping passes NaN through, and converting NaN or a number beyond int's range to int is
    // undefined, so NaN is answered here and the rest is clamped before the cast.
    if (std::isnan(scaled))
        return 0;
    return int(std::clamp(scaled, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

// One member of a snapshot block: its JSON key (the field's name) and the field.
template <typename Block, typename T>
struct Member {
    // Plain text that the compiler does not compare with the field, so renaming a field means
    // changing its key by hand as well.
    std::string_view key;
    T Block::*field;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <typename Block, typename T>
Member(std::string_view, T Block::*) -> Member<Block, T>;

// The members of each block, in the order they are written.
template <typename T>
constexpr std::nullptr_t membersOf = nullptr; // not a block
// Having a specialisation is what makes a type a block, to be written as an object. A field added
// to a struct but not to its table compiles and is silently missing from the JSON.
template <>
constexpr auto membersOf<WebMic> = std::tuple{
    Member{"number", &WebMic::number},
    Member{"lit", &WebMic::lit},
};
// The tuple's order is the order of the keys in the JSON, so it has to follow the declaration
// order in the header, which promises it.
template <>
constexpr auto membersOf<WebCue> = std::tuple{
    Member{"id", &WebCue::id},
    Member{"number", &WebCue::number},
    Member{"name", &WebCue::name},
    Member{"autoContinue", &WebCue::autoContinue},
    Member{"autoFollow", &WebCue::autoFollow},
    Member{"loop", &WebCue::loop},
    Member{"elapsedLabel", &WebCue::elapsedLabel},
    Member{"remainingLabel", &WebCue::remainingLabel},
    Member{"durationLabel", &WebCue::durationLabel},
    Member{"progress", &WebCue::progress},
    Member{"mark", &WebCue::mark},
    Member{"waveformID", &WebCue::waveformID},
    Member{"startTime", &WebCue::startTime},
    Member{"endTime", &WebCue::endTime},
    Member{"elapsedSeconds", &WebCue::elapsedSeconds},
    Member{"fade", &WebCue::fade},
    Member{"mics", &WebCue::mics},
};
template <>
constexpr auto membersOf<WebNext> = std::tuple{
    Member{"name", &WebNext::name},
    Member{"number", &WebNext::number},
    Member{"armed", &WebNext::armed},
    Member{"durationLabel", &WebNext::durationLabel},
    Member{"waveformID", &WebNext::waveformID},
    Member{"startTime", &WebNext::startTime},
    Member{"endTime", &WebNext::endTime},
    Member{"fade", &WebNext::fade},
    Member{"autoContinue", &WebNext::autoContinue},
    Member{"autoFollow", &WebNext::autoFollow},
    Member{"mics", &WebNext::mics},
};
template <>
constexpr auto membersOf<WebTimer> = std::tuple{
    Member{"label", &WebTimer::label},
    Member{"clock", &WebTimer::clock},
    Member{"phase", &WebTimer::phase},
};
// The progress key here holds a colour as text, while the one in a cue holds a number from 0 to 1.
template <>
constexpr auto membersOf<WebStyle> = std::tuple{
    Member{"playingTitle", &WebStyle::playingTitle},
    Member{"playingName", &WebStyle::playingName},
    Member{"nextTitle", &WebStyle::nextTitle},
    Member{"nextName", &WebStyle::nextName},
    Member{"time", &WebStyle::time},
    Member{"number", &WebStyle::number},
    Member{"compact", &WebStyle::compact},
    Member{"playingBadge", &WebStyle::playingBadge},
    Member{"nextBadge", &WebStyle::nextBadge},
    Member{"waveHeight", &WebStyle::waveHeight},
    Member{"mono", &WebStyle::mono},
    Member{"playingBorder", &WebStyle::playingBorder},
    Member{"playingBorderWidth", &WebStyle::playingBorderWidth},
    Member{"playingBlink", &WebStyle::playingBlink},
    Member{"playingBlinkDuration", &WebStyle::playingBlinkDuration},
    Member{"nextBorder", &WebStyle::nextBorder},
    Member{"nextBorderWidth", &WebStyle::nextBorderWidth},
    Member{"nextBlink", &WebStyle::nextBlink},
    Member{"nextBlinkDuration", &WebStyle::nextBlinkDuration},
    Member{"playingBlinkMode", &WebStyle::playingBlinkMode},
    Member{"playingHighlight", &WebStyle::playingHighlight},
    Member{"playingDots", &WebStyle::playingDots},
    Member{"nextBlinkMode", &WebStyle::nextBlinkMode},
    Member{"nextHighlight", &WebStyle::nextHighlight},
    Member{"nextDots", &WebStyle::nextDots},
    Member{"progress", &WebStyle::progress},
    Member{"playingFill", &WebStyle::playingFill},
    Member{"playingStroke", &WebStyle::playingStroke},
    Member{"playhead", &WebStyle::playhead},
    Member{"nextFill", &WebStyle::nextFill},
    Member{"nextStroke", &WebStyle::nextStroke},
    Member{"micSize", &WebStyle::micSize},
    Member{"micColor", &WebStyle::micColor},
    Member{"micText", &WebStyle::micText},
    Member{"micFont", &WebStyle::micFont},
};
// The root block. Its playing member is a list of blocks, and next, timer and style are single
// blocks, so writing this one reaches all the other tables.
template <>
constexpr auto membersOf<WebSnapshot> = std::tuple{
    Member{"showPlaying", &WebSnapshot::showPlaying},
    Member{"showNext", &WebSnapshot::showNext},
    Member{"showTimer", &WebSnapshot::showTimer},
    Member{"connected", &WebSnapshot::connected},
    Member{"swap", &WebSnapshot::swap},
    Member{"playingReady", &WebSnapshot::playingReady},
    Member{"playingStatus", &WebSnapshot::playingStatus},
    Member{"timeMode", &WebSnapshot::timeMode},
    Member{"playing", &WebSnapshot::playing},
    Member{"next", &WebSnapshot::next},
    Member{"timer", &WebSnapshot::timer},
    Member{"style", &WebSnapshot::style},
};

// Holds for types with their own membersOf table. Others, such as QString or double, get the
// primary template's nullptr and are written as plain values.
template <typename T>
concept Block = !std::is_null_pointer_v<std::remove_cvref_t<decltype(membersOf<T>)>>;

// Declared ahead because the block overloads of writeMember() call it and its definition calls
// them.
template <Block B>
void writeObject(JsonWriter& json, const B& block);

// One member by the kind of its value: a plain value, an optional one (left out when absent), a
// block or a list of blocks.
void writeMember(JsonWriter& json, std::string_view key, const auto& value)
{
    json.field(key, value);
}

// More specialised than the const auto& overload, so it wins for an optional. An absent waveformID
// thus leaves no key behind.
template <typename T>
void writeMember(JsonWriter& json, std::string_view key, const std::optional<T>& value)
{
    json.optionalField(key, value);
}

// Matches the same arguments as the const auto& overload; the Block constraint is what makes this
// one preferred.
template <Block B>
void writeMember(JsonWriter& json, std::string_view key, const B& block)
{
    writeObject(json.key(key), block);
}

template <Block B>
void writeMember(JsonWriter& json, std::string_view key, const std::vector<B>& blocks)
{
    // An empty list still gets its key and an empty array, unlike an absent optional.
    json.key(key).beginArray();
    for (const B& block : blocks)
        writeObject(json, block);
    json.endArray();
}

template <Block B>
void writeObject(JsonWriter& json, const B& block)
{
    json.beginObject();
    // The comma fold runs from left to right, which is what turns the table's order into the order
    // of the keys. The member access binds tighter than .*, so member.field is read first and then
    // applied to the block.
    std::apply(
        [&](const auto&... member) { (writeMember(json, member.key, block.*member.field), ...); },
        membersOf<B>);
    json.endObject();
}

} // namespace

QString cssColor(const QColor& color, std::optional<double> alpha)
{
    // Written by hand, not with QString::asprintf: a snapshot holds a dozen colours, and the
    // formatting machinery was most of their cost. The text stays what asprintf wrote.
    const SRGBComponents c = sRGBComponents(color);
    // The results of to_chars are not checked, so the buffer must hold the longest text. That is 5
    // characters for the opening, at most 36 for three integers with their commas (-2147483648
    // takes 11), at most 314 for the alpha and 1 for the parenthesis: 356 of the 400.
    char text[400] = "rgba("; // 320 characters hold the widest double in fixed notation
    char* const last = text + sizeof text - 1; // room for the closing parenthesis
    char* end = text + 5;
    for (const double component : {c.red, c.green, c.blue}) {
        end = std::to_chars(end, last, colorByte(component)).ptr;
        *end++ = ',';
    }
    // A given alpha wins over the colour's own, even when it is 0, because only an absent one
    // falls back.
    end = writeThreeDecimals(end, last, alpha.value_or(c.alpha));
    *end++ = ')';
    return QString::fromLatin1(text, end - text);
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
    // A missing name and an empty one mean the same: the design's stack stands alone, without an
    // empty quoted family in front.
    if (!fontName || fontName->isEmpty())
        return stack;
    QString quoted = *fontName;
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash just
    // put before a quote would itself be doubled, and the quote would end the CSS string early.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'"', QStringLiteral("\\\""));
    // The design's stack stays behind the chosen font as a fallback for browsers without it: Menlo
    // with the serif design gives "Menlo", ui-serif, Georgia, serif.
    return u'"' + quoted + QStringLiteral("\", ") + stack;
}

// Takes plain values out of the model in one call on its own thread, so the result can be handed
// to another thread and encoded there. The one thing it changes is ids, through the cards'
// waveform paths.
WebSnapshot makeSnapshot(const OSCManager& m, WaveformIdTable& ids, const QDateTime& now)
{
    VANTREL_ASSERT_MAIN_THREAD();
    WebSnapshot snapshot;
    const TimeDisplayMode mode = m.timeDisplayMode();
    // A known list may be empty, and playing is then empty too. While the list is unknown, playing
    // holds exactly one record, made from the active cue. The playingReady flag set below tells
    // the page which case it has.
    if (m.runningCueListReady()) {
        const auto& cues = m.playingCues();
        snapshot.playing.reserve(cues.size());
        for (std::size_t i = 0; i < cues.size(); ++i)
            snapshot.playing.push_back(webCue(playingCueCard(m, cues[i], i), ids));
    } else {
        snapshot.playing.push_back(webCue(activeCueCard(m), ids));
    }
    snapshot.next = webNext(nextCueCard(m), ids);
    snapshot.showPlaying = m.showPlayingCue();
    snapshot.showNext = m.showNextCue();
    snapshot.showTimer = m.showTimer();
    snapshot.connected = m.isConnected();
    snapshot.swap = m.swapCuePositions();
    snapshot.playingReady = m.runningCueListReady();
    snapshot.playingStatus = playingStatusText(playingStatus(m));
    snapshot.timeMode = rawValue(mode);
    snapshot.timer = timer(m, now);
    snapshot.style = style(m);
    return snapshot;
}

const WebSnapshot& emptySnapshot()
{
    // Built from the field defaults on the first call. The language makes that initialisation
    // happen once even when threads race for it, and the reference stays valid until the program's
    // statics are destroyed.
    static const WebSnapshot empty;
    return empty;
}

// Uses a writer of its own for each call and shares nothing, so calls may run side by side.
QByteArray encodeSnapshot(const WebSnapshot& snapshot)
{
    JsonWriter json;
    writeObject(json, snapshot);
    return json.take();
}

} // namespace vantrel
