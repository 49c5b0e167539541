/*
 * Describes the settings as rows, each tying a ShowSettings member to its key, read rule and
 * interface hints, so that loading, storing and generic access need no code per setting. A row's
 * member pointer fixes its kind; the kind fixes the write rule, and that in turn the kind of value
 * expected in the store. valueIn() and assign() visit the same pointer to copy a value out of or
 * into a settings object. The table is built once and not changed, so pointers and references to
 * rows stay valid.
 */
#include "show/settings/SettingsTable.h"

#include <algorithm>

namespace vantrel {

// valueIn() puts a field's type into SettingValue, so a type added to one variant needs its
// partner in the other. This compares counts only, not the types or their order.
static_assert(std::variant_size_v<SettingField> == std::variant_size_v<SettingValue>);
// Relies on fontDesign being the last kind; a kind added after it must be named here instead.
static_assert(std::variant_size_v<SettingField> == std::size_t(SettingKind::fontDesign) + 1);

// The key is the property's own name, so the two can never drift apart.
#define SETTING(name) .key = QStringLiteral(#name), .field = &ShowSettings::name

// A setting without a row is neither loaded nor stored. Since the key is made from the member's
// name, renaming a member also changes its key, and values saved under the old name are no longer
// found.
const std::vector<SettingDescriptor>& settingsTable()
{
    using R = ReadRule;
    // Row order is the order of loading and binding, so a row named by a fallbackKey must stand
    // before the rows that use it. Loading applies `.limits` but does not look at `.slider`: a
    // stored micReminderRows of 9 becomes 5, while a font size beyond its slider's range is taken
    // as stored. The boolean read rules are chosen per row and decide how a missing key is
    // treated, so they are not interchangeable. Label keys may repeat, as the playing and next cue
    // share labels; keys must not, because findSetting() returns the first match.
    static const std::vector<SettingDescriptor> table{
        {SETTING(appLanguage), .read = R::language, .labelKey = "language"},
        {SETTING(qlabHost), .read = R::text, .labelKey = "ipAddress"},
        {SETTING(qlabPort), .read = R::wholeNumber, .labelKey = "port"},
        {SETTING(activeCueFontSize), .read = R::number, .labelKey = "cueNameFontSize",
         .slider = SliderRange{12, 200, 1}},
        {SETTING(playheadCueFontSize), .read = R::number, .labelKey = "cueNameFontSize",
         .slider = SliderRange{12, 200, 1}},
        {SETTING(playingCueTitleFontSize), .read = R::number, .labelKey = "titleFontSize",
         .slider = SliderRange{12, 100, 1}},
        {SETTING(nextCueTitleFontSize), .read = R::number, .labelKey = "titleFontSize",
         .slider = SliderRange{12, 100, 1}},
        {SETTING(elapsedTimeFontSize), .read = R::number, .labelKey = "playbackTimeFontSize",
         .slider = SliderRange{12, 100, 1}},
        {SETTING(playingCueCompactFontSize), .read = R::number, .labelKey = "compactCueFontSize",
         .slider = SliderRange{8, 48, 1}},
        {SETTING(cueNumberFontSize), .read = R::number, .labelKey = "cueNumberFontSize",
         .slider = SliderRange{8, 80, 1}},
        {SETTING(playingCueBadgeFontSize), .read = R::number, .labelKey = "badgeFontSize",
         .slider = SliderRange{8, 80, 1}},
        {SETTING(nextCueBadgeFontSize), .read = R::number, .labelKey = "badgeFontSize",
         .slider = SliderRange{8, 80, 1}},
        {SETTING(micBadgeSize), .read = R::number, .labelKey = "micBadgeSize",
         .slider = SliderRange{16, 72, 1}},
        {SETTING(micPlotEnabled), .read = R::plainBooleanWhenStored},
        {SETTING(micBadgeColor), .read = R::colour, .labelKey = "micBadgeColor"},
        {SETTING(micReminderEnabled), .read = R::plainBoolean, .labelKey = "micReminderEnable"},
        {SETTING(micReminderLeadTime), .read = R::number, .labelKey = "micReminderLeadTime",
         .slider = SliderRange{1, 120, 1}},
        {SETTING(micReminderBlinkDuration), .read = R::number,
         .labelKey = "micReminderBlinkDuration", .slider = SliderRange{0.1, 3, 0.1}},
        {SETTING(micReminderBlinkCount), .read = R::wholeNumber,
         .labelKey = "micReminderBlinkCount", .slider = SliderRange{1, 30, 1}},
        {SETTING(micReminderBadgeSize), .read = R::number, .labelKey = "micReminderBadgeSize",
         .slider = SliderRange{24, 320, 1}},
        {SETTING(micReminderRows), .read = R::wholeNumber, .labelKey = "micReminderRowCount",
         .limits = std::pair<qint64, qint64>(1, 5),
         .slider = SliderRange{1, 5, 1}}, // the window lowers the top to what the mics allow
        {SETTING(micReminderSeparateWindow), .read = R::plainBoolean,
         .labelKey = "micReminderSeparateWindow"},
        {SETTING(micReminderColor), .read = R::colour, .labelKey = "micReminderColor"},
        {SETTING(elapsedTimeFontDesign), .read = R::rawValue},
        {SETTING(swapCuePositions), .read = R::plainBoolean, .labelKey = "swapCuePositions"},
        {SETTING(showPlayingCue), .read = R::strictBoolean, .labelKey = "showPlayingCue"},
        {SETTING(showNextCue), .read = R::strictBoolean, .labelKey = "showNextCue"},
        {SETTING(showTimer), .read = R::strictBoolean, .labelKey = "showTimer"},
        {SETTING(showPlayingCueWaveform), .read = R::strictBoolean, .labelKey = "showWaveform"},
        {SETTING(showNextCueWaveform), .read = R::strictBoolean, .labelKey = "showWaveform"},
        {SETTING(showLevelMeter), .read = R::strictBoolean, .labelKey = "showLevelMeter"},
        {SETTING(waveformHeight), .read = R::number, .labelKey = "waveformHeight",
         .slider = SliderRange{40, 300, 1}},
        {SETTING(waveformMonoOnly), .read = R::strictBoolean, .labelKey = "waveformMonoOnly"},
        {SETTING(elapsedTimeCompensation), .read = R::number},
        {SETTING(remainingTimeCompensation), .read = R::number},
        {SETTING(timeDisplayMode), .read = R::rawValue, .labelKey = "timeDisplayMode"},
        {SETTING(playingCueBorderWidth), .read = R::number, .labelKey = "borderWidth",
         .slider = SliderRange{1, 10, 0.5}},
        {SETTING(playingCueBlinking), .read = R::plainBoolean, .labelKey = "enableBlinking"},
        {SETTING(playingCueBlinkingDuration), .read = R::number, .labelKey = "blinkingDuration",
         .slider = SliderRange{0.1, 5, 0.1}},
        {SETTING(playingCueBlinkingColor), .read = R::colour, .labelKey = "borderColor"},
        {SETTING(nextCueBorderWidth), .read = R::number, .labelKey = "borderWidth",
         .slider = SliderRange{1, 10, 0.5}},
        {SETTING(nextCueBlinking), .read = R::strictBoolean, .labelKey = "enableBlinking"},
        {SETTING(nextCueBlinkingDuration), .read = R::number, .labelKey = "blinkingDuration",
         .slider = SliderRange{0.1, 5, 0.1}},
        {SETTING(nextCueBlinkingColor), .read = R::colour, .labelKey = "borderColor"},
        {SETTING(playingCueFontDesign), .read = R::rawValue},
        {SETTING(nextCueFontDesign), .read = R::rawValue},
        {SETTING(playingCueFontName), .read = R::text, .labelKey = "cueNameFont"},
        {SETTING(nextCueFontName), .read = R::text, .labelKey = "cueNameFont"},
        {SETTING(playingCueTitleFontName), .read = R::text, .labelKey = "titleFont"},
        {SETTING(nextCueTitleFontName), .read = R::text, .labelKey = "titleFont"},
        {SETTING(elapsedTimeFontName), .read = R::text, .labelKey = "playbackTimeFont"},
        {SETTING(playingCueBlinkingMode), .read = R::rawValue, .labelKey = "blinkingMode"},
        {SETTING(playingCueMarqueeHighlightRange), .read = R::number,
         .labelKey = "marqueeHighlightRange", .slider = SliderRange{0.05, 0.5, 0.01}},
        {SETTING(playingCueDotsCount), .read = R::wholeNumber, .labelKey = "dotCount",
         .slider = SliderRange{3, 100, 1}},
        {SETTING(nextCueBlinkingMode), .read = R::rawValue, .labelKey = "blinkingMode"},
        {SETTING(nextCueMarqueeHighlightRange), .read = R::number,
         .labelKey = "marqueeHighlightRange", .slider = SliderRange{0.05, 0.5, 0.01}},
        {SETTING(nextCueDotsCount), .read = R::wholeNumber, .labelKey = "dotCount",
         .slider = SliderRange{3, 100, 1}},
        {SETTING(playingCueProgressColor), .read = R::colour, .labelKey = "progressBarColor"},
        {SETTING(waveformFillColor), .read = R::colour, .labelKey = "waveformFillColor"},
        {SETTING(waveformStrokeColor), .read = R::colour, .labelKey = "waveformStrokeColor"},
        // The panels' waveform colours fall back to the general ones just loaded, so colours
        // stored only for the general waveform reach both panels.
        {SETTING(playingCueWaveformFillColor), .read = R::colour, .labelKey = "waveformFillColor",
         .fallbackKey = "waveformFillColor"},
        {SETTING(playingCueWaveformStrokeColor), .read = R::colour,
         .labelKey = "waveformStrokeColor", .fallbackKey = "waveformStrokeColor"},
        {SETTING(playingCuePlayheadColor), .read = R::colour, .labelKey = "playheadColor"},
        {SETTING(nextCueWaveformFillColor), .read = R::colour, .labelKey = "waveformFillColor",
         .fallbackKey = "waveformFillColor"},
        {SETTING(nextCueWaveformStrokeColor), .read = R::colour, .labelKey = "waveformStrokeColor",
         .fallbackKey = "waveformStrokeColor"},
    };
    return table;
}

#undef SETTING

// Looks up by property name, not by store key: "micBadgeColor" finds its row, "micBadgeColorData"
// does not. Gives null when no row matches, which callers must check.
const SettingDescriptor* findSetting(const QString& key)
{
    // Bound as a reference because the result points into the table; a local copy would leave that
    // pointer dangling on return.
    const auto& table = settingsTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const SettingDescriptor& d) { return d.key == key; });
    return row == table.end() ? nullptr : &*row;
}

