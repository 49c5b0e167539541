/*
 * Reads, stores and looks up QColor values. luminance() builds on sRGBComponents(), and
 * wantsDarkText() on luminance(). archivedData() and colorFromArchivedData() are two ends of one
 * binary format and have to change together, including field order, stream version and the count
 * of components for each colour model. The standard colours come from one table, searched by enum
 * value or by name.
 */
#include "Colors.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel {
namespace {

// QDataStream writes big-endian by default, so an archive starts with these four letters in
// reading order.
constexpr quint32 archiveMagic = 0x56434f4c; // "VCOL"
constexpr quint8 archiveVersion = 1;

// One palette row; channels run from 0 to 255, and the name is the exact text standardColorNamed()
// matches.
struct NamedColor {
    StandardColor color;
    const char* name;
    int red, green, blue, alpha;
};

// Dark-appearance values of the system palette.
constexpr std::array<NamedColor, 16> palette{{
    {StandardColor::Red, "red", 255, 69, 58, 255},
    {StandardColor::Orange, "orange", 255, 159, 10, 255},
    {StandardColor::Yellow, "yellow", 255, 214, 10, 255},
    {StandardColor::Green, "green", 50, 215, 75, 255},
    {StandardColor::Mint, "mint", 102, 212, 207, 255},
    {StandardColor::Teal, "teal", 106, 196, 220, 255},
    {StandardColor::Cyan, "cyan", 90, 200, 245, 255},
    {StandardColor::Blue, "blue", 10, 132, 255, 255},
    {StandardColor::Indigo, "indigo", 94, 92, 230, 255},
    {StandardColor::Purple, "purple", 191, 90, 242, 255},
    {StandardColor::Pink, "pink", 255, 55, 95, 255},
    {StandardColor::Brown, "brown", 172, 142, 104, 255},
    {StandardColor::Gray, "gray", 152, 152, 157, 255},
    {StandardColor::White, "white", 255, 255, 255, 255},
    {StandardColor::Black, "black", 0, 0, 0, 255},
    {StandardColor::Clear, "clear", 0, 0, 0, 0},
}};

} // namespace

SRGBComponents sRGBComponents(const QColor& color)
{
    if (!color.isValid())
        return {};
    // Returned as it is, since toRgb() would move it to integer channels that can't hold values
    // outside 0...1.
    if (color.spec() == QColor::ExtendedRgb) // already sRGB, possibly beyond 0...1
        return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

double luminance(const QColor& color)
{
    const SRGBComponents c = sRGBComponents(color);
    // The weights add up to 1, so white gives 1 and black 0. Alpha is ignored: a fully transparent
    // black counts as black.
    return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
}

bool wantsDarkText(const QColor& surface)
{
    // The palette's yellow (255, 214, 10) comes to about 0.80 and takes dark text; its blue (10,
    // 132, 255) comes to about 0.43 and doesn't.
    return luminance(surface) > 0.62;
}

std::optional<QByteArray> archivedData(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    float c[5] = {};
    int count = 4;
    // Components are stored in the colour's own model, so an HSV colour keeps its hue and
    // saturation instead of passing through RGB.
    switch (color.spec()) {
    case QColor::Rgb:
    case QColor::ExtendedRgb:
        color.getRgbF(&c[0], &c[1], &c[2], &c[3]);
        break;
    case QColor::Hsv:
        color.getHsvF(&c[0], &c[1], &c[2], &c[3]);
        break;
    case QColor::Hsl:
        color.getHslF(&c[0], &c[1], &c[2], &c[3]);
        break;
    case QColor::Cmyk:
        color.getCmykF(&c[0], &c[1], &c[2], &c[3], &c[4]);
        count = 5;
        break;
    case QColor::Invalid:
        return std::nullopt;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // A 7-byte header, followed by 8 bytes per component: 39 bytes in all, or 47 for CMYK.
    out << archiveMagic << archiveVersion << quint8(color.spec()) << quint8(count);
    for (int i = 0; i < count; ++i)
        out << double(c[i]);
    return bytes;
}

std::optional<QColor> colorFromArchivedData(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint8 version = 0, spec = 0, count = 0;
    in >> magic >> version >> spec >> count;
    // The count is checked before the loop below uses it as a bound for the five-element array.
    if (in.status() != QDataStream::Ok || magic != archiveMagic || version != archiveVersion ||
        count < 4 || count > 5)
        return std::nullopt;
    double c[5] = {};
    for (int i = 0; i < count; ++i)
        in >> c[i];
    // Data that ends early and data with bytes left over are both refused.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    // NaN would pass through std::clamp unchanged, and the extended RGB channels aren't clamped at
    // all.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(c[i]))
            return std::nullopt;

    const auto unit = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    // A negative hue is Qt's mark for a colour without one, such as a gray, so it becomes -1
    // rather than 0, which would mean red.
    const auto hue = [](double v) { return v < 0 ? -1.0f : float(std::clamp(v, 0.0, 1.0)); };
    QColor color;
    switch (QColor::Spec(spec)) {
    case QColor::Rgb:
        if (count != 4) return std::nullopt;
        color = QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
        break;
    case QColor::ExtendedRgb:
        if (count != 4) return std::nullopt;
        // Colour channels may lie outside 0...1 here, but alpha may not. When all of them are
        // within range, fromRgbF() gives a plain Rgb colour.
        color = QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), unit(c[3]));
        break;
    case QColor::Hsv:
        if (count != 4) return std::nullopt;
        color = QColor::fromHsvF(hue(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
        break;
    case QColor::Hsl:
        if (count != 4) return std::nullopt;
        color = QColor::fromHslF(hue(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
        break;
    case QColor::Cmyk:
        if (count != 5) return std::nullopt;
        color = QColor::fromCmykF(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]), unit(c[4]));
        break;
    default:
        return std::nullopt;
    }
    if (!color.isValid())
        return std::nullopt;
    return color;
}

QColor standardColor(StandardColor color)
{
    for (const auto& entry : palette)
        if (entry.color == color)
            return QColor(entry.red, entry.green, entry.blue, entry.alpha);
    // Reached only by a value that has no row in the table.
    return QColor(Qt::white);
}

// The match is case-sensitive: "red" is found, "Red" gives nothing. The spelling "grey" has no row
// of its own and is handled first.
std::optional<QColor> standardColorNamed(QStringView name)
{
    if (name == u"grey")
        return standardColor(StandardColor::Gray);
    for (const auto& entry : palette)
        if (name == QLatin1String(entry.name))
            return standardColor(entry.color);
    return std::nullopt;
}

} // namespace vantrel
