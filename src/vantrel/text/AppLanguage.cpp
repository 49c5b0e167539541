/*
 * Maps the interface languages to their stored codes, their own names and a hash. Reading a code
 * searches the language list through rawValue, so a language left out of that list could be
 * written but not read back.
 */
#include "text/AppLanguage.h"

#include <QHashFunctions>

namespace vantrel {

QString rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::simplifiedChinese:
        return QStringLiteral("zh-Hans");
    case AppLanguage::traditionalChinese:
        return QStringLiteral("zh-Hant");
    case AppLanguage::english:
        return QStringLiteral("en");
    case AppLanguage::japanese:
        return QStringLiteral("ja");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it then yields a
    // code that can be read back.
    return QStringLiteral("zh-Hans");
}

std::optional<AppLanguage> appLanguageFromRawValue(const QString& raw)
{
    for (AppLanguage language : allAppLanguages()) {
        if (raw == rawValue(language))
            return language;
    }
    return std::nullopt;
}

const std::array<AppLanguage, 4>& allAppLanguages()
{
    // The order matters beyond display: LocalizedString::registerStringsInto pairs position i here
    // with texts[i] of each table row.
    static const std::array<AppLanguage, 4> languages{
        AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese, AppLanguage::english,
        AppLanguage::japanese};
    return languages;
}

QString displayName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::simplifiedChinese:
        return QStringLiteral("简体中文");
    case AppLanguage::traditionalChinese:
        return QStringLiteral("繁體中文");
    case AppLanguage::english:
        return QStringLiteral("English");
    case AppLanguage::japanese:
        return QStringLiteral("日本語");
    }
    return rawValue(language);
}

size_t qHash(AppLanguage language, size_t seed) noexcept
{
    return ::qHash(rawValue(language), seed);
}

} // namespace vantrel
