#pragma once

#include <QColor>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::drawing {

// The rules every custom drawing of the cue views follows, in one place.
//
// Strokes: butt caps, mitred joins with a miter limit of 10 (Qt's defaults are square caps,
// bevel joins and a limit of 2); round only where a view's own rule asks for it.
//
// Bounds: settings and show values are stored as the operator or QLab gave them; a drawing holds
// them to what it can draw at the moment of use, never by writing them back.

inline QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

inline QPen roundPen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A double held to [low, high]; NaN gives `nanValue`.
inline double bounded(double value, double low, double high, double nanValue)
{
    if (std::isnan(value))
        return nanValue;
    return std::clamp(value, low, high);
}

// The integer nearest below `value` that `Int` holds, saturating at its ends; NaN gives 0.
template <typename Int> Int saturatingCast(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = double(std::numeric_limits<Int>::min());
    constexpr double high = double(std::numeric_limits<Int>::max());
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high) // `high` may round up past the largest Int
        return std::numeric_limits<Int>::max();
    return Int(value);
}

constexpr double minimumDuration = 0.05;       // seconds; a period or blink never shorter
constexpr double maximumDotCount = 1000;       // dots around a border
constexpr double maximumFontSize = 512;        // points
constexpr double maximumCoordinate = 1e7;      // points, either sign
constexpr double maximumAnimationSpan = 86400; // seconds: a blink sequence ends within a day

// A period in seconds: at least 0.05 s (NaN too).
inline double boundedDuration(double seconds)
{
    return bounded(seconds, minimumDuration, std::numeric_limits<double>::max(), minimumDuration);
}

// A dot count: 0 to 1000.
inline int boundedDotCount(double count)
{
    return saturatingCast<int>(bounded(count, 0, maximumDotCount, 0));
}

// A line width inside a box of `width` × `height`: 0 to half the smaller side.
inline double boundedLineWidth(double lineWidth, double width, double height)
{
    const double half = std::max(0.0, std::min(width, height) / 2);
    return bounded(lineWidth, 0, half, 0);
}

// A font size in points: at most 512; a size that is not above 0 gives 1 point.
inline double boundedFontSize(double points)
{
    if (!(points > 0))
        return 1;
    return std::min(points, maximumFontSize);
}

// A coordinate or length in points: ±1e7 (NaN: 0).
inline double boundedCoordinate(double points)
{
    return bounded(points, -maximumCoordinate, maximumCoordinate, 0);
}

// The length of `count` blinks of `duration` seconds each, held to a day in double before any
// conversion to milliseconds (so a huge count cannot overflow an integer).
inline double boundedBlinkSpan(double count, double duration)
{
    const double span = bounded(count, 0, maximumAnimationSpan, 0) * boundedDuration(duration);
    return std::min(span, maximumAnimationSpan);
}

} // namespace vantrel::drawing
