/*
 * Checks the helpers that keep drawing input within usable limits: pens with fixed caps and joins,
 * bounded sizes, durations and coordinates, and casts from double to integer. Out-of-range values
 * go to the nearest limit and ordinary ones pass through. NaN has no nearest limit, so the tests
 * pin a definite result for it in several helpers, such as 0.05 for a duration and 0 for a
 * coordinate.
 */
#include "cueviews/DrawingRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vantrel::drawing;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(DrawingRules, PensAreButtMitredWithLimitTen)
{
    const QPen pen = strokePen(Qt::red, 2);
    EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
    EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
    EXPECT_EQ(pen.miterLimit(), 10);
    EXPECT_EQ(pen.widthF(), 2);
    EXPECT_EQ(roundPen(Qt::red, 2).capStyle(), Qt::RoundCap);
    EXPECT_EQ(roundPen(Qt::red, 2).joinStyle(), Qt::RoundJoin);
}

TEST(DrawingRules, ValuesAreBoundedAtUse)
{
    // Counts are converted to double so that all rows share one type. A line of 30 in a 40 × 20
    // box is cut to half the shorter side, 10. Four blinks of 0 s first get the minimum duration:
    // 4 × 0.05 = 0.2.
    const struct {
        const char* name;
        double got;
        double expected;
    } rows[] = {
        {"duration below 0.05", boundedDuration(0.01), 0.05},
        {"negative duration", boundedDuration(-3), 0.05},
        {"NaN duration", boundedDuration(notANumber), 0.05},
        {"ordinary duration", boundedDuration(1.5), 1.5},
        {"dots above 1000", double(boundedDotCount(5000)), 1000},
        {"negative dots", double(boundedDotCount(-2)), 0},
        {"NaN dots", double(boundedDotCount(notANumber)), 0},
        {"line wider than half the box", boundedLineWidth(30, 40, 20), 10},
        {"negative line", boundedLineWidth(-1, 40, 20), 0},
        {"font size 1e6", boundedFontSize(1e6), 512},
        {"font size infinite", boundedFontSize(infinity), 512},
        {"font size NaN", boundedFontSize(notANumber), 1},
        {"coordinate far out", boundedCoordinate(-1e12), -1e7},
        {"coordinate NaN", boundedCoordinate(notANumber), 0},
        // A day at most, computed in double before any millisecond count.
        {"huge blink count", boundedBlinkSpan(1e18, 1), 86400},
        {"huge blink duration", boundedBlinkSpan(6, 1e300), 86400},
        {"ordinary blinks", boundedBlinkSpan(6, 0.5), 3},
        {"blinks below the minimum duration", boundedBlinkSpan(4, 0), 0.2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.got, row.expected);
    }
}

TEST(DrawingRules, IntegerCastsSaturate)
{
    // In C++, converting NaN or an out-of-range double straight to an integer is undefined
    // behaviour, so these results must come from checks made before the cast.
    EXPECT_EQ(saturatingCast<int>(notANumber), 0);
    EXPECT_EQ(saturatingCast<int>(1e30), std::numeric_limits<int>::max());
    EXPECT_EQ(saturatingCast<int>(-1e30), std::numeric_limits<int>::min());
    EXPECT_EQ(saturatingCast<int>(-infinity), std::numeric_limits<int>::min());
    // The 64-bit maximum is about 9.22e18, so 9.3e18 is just beyond it.
    EXPECT_EQ(saturatingCast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturatingCast<int>(41.9), 41);
    EXPECT_EQ(saturatingCast<int>(-41.9), -41);
}
