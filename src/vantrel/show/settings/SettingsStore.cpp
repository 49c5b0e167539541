/*
 * Moves settings between the user defaults and the published members of ShowSettings, with the
 * settings table choosing key, type and read rule. On the way in, load() visits each row's member
 * pointer and readStored picks the reading by type; on the way out, bind() subscribes write(),
 * which picks the writer by the same type. Call load() before bind(), because binding stores the
 * current values at once and would replace saved ones with defaults. Language takes its own path
 * in, since it must stay in step with the text table.
 */
#include "show/settings/SettingsStore.h"

#include "text/LocalizedString.h"

#include "shared/Colors.h"
#include "shared/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vantrel {
namespace {

// Groups the enums stored by raw text, so one branch in readStored and one in write() serve them.
template <typename T>
constexpr bool isChoice = std::is_same_v<T, BlinkingMode> || std::is_same_v<T, TimeDisplayMode> ||
                          std::is_same_v<T, FontDesign>;

// The stored value of one row as the row's read rule takes it; none when nothing qualifies.
template <typename T>
std::optional<T> readStored(const UserDefaults& store, const SettingDescriptor& row)
{
    const QString key = row.storeKey();
    if constexpr (std::is_same_v<T, bool>) {
        switch (row.read) {
        case ReadRule::strictBoolean:
            return store.exactBool(key);
        case ReadRule::plainBooleanWhenStored:
            // A missing key must give nothing here, or the setting's own default would be replaced
            // by what boolValue answers.
            if (!store.contains(key))
                return std::nullopt;
            [[fallthrough]];
        default:
            return store.boolValue(key);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        // A stored NaN or infinity would reach every size and duration unchecked.
        const auto number = store.number(key);
        return number && std::isfinite(*number) ? number : std::nullopt;
    } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, quint16>) {
        // The bounds are those of T, so a port is asked for within 0 to 65535 before the narrowing
        // cast below.
        auto whole =
            store.integer(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        // With limits of 1 to 5, a stored 9 loads as 5 and a stored 0 as 1.
        if (whole && row.limits)
            whole = std::clamp(*whole, row.limits->first, row.limits->second);
        return whole ? std::optional<T>(T(*whole)) : std::nullopt;
    } else if constexpr (std::is_same_v<T, QString>) {
        return store.text(key);
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        // Two optionals are nested: the outer says whether something was stored, the inner is the
        // setting's value. Returning store.text(key) directly would wrap a missing text as a
        // stored "no font" and overwrite the default.
        if (auto text = store.text(key))
            return std::optional<QString>(*text);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QColor>) {
        const auto data = store.data(key);
        return data ? colorFromArchivedData(*data) : std::nullopt;
    } else if constexpr (isChoice<T>) {
        const auto text = store.text(key);
        return text ? choiceFromRawValue<T>(*text) : std::nullopt;
    } else {
        // std::visit instantiates this for AppLanguage too, though load() sends that row
        // elsewhere. A new setting type without a branch stops the build here.
        static_assert(std::is_same_v<T, AppLanguage>, "every setting type has a reading");
        return std::nullopt; // read by loadLanguage, with the text table
    }
}

} // namespace

SettingsStore::SettingsStore(UserDefaults& defaults, LocalizedString& text)
    : m_defaults(defaults)
    , m_text(text)
{
}

void SettingsStore::load(ShowSettings& settings) const
{
    // Table order matters, because a colour fallback reads a setting that must already be loaded.
    for (const SettingDescriptor& row : settingsTable()) {
        if (row.read == ReadRule::language)
            loadLanguage(settings);
        else
            std::visit([&](auto member) { loadRow(settings, row, member); }, row.field);
    }
}

template <typename T>
void SettingsStore::loadRow(ShowSettings& settings, const SettingDescriptor& row,
                            Published<T> ShowSettings::*member) const
{
    if (auto value = readStored<T>(m_defaults, row)) {
        (settings.*member) = std::move(*value);
        return;
    }
    if constexpr (std::is_same_v<T, QColor>) {
        // Reads the fallback's value from the settings, not the store, so it may itself be a
        // default. The named row must hold a colour, otherwise std::get throws.
        if (const SettingDescriptor* fallback = findSetting(row.fallbackKey))
            (settings.*member) = std::get<QColor>(fallback->valueIn(settings));
    }
}

void SettingsStore::loadLanguage(ShowSettings& settings) const
{
    const auto stored = m_defaults.text(LocalizedString::languageKey);
    if (const auto language = appLanguageFromRawValue(stored.value_or(QString()))) {
        settings.appLanguage = *language;
        m_text.setCurrentLanguage(*language);
    } else {
        // With no usable stored language, the setting adopts the one the text table is already
        // using.
        settings.appLanguage = m_text.currentLanguage.get();
    }
}

void SettingsStore::bind(ShowSettings& settings)
{
    for (const SettingDescriptor& row : settingsTable()) {
        std::visit(
            [&]<typename T>(Published<T> ShowSettings::*member) {
                // Capturing the row by reference works because the table is static. Calling bind()
                // again adds a second set of writers, as the list is not cleared.
                m_cancellables.push_back((settings.*member).subscribe([this, &row](const T& value) {
                    write(row, value);
                }));
            },
            row.field);
    }
}

// Must store each type in the form readStored reads, under the same storeKey().
template <typename T> void SettingsStore::write(const SettingDescriptor& row, const T& value)
{
    const QString key = row.storeKey();
    if constexpr (std::is_same_v<T, bool>) {
        m_defaults.setBool(key, value);
    } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, quint16>) {
        m_defaults.setInteger(key, value);
    } else if constexpr (std::is_same_v<T, double>) {
        m_defaults.setDouble(key, value);
    } else if constexpr (std::is_same_v<T, QString>) {
        m_defaults.setString(key, value);
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        // No font name is stored as a missing key, which the next load() takes as "keep the
        // default".
        if (value)
            m_defaults.setString(key, *value);
        else
            m_defaults.remove(key);
    } else if constexpr (std::is_same_v<T, QColor>) {
        // When a colour cannot be archived, nothing is written and the earlier stored value
        // remains.
        if (const auto data = archivedData(value))
            m_defaults.setData(key, *data);
    } else if constexpr (isChoice<T>) {
        m_defaults.setString(key, rawValue(value));
    } else {
        static_assert(std::is_same_v<T, AppLanguage>, "every setting type has a writer");
        m_defaults.setString(key, rawValue(value));
        m_text.setCurrentLanguage(value);
    }
}

} // namespace vantrel
