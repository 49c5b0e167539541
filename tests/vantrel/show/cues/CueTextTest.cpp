/*
 * Checks the texts shown for a cue: its cleaned name, its elapsed and remaining times, and three
 * time formats. All tests but the last run a table through one function and trace the input, so a
 * failure tells its row. Tenths are rounded to the nearest, whole seconds are rounded up, and
 * negative or NaN times show as zero. The last test changes the default locale of the whole
 * process and has to put it back.
 */
#include "show/cues/CueText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(CueTextTest, CleansCueNames)
{
    // Trimming comes before the name is judged, so "连接失败 " with its blank still gives NO CUE.
    // "未连接" is replaced only as a whole name: with one more letter, "未连接x" stays.
    const std::pair<QString, QString> rows[] = {
        {"  Song  ", "Song"},
        {"\tSong\t", "Song"},
        {QString(QChar(0x3000)) + "Song", "Song"}, // ideographic space
        {"Song\n", "Song\n"},                      // line breaks stay
        {"", "NO CUE"},
        {"   ", "NO CUE"},
        {"未连接", "NO CUE"},
        {"连接失败 ", "NO CUE"},
        {"监听器启动失败", "NO CUE"},
        {"未连接x", "未连接x"},
        {"错误：无回复", "NO CUE"},
        {"获取workspace中", "NO CUE"},
        {"获取Workspace", "获取Workspace"},
        {"未知格式 /reply", "NO CUE"},
        {" 1 Intro ", "1 Intro"},
    };
    for (const auto& [name, shown] : rows) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(cleanCueName(name), shown);
    }
}

TEST(CueTextTest, CountsElapsedAndRemainingInWholeTenths)
{
    struct Row {
        double elapsed;
        std::optional<double> duration;
        double shownElapsed;
        std::optional<double> remaining;
    };
    // The two shown times add up to the duration: 12.36 of 60 shows as 12.4 and 47.6. Past the
    // end, elapsed runs on (70 of 60) while remaining stops at 0. A zero, negative or NaN duration
    // counts as none.
    const Row rows[] = {
        {12.34, 60, 12.3, 47.7},
        {12.36, 60, 12.4, 47.6},
        {70, 60, 70, 0},
        {-1, 10, 0, 10},
        {9.96, 10, 10, 0},
        {5, 0, 5, std::nullopt},
        {5, -3, 5, std::nullopt},
        {5, std::nullopt, 5, std::nullopt},
        {notANumber, 10, 0, 10},
        {1, notANumber, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.elapsed << " of " << row.duration.value_or(-1));
        const auto times = tenthsTimes(row.elapsed, row.duration);
        EXPECT_DOUBLE_EQ(times.elapsed, row.shownElapsed);
        ASSERT_EQ(times.remaining.has_value(), row.remaining.has_value());
        if (row.remaining) {
            EXPECT_DOUBLE_EQ(*times.remaining, *row.remaining);
        }
    }
}

TEST(CueTextTest, FormatsCueTimes)
{
    // Rounding comes before the split into minutes, so 59.96 carries over to 1:00.0 and not
    // 0:60.0. Hours appear once reached: 3599.94 gives 59:59.9, but 3599.96 gives 1:00:00.0.
    const std::pair<double, const char*> rows[] = {
        {0, "0:00.0"},          {5.3, "0:05.3"},          {0.05, "0:00.1"},
        {760, "12:40.0"},       {59.96, "1:00.0"},        {3600 - 0.06, "59:59.9"},
        {3600 - 0.04, "1:00:00.0"}, {3723.4, "1:02:03.4"}, {360000, "100:00:00.0"},
        {-2, "0:00.0"},         {notANumber, "0:00.0"},   {-infinity, "0:00.0"},
    };
    for (const auto& [seconds, text] : rows) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(formatTenths(seconds), QString(text));
    }
    // Converting infinity to an integer is undefined in C++, so the value must be limited first.
    EXPECT_TRUE(formatTenths(infinity).endsWith(".0")) << "held at the largest count, no crash";
}

TEST(CueTextTest, FormatsTheStopwatch)
{
    // Hours and two-digit minutes are shown even at zero, unlike in the cue times.
    const std::pair<double, const char*> rows[] = {
        {0, "00:00:00.0"},  {2.3, "00:00:02.3"},  {4.6, "00:00:04.6"},
        {59.96, "00:01:00.0"}, {3600, "01:00:00.0"}, {3725.46, "01:02:05.5"},
        {360000, "100:00:00.0"}, {-1, "00:00:00.0"}, {notANumber, "00:00:00.0"},
    };
    for (const auto& [seconds, text] : rows) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(formatStopwatch(seconds), QString(text));
    }
}

TEST(CueTextTest, FormatsWholeSecondsCountingUp)
{
    // A tiny excess is forgiven before rounding up: 5.00005 stays 5, while 0.01 already counts as
    // 1.
    const std::pair<double, const char*> rows[] = {
        {4.3, "00:00:05"},   {5.00005, "00:00:05"}, {0.01, "00:00:01"},
        {0.00005, "00:00:00"}, {3600, "01:00:00"},  {-3, "00:00:00"},
        {notANumber, "00:00:00"},
    };
    for (const auto& [seconds, text] : rows) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(formatWholeSeconds(seconds), QString(text));
    }
}

TEST(CueTextTest, WritesAsciiDigitsWhateverTheLocale)
{
    const QLocale before;
    // This locale writes its own digits, so formatting through the default locale would show here.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString tenths = formatTenths(3723.4);
    const QString stopwatch = formatStopwatch(3725.46);
    QLocale::setDefault(before);
    EXPECT_EQ(tenths, "1:02:03.4");
    EXPECT_EQ(stopwatch, "01:02:05.5");
}
