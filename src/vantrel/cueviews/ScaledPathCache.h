#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <vector>

namespace vantrel {

// The outline of an envelope (values 0 to 1) in a 1 × 1 box, y growing downwards: mirrored about
// the middle line, a value of 1 filling 0.9 of the height, each value at the centre of its share
// of the width. Empty for an empty envelope; a one-value envelope is a full-width band.
QPainterPath unitEnvelopePath(const std::vector<float>& values);

// A colour's cache key: its sRGB components to three decimals and its alpha ("r,g,b,a@alpha").
QString colorKey(const QColor& color);

// One channel's waveform bitmap. The envelope becomes a unit path once (when its values change)
// and the path a bitmap at the view's pixel size, handed out again until the size (within half
// a point), the scale (0.01), the trim range (0.0001) or a colour changes. Outside the trim range
// the envelope shows in gray under a light gray wash. Main thread only.
class ScaledPathCache {
public:
    // Bitmaps are never made larger than this many pixels on a side.
    static constexpr int maximumPixelSide = 8192;

    void setValues(const std::vector<float>& values);

    // The bitmap of `width` × `height` points at `scale` pixels per point (below 1 counts as 1),
    // its device pixel ratio set to the scale. Null for a side of 1 point or less or before
    // setValues; the previous bitmap when a new one cannot be made (too large, out of memory).
    QImage renderedImage(const QColor& fill, const QColor& stroke, double width, double height,
                         double scale, double trimStart, double trimEnd);

    // How many bitmaps were drawn; for tests and the benchmark.
    int renderCount() const { return m_renderCount; }

private:
    std::vector<float> m_stored;
    QPainterPath m_unit;
    bool m_hasUnit = false;
    QImage m_cachedImage;
    double m_cachedPointWidth = -1;
    double m_cachedPointHeight = -1;
    double m_cachedScale = -1;
    double m_cachedTrimStart = -1;
    double m_cachedTrimEnd = -1;
    QString m_cachedFillKey;
    QString m_cachedStrokeKey;
    int m_renderCount = 0;
};

} // namespace vantrel
