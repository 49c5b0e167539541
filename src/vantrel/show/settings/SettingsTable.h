#pragma once

#include "show/settings/ShowSettings.h"

#include "shared/UserDefaults.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

namespace detail {
template <typename... T> struct SettingTypes {
    using Field = std::variant<Published<T> ShowSettings::*...>;
    using Value = std::variant<T...>;
};
using AllSettingTypes =
    SettingTypes<bool, qint64, quint16, double, QString, std::optional<QString>, QColor,
                 AppLanguage, BlinkingMode, TimeDisplayMode, FontDesign>;
} // namespace detail

// The setting's field in ShowSettings, and a value of any setting; both list the same types in
// the same order, and SettingKind names them.
using SettingField = detail::AllSettingTypes::Field;
using SettingValue = detail::AllSettingTypes::Value;
// clang-format off
enum class SettingKind {
    boolean, integer, port, number, text, fontName, colour, language,
    blinkingMode, timeDisplayMode, fontDesign
};
// clang-format on

// How a stored value is read. A value that does not qualify gives the row's default, or its
// fallback for colours that name one.
enum class ReadRule {
    // A stored text, or a number as its decimal text; an absent font name stays absent.
    text,
    // An integer or a double, finite.
    number,
    // An integer, or a double holding one, that fits the type; then brought into `limits`.
    wholeNumber,
    // A boolean, or the number 0 or 1.
    strictBoolean,
    // The store's lenient boolean reading; nothing stored reads as false.
    plainBoolean,
    // As plainBoolean when anything is stored, else the default.
    plainBooleanWhenStored,
    // Archived colour data under the key + "Data".
    colour,
    // The text that is exactly one of the choice's raw values.
    rawValue,
    // "appLanguage": one of AppLanguage's raw values; shared with the text table.
    language,
};

// How a value is written: by its type.
enum class WriteRule {
    text, // the text, or a choice's raw value
    integer,
    floating,
    boolean,
    textOrRemoval, // the text when present; the key removed when absent
    colour,        // archived colour data; nothing is stored when the colour cannot be archived
};

// The range and step of the slider that edits a number setting in the settings window. Only the
// window holds values to it; a stored value outside it loads unchanged.
struct SliderRange {
    double min = 0;
    double max = 0;
    double step = 1;
    bool operator==(const SliderRange&) const = default;
};

// One persisted setting: what the settings store loads, writes back and the settings window
// shows. Rows are immutable and live as long as the program.
struct SettingDescriptor {
    // The property name, and the store key (colours: the name + "Data").
    QString key;
    SettingField field;
    ReadRule read;
    // Text-table key of its label in the settings window; empty where the window shows no row.
    QString labelKey = {};
    // Colours: the setting (loaded earlier) that stands in for an unreadable value; empty: the
    // default does.
    QString fallbackKey = {};
    // A loaded whole number is brought into this range (micReminderRows: 1 to 5).
    std::optional<std::pair<qint64, qint64>> limits = {};
    // The settings window's slider over this setting, where it has one.
    std::optional<SliderRange> slider = {};

    QString storeKey() const;
    SettingKind kind() const { return SettingKind(field.index()); }
    WriteRule write() const;
    UserDefaults::Kind storedKind() const;
    SettingValue defaultValue() const;
    SettingValue valueIn(const ShowSettings& settings) const;
    // Writes `value` into the setting's field (which saves it, as any write does). A value of
    // another type is refused: nothing is written and the answer is false.
    bool assign(ShowSettings& settings, const SettingValue& value) const;
};

// The show model's settings, in the order in which they are bound (each written back once at
// start, in this order).
const std::vector<SettingDescriptor>& settingsTable();
// The row of the setting named `key` (the property name), or none.
const SettingDescriptor* findSetting(const QString& key);

} // namespace vantrel
