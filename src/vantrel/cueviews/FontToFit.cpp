#include "cueviews/FontToFit.h"

#include <algorithm>

namespace vantrel {

QFont fontToFit(QFont font, int room, const std::function<int(const QFont&)>& width)
{
    const int natural = width(font);
    if (natural <= room || natural <= 0)
        return font;
    // Glyph widths do not scale exactly with the size (hinting): smaller until it fits.
    const bool pixels = font.pixelSize() > 0;
    double size = pixels ? font.pixelSize() : font.pointSizeF();
    double scale = double(std::max(room, 1)) / natural;
    for (int step = 0; step < 8; ++step) {
        size *= scale;
        if (pixels)
            font.setPixelSize(std::max(1, int(size)));
        else
            font.setPointSizeF(std::max(0.5, size));
        const int wide = width(font);
        if (wide <= room || size <= 1)
            break;
        scale = 0.98 * room / wide;
    }
    return font;
}

} // namespace vantrel
