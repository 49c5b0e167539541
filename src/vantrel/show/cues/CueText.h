#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel {

// How cues read on screen and in the status snapshot: the name cleaner and the time texts.
// Pure functions; any thread. Digits are always ASCII, whatever the locale.

// The text without the spaces and tabs at either end (line breaks stay).
QString trimHorizontalSpace(const QString& text);

// The name to show for a cue: trimmed of spaces and tabs (line breaks stay); "NO CUE" when that
// leaves nothing, when it is one of the link's status texts ("未连接", "连接失败",
// "监听器启动失败") or begins with "获取workspace", "错误" or "未知格式".
QString cleanCueName(const QString& name);

// Elapsed and remaining time counted in whole tenths, so that shown elapsed plus shown remaining
// is the shown duration. Remaining is present only for a duration above 0.
struct TenthsTimes {
    double elapsed = 0;
    std::optional<double> remaining;
};
TenthsTimes tenthsTimes(double elapsed, std::optional<double> duration);

// Seconds × 10 rounded half away from zero. A time that is not a number counts as 0; one beyond
// what a label can show is held at ±10^15 tenths (about 3 million years).
std::int64_t roundedTenths(double seconds);

// "m:ss.t" below an hour, "h:mm:ss.t" from an hour on; negative times read 0:00.0.
// 5.3 → "0:05.3", 760 → "12:40.0", 3723.4 → "1:02:03.4".
QString formatTenths(double seconds);
// "hh:mm:ss.t", hours not wrapped; 2.3 → "00:00:02.3". A negative time reads 00:00:00.0.
QString formatStopwatch(double seconds);
// "hh:mm:ss" counting whole seconds up (a countdown's text): 4.3 → "00:00:05"; a time less than
// a ten-thousandth of a second above a whole second counts as that second.
QString formatWholeSeconds(double seconds);

} // namespace vantrel