// Used for both reading and writing, so the two sides agree on the name.
QString SettingDescriptor::storeKey() const
{
    // Colours are stored as archived data under a suffixed key: waveformFillColor is kept as
    // "waveformFillColorData".
    return kind() == SettingKind::colour ? key + QStringLiteral("Data") : key;
}

// Derived from the kind instead of being listed per row, so a row cannot name a rule that
// contradicts its type. SettingsStore::write chooses by C++ type and has to match this mapping.
WriteRule SettingDescriptor::write() const
{
    switch (kind()) {
    case SettingKind::boolean:
        return WriteRule::boolean;
    case SettingKind::integer:
    // A port has a narrower C++ type than other integers but is stored the same way.
    case SettingKind::port:
        return WriteRule::integer;
    case SettingKind::number:
        return WriteRule::floating;
    // Font names are optional, and having none is expressed by removing the key.
    case SettingKind::fontName:
        return WriteRule::textOrRemoval;
    case SettingKind::colour:
        return WriteRule::colour;
    case SettingKind::text:
    // The language and the display choices are stored as their raw texts, so they share the rule
    // of plain text.
    case SettingKind::language:
    case SettingKind::blinkingMode:
    case SettingKind::timeDisplayMode:
    case SettingKind::fontDesign:
        return WriteRule::text;
    }
    // Satisfies the return type for a value outside the enumerators. With no default label,
    // compilers that check enum switches can point out a kind that was not added above.
    return WriteRule::text;
}

