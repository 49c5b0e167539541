#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace vantrel {

// The four interface languages, in the order the settings window lists them.
enum class AppLanguage { simplifiedChinese, traditionalChinese, english, japanese };

// "zh-Hans", "zh-Hant", "en", "ja": the form kept in the settings store under "appLanguage".
QString rawValue(AppLanguage language);
// Exact, case-sensitive match of the four raw values; anything else ("EN", "en-US", "") gives none.
std::optional<AppLanguage> appLanguageFromRawValue(const QString& raw);
// Every language, simplifiedChinese first.
const std::array<AppLanguage, 4>& allAppLanguages();
// The language's own name: 简体中文, 繁體中文, English, 日本語.
QString displayName(AppLanguage language);

// Hashes like its raw value, so languages can key a QHash.
size_t qHash(AppLanguage language, size_t seed = 0) noexcept;

} // namespace vantrel
