#pragma once

#include <QByteArray>
#include <QColor>
#include <QStringView>

#include <optional>

namespace vantrel {

struct SRGBComponents {
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;
    bool operator==(const SRGBComponents&) const = default;
};

// The colour as sRGB red, green, blue and alpha. A colour that cannot be expressed (an invalid
// QColor) comes out white.
SRGBComponents sRGBComponents(const QColor& color);

// 0.299 red + 0.587 green + 0.114 blue of the colour's sRGB components; alpha plays no part.
double luminance(const QColor& color);
// Whether text on a surface of this colour is black (luminance above 0.62) rather than white.
// A colour that cannot be expressed reads as white, so it takes black text.
bool wantsDarkText(const QColor& surface);

// The colour as bytes for the settings store: it keeps its own colour model (RGB, HSV, HSL,
// CMYK, extended RGB) and components as doubles, so reading it back gives an equal colour.
std::optional<QByteArray> archivedData(const QColor& color);
// Reads what archivedData wrote; no value for any other bytes.
std::optional<QColor> colorFromArchivedData(const QByteArray& data);

// The platform's standard named colours, in their dark-appearance sRGB values.
enum class StandardColor {
    Red, Orange, Yellow, Green, Mint, Teal, Cyan, Blue, Indigo, Purple, Pink, Brown, Gray,
    White, Black, Clear
};
QColor standardColor(StandardColor color);
// By lower-case English name ("red", "gray"/"grey", ...); no value for unknown names.
std::optional<QColor> standardColorNamed(QStringView name);

} // namespace vantrel
