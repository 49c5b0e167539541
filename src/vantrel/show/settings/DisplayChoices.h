#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The display choices the operator picks in the settings window. Each is stored under its
// setting's key as its raw value, the text the settings store has always held; a text that is
// none of the raw values (exactly, case and spacing included) names no case.

// How a cue card's border is animated.
enum class BlinkingMode { normal, marquee, dots };
QString rawValue(BlinkingMode mode); // "普通闪烁", "线条走马灯", "方点走马灯"
std::optional<BlinkingMode> blinkingModeFromRawValue(const QString& raw);
const std::array<BlinkingMode, 3>& allBlinkingModes();

// Which of the playing cue's times the main window shows.
enum class TimeDisplayMode { both, elapsedOnly, remainingOnly };
QString rawValue(TimeDisplayMode mode); // "同时显示", "只显示正计时", "只显示倒计时"
std::optional<TimeDisplayMode> timeDisplayModeFromRawValue(const QString& raw);
const std::array<TimeDisplayMode, 3>& allTimeDisplayModes();

// The face of the system font used where no font name is chosen. `defaultDesign` is the
// platform's plain design ("default" is a keyword here).
enum class FontDesign { rounded, serif, monospaced, defaultDesign };
QString rawValue(FontDesign design); // "圆角", "衬线", "等宽", "默认"
std::optional<FontDesign> fontDesignFromRawValue(const QString& raw);
const std::array<FontDesign, 4>& allFontDesigns();

// Uniform access for code that handles every choice alike (the settings store).
template <typename Choice> std::optional<Choice> choiceFromRawValue(const QString& raw);
template <> inline std::optional<BlinkingMode> choiceFromRawValue<BlinkingMode>(const QString& raw)
{
    return blinkingModeFromRawValue(raw);
}
template <>
inline std::optional<TimeDisplayMode> choiceFromRawValue<TimeDisplayMode>(const QString& raw)
{
    return timeDisplayModeFromRawValue(raw);
}
template <> inline std::optional<FontDesign> choiceFromRawValue<FontDesign>(const QString& raw)
{
    return fontDesignFromRawValue(raw);
}

} // namespace vantrel
