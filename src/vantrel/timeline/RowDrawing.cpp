/*
 * Works out the sizes, colours, texts and rectangles of timeline rows as plain values, leaving the
 * painting to the callers. Label columns and font sizes grow with the row height above fixed
 * minimums. Labels and blocks both ask isRowPlaying, so a row looks playing in both places at the
 * same snapshot. The one piece of kept state is the digit-width cache in ordinalWidth.
 */
#include "RowDrawing.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"
#include "timeline/TimelineText.h"

#include "timeline/SectionDrawing.h"

#include "cueviews/DrawingRules.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

QColor withOpacity(QColor color, float opacity)
{
    color.setAlphaF(opacity);
    return color;
}

QColor yellow()
{
    return standardColor(StandardColor::Yellow);
}

QColor white(float opacity)
{
    return withOpacity(standardColor(StandardColor::White), opacity);
}

} // namespace

double ordinalWidth(int rowCount, double fontSize)
{
    if (rowCount < 1)
        return 0;
    // The widest digit, by size: the layout pass asks ten times a second. Main thread only.
    static QHash<double, double> widestDigit;
    auto known = widestDigit.constFind(fontSize);
    if (known == widestDigit.constEnd()) {
        // Emptying the cache invalidates `known`, which is harmless because the insert below
        // assigns it again.
        if (widestDigit.size() >= 32) // sizes follow the row height; a few at a time
            widestDigit.clear();
        const QFontMetricsF metrics(arialFont(fontSize, QFont::DemiBold));
        double widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        known = widestDigit.insert(fontSize, widest);
    }
    // The largest ordinal has the most digits, so its digit count times the widest digit covers
    // the shorter ones too: 1000 rows reserve four widest digits, though "1000" itself may be
    // narrower.
    const auto digits = QString::number(rowCount).size();
    return double(digits) * known.value();
}

RowLabelColumns rowLabelColumns(double rowHeight, int rowCount)
{
    const double f = 0.52 * rowHeight;
    const double g = 0.38 * rowHeight;
    RowLabelColumns columns;
    // At a row height of 50, f is 26 and g is 19: the timecode takes 124.8 and the index 32.3,
    // while seconds and number stay at their minimums of 76 and 52.
    columns.timecodeWidth = std::max(104.0, 4.8 * f);
    columns.secondsWidth = std::max(76.0, 2.2 * f);
    columns.indexWidth = std::max(28.0, 1.7 * g);
    columns.gap = TimelineState::indexIDGap;
    columns.numberWidth = std::max(52.0, 2.6 * g);
    columns.timecodeFontSize = std::max(14.0, f);
    columns.secondsFontSize = std::max(14.0, f);
    columns.indexFontSize = std::max(11.0, g);
    columns.numberFontSize = std::max(11.0, g);
    // A field that has to grow keeps a little room before the ordinal, as the least one has
    // before three digits at the default height, and grows by whole points: a header of whole
    // points at the default height keeps the rows canvas from overlapping the label column by a
    // pixel (each move of the canvas would repaint the column's edge).
    constexpr double ordinalSpare = 3;
    const double ordinals = ordinalWidth(rowCount, columns.indexFontSize);
    // Ordinals measuring 33.2 in a field of 28 give 34 + 3 = 37.
    if (ordinals > columns.indexWidth)
        columns.indexWidth = std::ceil(ordinals) + ordinalSpare;
    return columns;
}

QColor rowBackground(int index, bool playing)
{
    if (playing)
        return withOpacity(yellow(), 0.12f);
    return index % 2 != 0 ? QColor(Qt::black) : white(0.035f);
}

RowLabelContent rowLabelContent(const ShowSnapshot& show, const TimelineRow& row)
{
    RowLabelContent label;
    label.playing = isRowPlaying(show, row);
    label.background = rowBackground(row.index, label.playing);
    label.labelColor = label.playing ? yellow() : white(0.8f);
    // Without a remaining time both texts stay empty, so the two columns are blank together.
    if (std::optional<double> remaining = remainingTime(show, row)) {
        label.timecode = countdownTimecode(*remaining);
        label.seconds = remainingSecondsText(show, row);
    }
    label.secondsColor = label.playing ? QColor(Qt::white) : label.labelColor;
    // Widened before adding one, so the largest int index cannot overflow.
    label.index = QString::number(qint64(row.index) + 1);
    label.number =
        row.cue.number && !row.cue.number->isEmpty() ? *row.cue.number : QStringLiteral("—");
    // A cue colour fixes the cell whether or not the row plays, and the text turns black or white
    // for contrast. Without one, the number follows the label colour and so turns yellow while
    // playing.
    if (std::optional<QColor> color = qlabColor(row.cue.colorName)) {
        label.numberCell = *color;
        label.numberColor = wantsDarkText(*color) ? QColor(Qt::black) : QColor(Qt::white);
    } else {
        label.numberCell = white(0.16f);
        label.numberColor = label.labelColor;
    }
    return label;
}

std::optional<RowBlock> rowBlock(const ShowSnapshot& show, const std::vector<TimelineRow>& rows,
                                 int i, double pixelsPerSecond, double rowHeight, double originX,
                                 double originY, double canvasWidth)
{
    if (i < 0 || std::size_t(i) >= rows.size())
        return std::nullopt;
    const TimelineRow& row = rows[std::size_t(i)];
    // The block runs to the next row's start rather than its own end, so neighbours meet without a
    // gap. This expects rows in order of start; a next start at or before this one leaves only the
    // minimum width.
    const double end =
        std::size_t(i) + 1 < rows.size() ? rows[std::size_t(i) + 1].start : row.end();
    const double x = row.start * pixelsPerSecond - originX;
    // With a start of 10 s, a next start of 12 s, 20 points per second and originX 50, x is 150
    // and the width 40. The floor of 1 keeps a zero-length row visible.
    const double width = std::max(1.0, end * pixelsPerSecond - row.start * pixelsPerSecond);
    // Stated as a negation so that a NaN x or canvas width, which fails the comparisons, gives no
    // block. A block that just touches an edge still counts as in sight.
    if (!(x + width >= 0 && x <= canvasWidth))
        return std::nullopt;
    RowBlock block;
    const double left = drawing::boundedCoordinate(x);
    // Both edges are bounded and the width is their difference, so bounding the left edge does not
    // shift the right one.
    block.rect = QRectF(left, drawing::boundedCoordinate(row.index * rowHeight - originY),
                        drawing::boundedCoordinate(x + width) - left, rowHeight);
    block.playing = isRowPlaying(show, row);
    block.fill = rowFillColor(row, block.playing);
    if (block.playing) {
        // The played part is a share of the unbounded width: a quarter of a 40-point block covers
        // 10 points.
        block.progress =
            QRectF(block.rect.x(), block.rect.y(),
                   drawing::boundedCoordinate(progressFraction(show, row) * width), rowHeight);
        block.outline = yellow();
        block.outlineWidth = 2;
    } else {
        block.outline = withOpacity(QColor(Qt::black), 0.35f);
        block.outlineWidth = 1;
    }
    return block;
}

double rowNameFontSize(double rowHeight, double measuredWidth, double room)
{
    const double size = std::max(11.0, 0.38 * rowHeight);
    room = std::max(1.0, room);
    // Shrinks in proportion: at size 19, a text measuring 200 in a room of 100 gets 9.5. In a room
    // of 50 it would get 4.75 and is raised to 8, so it can still be wider than the room.
    if (measuredWidth > room && measuredWidth > 0)
        return std::max(8.0, size * room / measuredWidth);
    return size;
}

} // namespace vantrel
