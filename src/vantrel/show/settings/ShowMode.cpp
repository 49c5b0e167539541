/*
 * Converts the show mode to and from its stored text; reading compares against what rawValue
 * writes, so the two directions cannot disagree.
 */
#include "show/settings/ShowMode.h"

namespace vantrel {

QString rawValue(ShowMode mode)
{
    return mode == ShowMode::performance ? QStringLiteral("performance")
                                         : QStringLiteral("rehearsal");
}

std::optional<ShowMode> showModeFromRawValue(const QString& raw)
{
    // Comparing whole strings makes "Performance" or an empty text give none.
    for (ShowMode mode : allShowModes())
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

const std::array<ShowMode, 2>& allShowModes()
{
    static constexpr std::array cases{ShowMode::rehearsal, ShowMode::performance};
    return cases;
}

} // namespace vantrel
