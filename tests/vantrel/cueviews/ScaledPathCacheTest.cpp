// The waveform bitmap cache: the unit path, colour keys, reuse and what a bitmap shows.
#include "cueviews/ScaledPathCache.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace {

const QColor red = QColor::fromRgbF(1, 0, 0);

// One request to the cache. The defaults are 200 × 50 points at scale 1 with nothing trimmed, so a
// point is a pixel and tests can read pixels at point coordinates. Fill and stroke are both red,
// so the outline passes the same colour check as the body.
struct Rendering {
    double w = 200, h = 50, s = 1, ts = 0, te = 1;
    QColor fill = red;
    QColor stroke = red;
};

QImage render(ScaledPathCache& cache, const Rendering& r)
{
    return cache.renderedImage(r.fill, r.stroke, r.w, r.h, r.s, r.ts, r.te);
}

// A pixel is coloured when it is clearly red, gray when its channels agree.
bool isRed(QRgb p)
{
    // The alpha floor rejects blank pixels, so a passing check also proves that something was
    // drawn there.
    return qAlpha(p) > 100 && qRed(p) > 2 * qGreen(p) + 40;
}
bool isGray(QRgb p)
{
    // A blank pixel has equal channels (all 0), so without the alpha floor it would count as gray.
    return qAlpha(p) > 30 && std::abs(qRed(p) - qGreen(p)) < 12 &&
           std::abs(qGreen(p) - qBlue(p)) < 20;
}

} // namespace

TEST(ScaledPathCacheTest, UnitPathAndColorKeys)
{
    EXPECT_TRUE(unitEnvelopePath({}).isEmpty());
    // A value v becomes a band 0.9 × v high around the middle: 0.5 gives 0.45, from 0.275 to
    // 0.725. A single value spans the whole width.
    const QPainterPath band = unitEnvelopePath({0.5f});
    EXPECT_EQ(band.boundingRect(), QRectF(0, 0.275, 1, 0.45));
    const QPainterPath two = unitEnvelopePath({1, 0});
    EXPECT_EQ(two.boundingRect(), QRectF(0, 0.05, 1, 0.9));
    EXPECT_EQ(two.elementAt(1).x, 0.25); // each value at the centre of its share
    EXPECT_EQ(two.elementAt(2).x, 0.75);
    // Left of the first centre the outline keeps the full height, down to 0.95, so 0.9 is inside;
    // right of the second centre the value 0 leaves no height.
    EXPECT_TRUE(two.contains(QPointF(0.1, 0.9)));
    EXPECT_FALSE(two.contains(QPointF(0.9, 0.9)));

    EXPECT_EQ(colorKey(QColor::fromRgbF(1, 0, 0.5, 1)), "1.000,0.000,0.500,1.000@1");
    // Channels are compared as text with three decimals: 0.2 and 0.20004 both read 0.200, while
    // 0.21 does not. Alpha is part of the key as well.
    EXPECT_EQ(colorKey(QColor::fromRgbF(0.2f, 0.4f, 0.6f)),
              colorKey(QColor::fromRgbF(0.20004f, 0.4f, 0.6f)));
    EXPECT_NE(colorKey(QColor::fromRgbF(0.2f, 0.4f, 0.6f)),
              colorKey(QColor::fromRgbF(0.21f, 0.4f, 0.6f)));
    EXPECT_NE(colorKey(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f)),
              colorKey(QColor::fromRgbF(0.2f, 0.4f, 0.6f)));
}

