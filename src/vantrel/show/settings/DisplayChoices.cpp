/*
 * Maps each display choice to its stored text and back. The rawValue switches are the single
 * source of the texts: the reverse lookups run through the matching case list and compare against
 * rawValue, so the two directions cannot disagree.
 */
#include "show/settings/DisplayChoices.h"

namespace vantrel {
namespace {

// Needs a rawValue overload for Choice. A case left out of the list can be written but is not
// found when read back.
template <typename Choice, std::size_t N>
std::optional<Choice> fromRaw(const std::array<Choice, N>& cases, const QString& raw)
{
    for (Choice choice : cases)
        if (rawValue(choice) == raw)
            return choice;
    return std::nullopt;
}

} // namespace

// These texts are stored data: changing one makes values already saved under the old text
// unreadable.
QString rawValue(BlinkingMode mode)
{
    switch (mode) {
    case BlinkingMode::normal:
        return QStringLiteral("普通闪烁");
    case BlinkingMode::marquee:
        return QStringLiteral("线条走马灯");
    case BlinkingMode::dots:
        return QStringLiteral("方点走马灯");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return {};
}

std::optional<BlinkingMode> blinkingModeFromRawValue(const QString& raw)
{
    return fromRaw(allBlinkingModes(), raw);
}

const std::array<BlinkingMode, 3>& allBlinkingModes()
{
    // Static storage keeps the returned reference valid. The deduced size must match the 3 in the
    // return type, so a fourth case does not compile until both are changed.
    static constexpr std::array cases{BlinkingMode::normal, BlinkingMode::marquee,
                                      BlinkingMode::dots};
    return cases;
}

QString rawValue(TimeDisplayMode mode)
{
    switch (mode) {
    case TimeDisplayMode::both:
        return QStringLiteral("同时显示");
    case TimeDisplayMode::elapsedOnly:
        return QStringLiteral("只显示正计时");
    case TimeDisplayMode::remainingOnly:
        return QStringLiteral("只显示倒计时");
    }
    return {};
}

std::optional<TimeDisplayMode> timeDisplayModeFromRawValue(const QString& raw)
{
    return fromRaw(allTimeDisplayModes(), raw);
}

const std::array<TimeDisplayMode, 3>& allTimeDisplayModes()
{
    static constexpr std::array cases{TimeDisplayMode::both, TimeDisplayMode::elapsedOnly,
                                      TimeDisplayMode::remainingOnly};
    return cases;
}

QString rawValue(FontDesign design)
{
    switch (design) {
    case FontDesign::rounded:
        return QStringLiteral("圆角");
    case FontDesign::serif:
        return QStringLiteral("衬线");
    case FontDesign::monospaced:
        return QStringLiteral("等宽");
    case FontDesign::defaultDesign:
        return QStringLiteral("默认");
    }
    return {};
}

std::optional<FontDesign> fontDesignFromRawValue(const QString& raw)
{
    return fromRaw(allFontDesigns(), raw);
}

const std::array<FontDesign, 4>& allFontDesigns()
{
    // The same pairing holds here with size 4.
    static constexpr std::array cases{FontDesign::rounded, FontDesign::serif,
                                      FontDesign::monospaced, FontDesign::defaultDesign};
    return cases;
}

} // namespace vantrel
