#pragma once

#include "show/settings/DisplayChoices.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>

#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace vantrel {

// The outlines a cue card lays over itself, as const drawings of a card rectangle at a wall
// time. The phase comes from the wall clock, so an outline never restarts when it is shown and
// outlines of one duration run in step. Settings are drawn as stored but held to what can be
// drawn: periods of at least 0.05 s, 0 to 1000 dots, line widths of at most half the card.

// Seconds since 1970 of a wall time.
double wallSeconds(const QDateTime& wall);
// x − trunc(x).
double fractionalPart(double x);
// The point at distance `s` along the perimeter of a w × h box, clockwise from the top-left
// corner, moved inward by `inset`.
QPointF perimeterPoint(double s, double width, double height, double inset);

// The still outline of a card whose border does not blink.
struct StillBorder {
    QColor color;
    double lineWidth = 2;

    void paint(QPainter& painter, const QRectF& card) const;
    bool operator==(const StillBorder&) const = default;
};

// The whole outline pulses between half and full opacity, one swing every two durations.
struct BlinkingBorder {
    QColor color;
    double lineWidth = 2;
    double duration = 1; // seconds of half a swing

    double opacity(double wallSeconds) const;
    void paint(QPainter& painter, const QRectF& card, double wallSeconds) const;
    bool operator==(const BlinkingBorder&) const = default;
};

// A lit stretch travels once round a dim outline every duration.
struct MarqueeBorder {
    QColor color;
    double lineWidth = 2;
    double duration = 1;         // seconds per lap
    double highlightRange = 0.1; // lit share of the perimeter

    struct Segment {
        QLineF line;
        double alpha = 0;
        int index = 0; // its place round the perimeter: where it is, whatever the time
    };
    class Outlines;
    // The lit segments of a w × h card at that time, in card coordinates.
    std::vector<Segment> segments(double width, double height, double wallSeconds) const;
    // `outlines`, when given, keeps the stroked segments from one frame to the next.
    void paint(QPainter& painter, const QRectF& card, double wallSeconds,
               Outlines* outlines = nullptr) const;
    bool operator==(const MarqueeBorder&) const = default;
};

// The outlines of a marquee's segments, each stroked once for a card and line width, and their
// pixels, each drawn once in the outline's colour: a frame composites a few hundred short
// round-capped strokes, and stroking and filling them anew each time is most of its work.
// It also keeps the dim outline's pixels and the last frame's lit segments, which the frame's
// repaint region and its drawing both read.
class MarqueeBorder::Outlines {
public:
    // The segment's outline, in card coordinates.
    const QPolygonF& outline(const Segment& segment, QSizeF card, double lineWidth);

    // The segment's outline filled with `color` (antialiased), on the pixel grid of a painter
    // whose origin is a pixel corner and whose scale is 1, trimmed to the pixels it touches:
    // `size` premultiplied ARGB32 pixels, row after row, placed at `at`. The pixels of every
    // segment share one buffer, so that a frame reads them from few cache lines; `pixels` is
    // valid until the next call.
    struct Patch {
        QPoint at;
        QSize size;
        const quint32* pixels = nullptr;
    };
    Patch patch(const Segment& segment, const QRectF& card, double lineWidth, const QColor& color);

    // The still outline stroked round `card` in `color`, on the same pixel grid, as four strips
    // that do not overlap (top, bottom, then the sides between them).
    struct Pixels {
        QPoint at;
        QImage image;
    };
    const std::vector<Pixels>& outlineStrips(const QRectF& card, double lineWidth,
                                             const QColor& color);

    // marquee.segments(w, h, seconds), computed once for the latest arguments.
    const std::vector<Segment>& segments(const MarqueeBorder& marquee, QSizeF card, double seconds);

    // A transparent canvas of at least `size`, reused from frame to frame.
    QImage& canvas(QSize size);

private:
    struct Placed {
        QPoint at;
        QSize size;
        std::size_t offset = 0; // in m_patchPixels
    };
    struct Kept {
        std::optional<QPolygonF> outline;
        std::optional<Placed> patch;
    };
    Kept& kept(const Segment& segment, const QRectF& card, double lineWidth);

    QRectF m_card;
    double m_lineWidth = -1;
    QRgb m_color = 0;
    std::vector<Kept> m_kept; // by segment index
    std::vector<quint32> m_patchPixels;

    struct Strips {
        QRectF card;
        double lineWidth = -1;
        QRgb color = 0;
        std::vector<Pixels> strips;
    };
    std::optional<Strips> m_strips;

    struct Lit {
        MarqueeBorder marquee;
        QSizeF card;
        double seconds = 0;
        std::vector<Segment> segments;
    };
    std::optional<Lit> m_lit;

    QImage m_canvas;
};

// A ring of evenly spaced square dots travels once round the card every duration.
struct DotsMarqueeBorder {
    QColor color;
    double lineWidth = 2;
    double duration = 1;
    double highlightRange = 0.1; // sets the dot size
    double dotCount = 8;

    double dotSide(double width, double height) const;
    // The dots of a w × h card at that time, in card coordinates.
    std::vector<QRectF> dots(double width, double height, double wallSeconds) const;
    void paint(QPainter& painter, const QRectF& card, double wallSeconds) const;
    bool operator==(const DotsMarqueeBorder&) const = default;
};

using CardBorder = std::variant<StillBorder, BlinkingBorder, MarqueeBorder, DotsMarqueeBorder>;

// The outline a card's border settings choose: still while it does not blink, else by the mode.
CardBorder cardBorder(bool blinking, BlinkingMode mode, const QColor& color, double lineWidth,
                      double duration, double highlightRange, double dotCount);

bool isAnimated(const CardBorder& border);
double borderLineWidth(const CardBorder& border);
void paintCardBorder(QPainter& painter, const CardBorder& border, const QRectF& card,
                     double wallSeconds, MarqueeBorder::Outlines* outlines = nullptr);
// The pixels of a card's outline at that time that another time may draw differently (empty for
// a still outline): a frame repaints these at the old and the new time, not the whole card,
// whose text would otherwise be drawn again 30 times a second. `outlines`, when given, lends
// the marquee's segments to the frame's drawing at the same time.
QRegion changingRegion(const CardBorder& border, const QRectF& card, double wallSeconds,
                       MarqueeBorder::Outlines* outlines = nullptr);

} // namespace vantrel
