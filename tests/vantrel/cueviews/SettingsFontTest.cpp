/*
 * Checks how a font setting resolves to a real face: an installed PostScript name decides alone,
 * otherwise weight and design choose. Most results are read through QFontInfo, which reports the
 * font actually matched, not the one asked for. The outcomes therefore depend on the machine's
 * fonts: DejaVu Sans Bold must be installed, and the serif and monospaced designs must find faces
 * of their own.
 */
#include "cueviews/SettingsFont.h"

#include "ui/FontSize.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(SettingsFont, AnInstalledPostScriptNameWinsOverWeightAndDesign)
{
    for (const QFont::Weight weight : {QFont::Light, QFont::Normal, QFont::Black}) {
        SCOPED_TRACE(int(weight));
        const QFontInfo info(
            settingsFont(QString("DejaVuSans-Bold"), 20, weight, FontDesign::serif));
        EXPECT_EQ(info.family(), "DejaVu Sans");
        EXPECT_EQ(info.styleName(), "Bold"); // the face chosen by name, whatever the weight
        EXPECT_EQ(info.pixelSize(), 20);
    }
}

TEST(SettingsFont, NoUsableNameGivesTheSystemFontOfTheAskedWeight)
{
    // Serves as the reference for the family only; the weight is compared with the one asked for
    // in each pass.
    const QFontInfo system(systemFont(18, QFont::Normal));
    // The "Bold" in a name that is not installed must not leak into the result: asked for Normal,
    // the font comes out Normal.
    const std::optional<QString> names[] = {QString("Helvetica-Bold"), QString(""), std::nullopt};
    for (const auto& name : names) {
        SCOPED_TRACE(name.value_or("<none>").toStdString());
        for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            const QFontInfo info(settingsFont(name, 18, weight, FontDesign::defaultDesign));
            EXPECT_EQ(info.family(), system.family());
            EXPECT_EQ(info.weight(), weight);
            EXPECT_EQ(info.pixelSize(), 18);
        }
    }
}

TEST(SettingsFont, DesignsPickTheirFaces)
{
    const QFontInfo sans(settingsFont(std::nullopt, 16, QFont::Normal, FontDesign::defaultDesign));
    const QFontInfo rounded(settingsFont(std::nullopt, 16, QFont::Normal, FontDesign::rounded));
    const QFontInfo serif(settingsFont(std::nullopt, 16, QFont::Normal, FontDesign::serif));
    // Monospaced as a person sees it: every character as wide as the next (fontconfig does not
    // mark every such face fixed-pitch).
    const auto sameWidths = [](FontDesign design) {
        const QFontMetricsF metrics(settingsFont(std::nullopt, 16, QFont::Normal, design));
        return metrics.horizontalAdvance(u'i') == metrics.horizontalAdvance(u'W') &&
               metrics.horizontalAdvance(u'1') == metrics.horizontalAdvance(u'm');
    };
    EXPECT_TRUE(sameWidths(FontDesign::monospaced));
    // The proportional default shows that the width comparison can tell the two kinds apart.
    EXPECT_FALSE(sameWidths(FontDesign::defaultDesign));
    EXPECT_NE(serif.family(), sans.family());
    EXPECT_EQ(rounded.family(), sans.family()); // no rounded face here
}

TEST(SettingsFont, SizesAreHeldTo512Points)
{
    EXPECT_EQ(QFontInfo(settingsFont(std::nullopt, 1e6, QFont::Normal, FontDesign::defaultDesign))
                  .pixelSize(),
              512);
    // The upper limit applies on both paths, for a font found by name and for the fallback.
    EXPECT_EQ(QFontInfo(settingsFont(QString("DejaVuSans-Bold"), 1e6, QFont::Normal,
                                     FontDesign::defaultDesign))
                  .pixelSize(),
              512);
    // Sizes that cannot be drawn become 1 pixel. NaN needs its own care, since every ordering
    // comparison with it is false.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -5, 0};
    for (const double size : odd)
        EXPECT_EQ(
            QFontInfo(settingsFont(std::nullopt, size, QFont::Normal, FontDesign::defaultDesign))
                .pixelSize(),
            1);
}
