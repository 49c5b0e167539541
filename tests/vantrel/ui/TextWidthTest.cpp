/*
 * Holds text measurement to Qt's own figures: each test takes a QFontMetricsF advance and expects
 * textWidth to return it raised to a whole number. The font is chosen either by PostScript name
 * and size, with the system font as the fallback, or by handing over a ready QFont. Expected
 * widths are computed from the fonts of the machine at hand, so none is hard coded.
 */
#include "ui/TextWidth.h"

#include "ui/FontSize.h"
#include "ui/PostScriptFont.h"

#include "text/FontManager.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

TEST(TextWidthTest, MeasuresInTheSystemFontWhenTheNameIsMissingOrUnknown)
{
    const QString text = QStringLiteral("Cue 12 — Overture");
    for (const double points : {9.5, 14.0, 48.0}) {
        SCOPED_TRACE(points);
        const double measured = QFontMetricsF(systemFont(points)).horizontalAdvance(text);
        const double width = textWidth(text, std::nullopt, points);
        EXPECT_EQ(width, std::ceil(measured)); // whole points, raised: 10.2 gives 11
        EXPECT_EQ(width, std::floor(width));
        EXPECT_GE(width, measured);
        EXPECT_LT(width - measured, 1.0);
        // An unknown name must measure exactly as no name does, instead of giving zero or the
        // width of some other substitute.
        EXPECT_EQ(textWidth(text, QString("No-Such-Font-Regular"), points), width);
    }
    EXPECT_EQ(textWidth(QString(), std::nullopt, 14), 0);
    EXPECT_LT(textWidth(text, std::nullopt, 14), textWidth(text, std::nullopt, 28));
}

TEST(TextWidthTest, UsesTheInstalledFaceOfThatPostScriptName)
{
    const QStringList installed = FontManager::postScriptNames(FontManager::systemFontSource()());
    const auto name = std::find_if(installed.cbegin(), installed.cend(),
                                   [](const QString& n) { return n.contains("Mono"); });
    if (name == installed.cend())
        GTEST_SKIP() << "no monospaced face installed";

    const auto font = fontWithPostScriptName(*name, 20);
    ASSERT_TRUE(font.has_value());
    // Fixed pitch shows that the named face itself was loaded. In such a face the narrow letter i
    // is as wide as any other, so measuring below in a proportional fallback would normally give a
    // different width.
    EXPECT_TRUE(QFontInfo(*font).fixedPitch());
    const QString text = QStringLiteral("iiiiiiii");
    EXPECT_EQ(textWidth(text, *name, 20), std::ceil(QFontMetricsF(*font).horizontalAdvance(text)));
    EXPECT_FALSE(fontWithPostScriptName("No-Such-Font-Regular", 20).has_value());
}

TEST(TextWidthTest, MeasuresInTheFontItIsGiven)
{
    // Semibold and monospaced faces set times wider than the regular face does.
    const QString time = QStringLiteral("-1:00:00.0");
    QFont semibold = systemFont(13, QFont::DemiBold);
    QFont mono = systemFont(13);
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    for (const QFont& font : {systemFont(13), semibold, mono}) {
        SCOPED_TRACE(font.toString().toStdString());
        const double measured = QFontMetricsF(font).horizontalAdvance(time);
        // Rounding down would break the check that follows: an advance of 61.3 cut to 61 leaves
        // too little room, and elidedText would end the time with an ellipsis.
        EXPECT_EQ(textWidth(time, font), std::ceil(measured));
        // What is drawn in that font fits the width measured in it, uncut.
        EXPECT_EQ(QFontMetricsF(font).elidedText(time, Qt::ElideRight, textWidth(time, font)),
                  time);
    }
    EXPECT_EQ(textWidth(QString(), semibold), 0);
}