// Follows kind to write rule to stored kind: a port maps to the integer rule and so to Integer, a
// font name to textOrRemoval and so to String.
UserDefaults::Kind SettingDescriptor::storedKind() const
{
    switch (write()) {
    case WriteRule::boolean:
        return UserDefaults::Kind::Boolean;
    case WriteRule::integer:
        return UserDefaults::Kind::Integer;
    case WriteRule::floating:
        return UserDefaults::Kind::Double;
    case WriteRule::colour:
        return UserDefaults::Kind::Data;
    case WriteRule::text:
    // Removal leaves no value behind, so whenever a font name is present it is a string.
    case WriteRule::textOrRemoval:
        return UserDefaults::Kind::String;
    }
    return UserDefaults::Kind::String;
}

// Returns a copy, so later changes to the settings do not show in it.
SettingValue SettingDescriptor::valueIn(const ShowSettings& settings) const
{
    return std::visit(
        [&]<typename T>(Published<T> ShowSettings::*member) {
            SettingValue value;
            // Naming T selects the alternative outright, with no conversion choosing among similar
            // types such as qint64 and quint16.
            value.emplace<T>((settings.*member).get());
            return value;
        },
        field);
}

// Accepts only a value holding exactly the field's type. A double offered to a qint64 row is
// refused, not converted; a value taken from the same row by valueIn() fits.
bool SettingDescriptor::assign(ShowSettings& settings, const SettingValue& value) const
{
    return std::visit(
        [&]<typename T>(Published<T> ShowSettings::*member) {
            const T* typed = std::get_if<T>(&value);
            // A mismatch returns before the assignment, so the setting keeps its value and no
            // subscriber is told.
            if (!typed)
                return false;
            // Assigning through the published member notifies its subscribers, so once
            // SettingsStore is bound this also stores the value.
            settings.*member = *typed;
            return true;
        },
        field);
}

// The defaults object is created on the first call and shared by later ones.
SettingValue SettingDescriptor::defaultValue() const
{
    // A group without an owner holds every setting at its default and tells no one.
    static const ShowSettings defaults(nullptr);
    // Takes the default from ShowSettings itself through the row's member pointer, so the table
    // needs no second list of defaults to keep in step.
    return valueIn(defaults);
}

} // namespace vantrel