// Each case changes one field of the base request, so a wrong result points at a single tolerance.
// The width limit itself is excluded: a difference of exactly 0.5 rebuilds.
TEST(ScaledPathCacheTest, ReusedWithinTolerancesAndRebuiltPastThem)
{
    struct Case {
        const char* name;
        Rendering second;
        bool reused;
    };
    const Rendering base;
    const auto with = [&](auto change) {
        Rendering r = base;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"same", base, true},
        {"width within half a point", with([](Rendering& r) { r.w += 0.49; }), true},
        {"width past half a point", with([](Rendering& r) { r.w += 0.5; }), false},
        {"height within half a point", with([](Rendering& r) { r.h -= 0.49; }), true},
        {"height past half a point", with([](Rendering& r) { r.h -= 0.51; }), false},
        {"scale within 0.01", with([](Rendering& r) { r.s += 0.009; }), true},
        {"scale past 0.01", with([](Rendering& r) { r.s += 0.011; }), false},
        {"trim start within 0.0001", with([](Rendering& r) { r.ts += 0.00009; }), true},
        {"trim start past 0.0001", with([](Rendering& r) { r.ts += 0.00011; }), false},
        {"trim end within 0.0001", with([](Rendering& r) { r.te -= 0.00009; }), true},
        {"trim end past 0.0001", with([](Rendering& r) { r.te -= 0.00011; }), false},
        {"fill equal to three decimals",
         with([](Rendering& r) { r.fill = QColor::fromRgbF(0.99996f, 0, 0); }), true},
        {"another fill", with([](Rendering& r) { r.fill = Qt::blue; }), false},
        {"another stroke", with([](Rendering& r) { r.stroke = Qt::blue; }), false},
        {"a scale below 1 is 1", with([](Rendering& r) { r.s = 0.5; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case keeps an earlier bitmap from affecting the result and lets the
        // render count start from zero.
        ScaledPathCache cache;
        cache.setValues({0.2f, 0.8f, 0.5f});
        const QImage first = render(cache, base);
        ASSERT_FALSE(first.isNull());
        const QImage second = render(cache, c.second);
        // Copies of a QImage that share their pixels share a cache key, so equal keys mean the
        // same bitmap came back, not merely one that looks alike.
        EXPECT_EQ(second.cacheKey() == first.cacheKey(), c.reused);
        EXPECT_EQ(cache.renderCount(), c.reused ? 1 : 2);
    }
}

TEST(ScaledPathCacheTest, ValuesRebuildOnlyWhenTheyChange)
{
    ScaledPathCache cache;
    // A cache that was never given values returns a null image, and this call does not add to the
    // render count checked below.
    EXPECT_TRUE(render(cache, {}).isNull()); // no values yet
    cache.setValues({0.2f, 0.8f, 0.5f});
    const qint64 first = render(cache, {}).cacheKey();
    cache.setValues({0.2f, 0.8f, 0.5f});
    EXPECT_EQ(render(cache, {}).cacheKey(), first);
    // The count and both end values stay the same, so a comparison of those alone would miss this
    // change.
    cache.setValues({0.2f, 0.7f, 0.5f}); // a middle value
    EXPECT_NE(render(cache, {}).cacheKey(), first);
    EXPECT_EQ(cache.renderCount(), 2);

    // A side of 1 point or less, or NaN, gives a null image even though the cache already holds a
    // good bitmap.
    for (auto [w, h] : {std::pair{1.0, 50.0}, {200.0, 1.0}, {0.5, 0.5}, {NAN, 50.0}}) {
        Rendering r;
        r.w = w;
        r.h = h;
        EXPECT_TRUE(render(cache, r).isNull()) << w << " x " << h;
    }
}

// Every size lies within 0.4 points of the first, under the half-point tolerance, so the first
// bitmap serves all 100 requests.
TEST(ScaledPathCacheTest, FractionalRatioJitterRendersOnce)
{
    ScaledPathCache cache;
    cache.setValues(std::vector<float>(500, 0.6f));
    QImage image;
    for (int i = 0; i < 100; ++i) {
        Rendering r;
        r.w = 640.3 + 0.4 * std::sin(i); // the first at the centre of the jitter
        r.h = 48.7 + 0.4 * std::sin(i * 1.3);
        r.s = 1.5;
        image = render(cache, r);
    }
    EXPECT_EQ(cache.renderCount(), 1);
    // The pixel size is the first request's points times the scale, rounded: 960.45 × 73.05
    // becomes 960 × 73.
    EXPECT_EQ(image.size(), QSize(std::lround(640.3 * 1.5), std::lround(48.7 * 1.5)));
    EXPECT_EQ(image.devicePixelRatio(), 1.5);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    Rendering small;
    small.s = 0.5;
    EXPECT_EQ(render(cache, small).size(), QSize(200, 50)); // below 1 renders at 1
}

TEST(ScaledPathCacheTest, TrimDimsOutsideTheRange)
{
    ScaledPathCache cache;
    cache.setValues(std::vector<float>(40, 1.0f));
    Rendering r;
    // On a width of 200 the trim starts at x = 50. The samples keep at least 5 pixels away from
    // it, clear of any blending at the boundary.
    r.ts = 0.25;
    const QImage quarter = render(cache, r);
    const int mid = 25;
    for (int x : {5, 25, 45})
        EXPECT_TRUE(isGray(quarter.pixel(x, mid))) << x;
    for (int x : {55, 100, 195})
        EXPECT_TRUE(isRed(quarter.pixel(x, mid))) << x;

    // Start and end meet at the right edge, so no range is left and every pixel must be free of
    // red.
    r.ts = 1;
    r.te = 1;
    const QImage none = render(cache, r);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_FALSE(isRed(none.pixel(x, y))) << x << "," << y;

    // The kept range is now x = 0 to 100, which checks dimming after the trim end.
    r.ts = 0;
    r.te = 0.5;
    const QImage half = render(cache, r);
    EXPECT_TRUE(isRed(half.pixel(50, mid)));
    EXPECT_TRUE(isGray(half.pixel(150, mid)));
}

TEST(ScaledPathCacheTest, OneValueIsACentredBandAndEmptyShowsTheWash)
{
    ScaledPathCache cache;
    cache.setValues({0.5f});
    Rendering r;
    r.h = 100;
    const QImage band = render(cache, r);
    // 0.9 × 0.5 × 100 = 45 high, centred: rows 27.5 to 72.5 (the 1-point outline widens it by
    // half a point on each side).
    for (int y = 0; y < 100; ++y) {
        const bool inside = y >= 28 && y <= 71;
        const bool outside = y <= 25 || y >= 74;
        if (inside) {
            EXPECT_TRUE(isRed(band.pixel(100, y))) << y;
        }
        // Rows 26, 27, 72 and 73 are in neither group, because the outline's soft edges fall
        // there.
        if (outside) {
            EXPECT_EQ(qAlpha(band.pixel(100, y)), 0) << y;
        }
    }

    ScaledPathCache empty;
    // An empty list counts as values, unlike a cache that was never given any: a bitmap is made,
    // with gray over the trimmed part (x below 100) and nothing in the kept part.
    empty.setValues({});
    r.ts = 0.5;
    const QImage wash = render(empty, r);
    ASSERT_FALSE(wash.isNull());
    EXPECT_TRUE(isGray(wash.pixel(20, 50)));
    EXPECT_EQ(qAlpha(wash.pixel(150, 50)), 0);
}

TEST(ScaledPathCacheTest, AnOversizedBitmapKeepsThePreviousOne)
{
    ScaledPathCache cache;
    cache.setValues({0.5f, 0.6f});
    const QImage first = render(cache, {});
    Rendering huge;
    huge.w = 5000;
    huge.s = 2; // 10000 pixels wide
    // A bitmap that would be too large is refused without counting as a render, and the caller
    // gets the last good one instead of a null image.
    EXPECT_EQ(render(cache, huge).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache.renderCount(), 1);
    huge.s = 1.6; // 8000: allowed
    EXPECT_EQ(render(cache, huge).width(), 8000);
}
