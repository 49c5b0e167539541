/*
 * Pins down the colour helpers: conversion to sRGB components, archiving to bytes and back, the
 * standard colours by name, and the choice of dark or light text by luminance. Most tests walk a
 * table, with a trace that names the failing row. An invalid QColor is followed through several of
 * them: it converts and measures as white, but cannot be archived.
 */
#include "shared/Colors.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(Colors, SRGBComponentsOfOrdinaryAndConvertedColours)
{
    const struct {
        const char* name;
        QColor color;
        SRGBComponents expected;
    } rows[] = {
        {"pure red", QColor::fromRgbF(1, 0, 0, 1), {1, 0, 0, 1}},
        {"half alpha", QColor::fromRgbF(0, 0, 1, 0.5f), {0, 0, 1, QColor::fromRgbF(0, 0, 1, 0.5f).alphaF()}},
        {"hsv green", QColor::fromHsvF(1.0f / 3, 1, 1), {0, 1, 0, 1}},
        {"cmyk black", QColor::fromCmykF(0, 0, 0, 1), {0, 0, 0, 1}},
        {"invalid is white", QColor(), {1, 1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto c = sRGBComponents(row.color);
        // QColor keeps its components as 16-bit integers, so a fraction may come back off by about
        // 1/65535 (0.000015). The tolerance lets that through and still catches a wrong component.
        EXPECT_NEAR(c.red, row.expected.red, 1e-4);
        EXPECT_NEAR(c.green, row.expected.green, 1e-4);
        EXPECT_NEAR(c.blue, row.expected.blue, 1e-4);
        EXPECT_NEAR(c.alpha, row.expected.alpha, 1e-4);
    }
}

TEST(Colors, ArchiveRoundTripKeepsColourAndModel)
{
    const QColor colors[] = {
        QColor::fromRgbF(1, 0.45f, 0, 1),
        QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f),
        QColor::fromHsvF(0.5f, 0.25f, 0.75f, 1),
        QColor::fromHslF(0.1f, 0.9f, 0.3f, 0.8f),
        QColor::fromCmykF(0.1f, 0.2f, 0.3f, 0.4f, 1),
        standardColor(StandardColor::Yellow),
    };
    for (const auto& color : colors) {
        SCOPED_TRACE(color.name().toStdString());
        const auto data = archivedData(color);
        ASSERT_TRUE(data);
        const auto back = colorFromArchivedData(*data);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, color);
        // An archive that turned every colour into RGB could look the same on screen; the colour
        // model has to survive as well.
        EXPECT_EQ(back->spec(), color.spec());
    }
}

TEST(Colors, ArchiveReaderRefusesOtherBytes)
{
    // One byte short, one byte extra and a changed first byte are each refused, so the reader must
    // check the start and the exact length, not just read as far as it needs.
    const QByteArray good = *archivedData(QColor(Qt::red));
    const QByteArray rows[] = {QByteArray(), QByteArray("not a colour"), good.left(good.size() - 1),
                               good + "x", QByteArray(good).replace(0, 1, "X")};
    for (const auto& bytes : rows) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_FALSE(colorFromArchivedData(bytes));
    }
    EXPECT_FALSE(archivedData(QColor()));
}

TEST(Colors, StandardNamedColours)
{
    EXPECT_EQ(standardColor(StandardColor::Blue), QColor(10, 132, 255));
    EXPECT_EQ(standardColorNamed(u"grey"), standardColor(StandardColor::Gray));
    EXPECT_EQ(standardColorNamed(u"purple"), standardColor(StandardColor::Purple));
    EXPECT_FALSE(standardColorNamed(u"chartreuse"));
}

TEST(Colors, TextOnAColouredSurfaceFollowsItsLuminance)
{
    // The expected values are the sum 0.299 red + 0.587 green + 0.114 blue: yellow gives 0.299 +
    // 0.587 = 0.886. By these rows, the change to dark text comes somewhere above 0.587 and no
    // higher than 0.886.
    const struct {
        const char* name;
        QColor surface;
        double luminance;
        bool darkText;
    } rows[] = {
        {"pure yellow", QColor::fromRgbF(1, 1, 0), 0.886, true},
        {"pure red", QColor::fromRgbF(1, 0, 0), 0.299, false},
        {"pure green", QColor::fromRgbF(0, 1, 0), 0.587, false},
        {"pure blue", QColor::fromRgbF(0, 0, 1), 0.114, false},
        {"alpha plays no part", QColor::fromRgbF(1, 1, 0, 0.1f), 0.886, true},
        {"not convertible reads as white", QColor(), 1.0, true},
        {"black", QColor::fromRgbF(0, 0, 0), 0.0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(luminance(row.surface), row.luminance, 1e-6);
        EXPECT_EQ(wantsDarkText(row.surface), row.darkText);
    }
}
