/*
 * Works out which rows the countdown strip shows and where their blocks go. The play time splits
 * the rows: playing rows before it come first, followed by every row from there on. Their count
 * sets the pitch, and the pitch turns the x range in sight into the span of places to lay out.
 * Each block then takes its colours, texts and font sizes from its row and its own dimensions.
 */
#include "CountdownStrip.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

QColor withOpacity(QColor color, float opacity)
{
    color.setAlphaF(opacity);
    return color;
}

QColor textOn(const QColor& surface)
{
    return wantsDarkText(surface) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

CountdownLayout countdownLayout(const TimelineState& state, const ShowSnapshot& show,
                                const std::vector<TimelineRow>& rows, double width, double height,
                                double from, double to)
{
    CountdownLayout layout;
    layout.playTime = countdownPlayTime(state, show, rows);

    // The rows shown: those that play and start before the play time, then every row from the
    // first that starts at or after it (starts grow along the rows).
    const auto coming =
        std::isnan(layout.playTime)
            ? rows.end()
            : std::lower_bound(rows.begin(), rows.end(), layout.playTime,
                               [](const TimelineRow& row, double t) { return row.start < t; });
    // Comparisons with NaN are false, so for a NaN play time the search would return the first row
    // and show them all; taking the end instead leaves only the playing rows.
    const auto firstComing = std::size_t(coming - rows.begin());
    std::vector<std::size_t> before;
    for (int position : playingRows(show, rows)) {
        // Playing rows from firstComing on are already among the coming ones and would otherwise
        // appear twice.
        if (std::size_t(position) < firstComing)
            before.push_back(std::size_t(position));
    }
    const std::size_t shown = before.size() + (rows.size() - firstComing);
    // Take rows starting at 0, 10, 20 and 30, play time 12 and row 1 playing: place 0 is row 1,
    // places 1 and 2 are rows 2 and 3.
    const auto rowAt = [&](std::size_t i) -> const TimelineRow& {
        return rows[i < before.size() ? before[i] : firstComing + (i - before.size())];
    };

    layout.blockCount = shown;
    const double count = double(std::max<std::size_t>(1, shown));
    width = std::max(0.0, width);
    layout.pitch =
        drawing::boundedCoordinate(std::max(TimelineState::countdownBlockWidth, width / count));
    layout.contentWidth = drawing::boundedCoordinate(std::max(width, count * layout.pitch));
    // The spare point keeps rounding in count × pitch from bringing up a scroll bar.
    layout.overflow = layout.contentWidth > width + 1;
    layout.canvasHeight = std::max(1.0, layout.overflow ? height - 14 : height);

    // The blocks that meet from … to, and one more on each side.
    const auto place = [&](double x, double fallback) {
        return std::isnan(x) ? fallback : std::clamp(x / layout.pitch, -1.0, count + 1);
    };
    // With pitch 100 and 20 rows, the range 250 to 600 gives places 2.5 and 6, so first is 1 and
    // end is 7: blocks 1 to 6.
    const double firstPlace = std::floor(place(from, 0)) - 1;
    const double endPlace = std::ceil(place(to, count)) + 1;
    const auto first = std::size_t(std::clamp(firstPlace, 0.0, double(shown)));
    const auto end = std::size_t(std::clamp(endPlace, double(first), double(shown)));
    layout.firstBlock = first;

    const QColor white = standardColor(StandardColor::White);
    layout.blocks.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const TimelineRow& row = rowAt(i);
        CountdownBlock block;
        block.row = row.index;
        block.playing = isRowPlaying(show, row);
        block.rect = QRectF(drawing::boundedCoordinate(double(i) * layout.pitch + 2), 0,
                            std::max(1.0, layout.pitch - 4), layout.canvasHeight);
        const double headerHeight = block.rect.height() * 0.36;
        block.header = QRectF(block.rect.x(), 0, block.rect.width(), headerHeight);
        block.body = QRectF(block.rect.x(), headerHeight, block.rect.width(),
                            block.rect.height() - headerHeight);
        block.headerFill = qlabColor(row.cue.colorName).value_or(withOpacity(white, 0.16f));
        block.bodyFill =
            block.playing ? QColor::fromRgbF(0.86f, 0.12f, 0.12f) : withOpacity(white, 0.22f);
        block.numberColor = textOn(block.headerFill);
        block.secondsColor = textOn(block.bodyFill);
        block.number =
            row.cue.number && !row.cue.number->isEmpty() ? *row.cue.number : QStringLiteral("—");
        block.seconds =
            QString::number(std::max<qint64>(0, countdownSeconds(show, row, layout.playTime)));
        const double w = block.rect.width();
        // A block 56 wide with a header 36 high allows min(17.92, 22.32) = 17.92, which lies
        // between 12 and 20 and stays.
        block.numberFontSize =
            std::min(std::max(std::min(0.32 * w, 0.62 * headerHeight), 12.0), 20.0);
        block.secondsFontSize =
            std::min(std::max(std::min(0.36 * w, 0.62 * block.body.height()), 14.0), 26.0);
        layout.blocks.push_back(std::move(block));
    }
    return layout;
}

} // namespace vantrel
