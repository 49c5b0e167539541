/*
 * Pins down how a language maps to its stored raw value, its display name and its place in
 * allAppLanguages(). The lookup from text back to a language has to invert rawValue() exactly and
 * turn near misses away.
 */
#include "text/AppLanguage.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(AppLanguageTest, CasesRawValuesAndNamesInSettingsOrder)
{
    const struct {
        AppLanguage language;
        const char* raw;
        const char* name;
    } rows[] = {
        {AppLanguage::simplifiedChinese, "zh-Hans", "简体中文"},
        {AppLanguage::traditionalChinese, "zh-Hant", "繁體中文"},
        {AppLanguage::english, "en", "English"},
        {AppLanguage::japanese, "ja", "日本語"},
    };
    // A wrong size ends the test here, before the loop can index past the shorter list.
    ASSERT_EQ(allAppLanguages().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(allAppLanguages()[i], rows[i].language);
        EXPECT_EQ(rawValue(rows[i].language), QString::fromUtf8(rows[i].raw));
        EXPECT_EQ(displayName(rows[i].language), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(appLanguageFromRawValue(QString::fromUtf8(rows[i].raw)), rows[i].language);
        EXPECT_EQ(qHash(rows[i].language, 7), qHash(rawValue(rows[i].language), 7));
    }
}

TEST(AppLanguageTest, OnlyTheExactRawValuesNameALanguage)
{
    // The lookup does no trimming, case folding or region fallback: "en " and "en-US" both give
    // nullopt, and so does a display name.
    for (const char* raw : {"EN", "En", "en-US", "en_US", "", " en", "en ", "zh-hans", "ZH-HANS",
                            "zh", "zh-CN", "zh-Hans-CN", "JA", "ja-JP", "English", "简体中文"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(appLanguageFromRawValue(QString::fromUtf8(raw)), std::nullopt);
    }
}
