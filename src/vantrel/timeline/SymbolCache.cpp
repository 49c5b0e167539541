/*
 * Looks up a rendered symbol by name, size, colour and pixel ratio, and on a miss renders it and
 * stores it in one table that lives as long as the program.
 */
#include "timeline/SymbolCache.h"

#include "ui/Symbols.h"

#include <QHash>

#include <tuple>

namespace vantrel {
namespace {

struct SymbolKey {
    QString name;
    QSize size;
    QRgba64 color;
    qreal ratio;
    bool operator==(const SymbolKey& other) const
    {
        return std::tie(name, size, color, ratio) ==
               std::tie(other.name, other.size, other.color, other.ratio);
    }
};

size_t qHash(const SymbolKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.size.width(), key.size.height(), quint64(key.color),
                      key.ratio);
}

// Flags take any colour: the cache is emptied rather than left to grow past this.
constexpr qsizetype mostSymbols = 256;

} // namespace

const QPixmap& cachedSymbolPixmap(const QString& name, const QSize& size, const QColor& color,
                                  qreal devicePixelRatio)
{
    static QHash<SymbolKey, QPixmap> pixmaps;
    const SymbolKey key{name, size, color.rgba64(), devicePixelRatio};
    const auto known = pixmaps.constFind(key);
    if (known != pixmaps.constEnd())
        return known.value();
    // The full table is emptied before the insert below, so the new entry survives. The returned
    // reference points into the table, and a later miss can move or drop its entry: draw or copy
    // the pixmap before asking for another.
    if (pixmaps.size() >= mostSymbols)
        pixmaps.clear();
    return pixmaps.insert(key, symbolPixmap(name, size, color, devicePixelRatio)).value();
}

} // namespace vantrel
