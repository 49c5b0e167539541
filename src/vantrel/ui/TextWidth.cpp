/*
 * Measures a text's advance width; the overload that takes a name settles on a font and leaves the
 * measuring to the other.
 */
#include "TextWidth.h"

#include "FontSize.h"
#include "PostScriptFont.h"

#include <QFontMetricsF>

#include <cmath>

namespace vantrel {

double textWidth(const QString& text, const std::optional<QString>& fontName, double points)
{
    std::optional<QFont> font;
    if (fontName)
        font = fontWithPostScriptName(*fontName, points);
    if (!font)
        font = systemFont(points);
    return textWidth(text, *font);
}

double textWidth(const QString& text, const QFont& font)
{
    // Rounding up turns 41.2 into 42, while 41.0 stays 41.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

} // namespace vantrel
