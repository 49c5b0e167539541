/*
 * Checks the conversions that sit between a setting and its control: typed port text to an
 * optional number, slider ticks to values and back, and a value to its label text. Each test sends
 * literal cases through the conversion and compares exactly, doubles included. Only the label test
 * depends on a language, so it builds its string table over a store in a temporary directory.
 */
#include "settings/PortText.h"
#include "settings/SettingControls.h"
#include "settings/ValueTexts.h"

#include "text/LocalizedString.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

TEST(PortText, AcceptsDigitsWithOneSignAndNothingElse)
{
    // An empty optional means the text is refused, which is not the same as an accepted 0: "-0"
    // gives port 0, "-1" gives none. 65536 is refused rather than wrapped round to 0.
    const struct {
        const char* text;
        std::optional<quint16> port;
    } rows[] = {
        {"53000", 53000},
        {"0", 0},
        {"+53000", 53000},
        {"-0", 0},
        {"65535", 65535},
        {"007", 7},
        {"-1", {}},
        {"53 000", {}},
        {"70000", {}},
        {"65536", {}},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {"+-1", {}},
        {" 80", {}},
        {"8a", {}},
        {"99999999999999999999999", {}},
        {"٣", {}}, // a digit, but not an ASCII one
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parsePortText(QString::fromUtf8(row.text)), row.port);
    }
}

TEST(SliderSteps, WriteWholeStepsRoundedToTheStepsDecimals)
{
    // The three numbers are lowest value, highest value and step; (0.5 − 0.05) / 0.01 makes 45
    // steps, so ticks 0 and 45 are the two ends.
    const SliderSteps range{{0.05, 0.5, 0.01}};
    EXPECT_EQ(range.tickCount(), 45);
    EXPECT_EQ(range.value(1), 0.06); // never 0.060000000000000005
    EXPECT_EQ(range.value(0), 0.05);
    EXPECT_EQ(range.value(45), 0.5);
    EXPECT_EQ(range.ticks(0.1), 5);

    const SliderSteps border{{1, 10, 0.5}};
    EXPECT_EQ(border.tickCount(), 18);
    EXPECT_EQ(border.value(3), 2.5);
    EXPECT_EQ(border.ticks(2.74), 3); // round((v − lo) / step)

    const SliderSteps tenths{{0.1, 5, 0.1}};
    // Plain double arithmetic gives 0.30000000000000004 for 0.1 + 2 × 0.1, so this exact
    // comparison needs the rounding.
    EXPECT_EQ(tenths.value(2), 0.3);
    EXPECT_EQ(tenths.tickCount(), 49);

    // Values no slider can show saturate instead of overflowing.
    const SliderSteps size{{16, 72, 1}};
    EXPECT_EQ(size.ticks(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(size.ticks(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(size.ticks(std::nan("")), 0);
}

TEST(ValueTexts, FormatEachRowAsItsTableSays)
{
    QTemporaryDir dir;
    UserDefaults store(dir.path() + "/defaults.json");
    NotificationCenter notifications;
    LocalizedString texts(store, notifications);
    texts.registerStringsInto();
    texts.setCurrentLanguage(AppLanguage::english);

    // The whole-number formats drop the fraction towards zero: 99.9 gives "99" and −3.7 gives
    // "-3". 1e300 stops at the largest signed 64-bit integer.
    const struct {
        const char* key;
        double value;
        const char* text;
        int width;
    } rows[] = {
        {"elapsedTimeFontSize", 24.6, "24", 60},
        {"elapsedTimeFontSize", 99.9, "99", 60},
        {"micBadgeSize", 500, "500", 60},
        {"micReminderBadgeSize", 1e300, "9223372036854775807", 60},
        {"waveformHeight", -3.7, "-3", 60},
        {"playingCueBorderWidth", 2.5, "2.5", 60},
        {"nextCueBorderWidth", 3, "3.0", 60},
        {"playingCueMarqueeHighlightRange", 0.05, "5%", 60},
        {"nextCueMarqueeHighlightRange", 0.5, "50%", 60},
        {"playingCueBlinkingDuration", 1, "1.0 sec", 80},
        {"micReminderLeadTime", 10, "10 sec", 80},
        {"micReminderBlinkDuration", 0.5, "0.5 sec", 80},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const ValueText format = valueTextFor(QString::fromLatin1(row.key));
        EXPECT_EQ(formatValue(format.format, row.value, texts), QString::fromUtf8(row.text));
        EXPECT_EQ(format.width, row.width);
    }
    // The same table object changes language, so the unit text has to be looked up at each call.
    texts.setCurrentLanguage(AppLanguage::simplifiedChinese);
    EXPECT_EQ(formatValue(ValueFormat::wholeSeconds, 10, texts), QString::fromUtf8("10 秒"));
}
