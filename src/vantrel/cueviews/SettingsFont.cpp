/*
 * Resolves a font in two steps: an installed face found by its PostScript name is returned at
 * once, and only without one is a system font built and its family swapped to suit the design.
 */
#include "cueviews/SettingsFont.h"

#include "cueviews/DrawingRules.h"

#include "ui/FontSize.h"
#include "ui/PostScriptFont.h"

namespace vantrel {

QFont settingsFont(const std::optional<QString>& fontName, double size, QFont::Weight weight,
                   FontDesign design)
{
    const double points = drawing::boundedFontSize(size);
    // A name that finds no face falls through to the system font, so text still has a font.
    if (fontName && !fontName->isEmpty())
        if (std::optional<QFont> chosen = fontWithPostScriptName(*fontName, points))
            return *chosen;

    QFont font = systemFont(points, weight);
    switch (design) {
    case FontDesign::serif:
        font.setFamilies({QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::monospaced:
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    case FontDesign::rounded:
    case FontDesign::defaultDesign:
        break;
    }
    return font;
}

} // namespace vantrel
