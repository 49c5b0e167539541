#include "CountdownStrip.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>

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
                                const std::vector<TimelineRow>& rows, double width, double height)
{
    CountdownLayout layout;
    layout.playTime = countdownPlayTime(state, show, rows);

    std::vector<const TimelineRow*> shown;
    for (const TimelineRow& row : rows) {
        if (isRowPlaying(show, row) || row.start >= layout.playTime)
            shown.push_back(&row);
    }
    const double count = double(std::max<std::size_t>(1, shown.size()));
    width = std::max(0.0, width);
    layout.pitch =
        drawing::boundedCoordinate(std::max(TimelineState::countdownBlockWidth, width / count));
    layout.contentWidth = drawing::boundedCoordinate(std::max(width, count * layout.pitch));
    layout.overflow = layout.contentWidth > width + 1;
    layout.canvasHeight = std::max(1.0, layout.overflow ? height - 14 : height);

    const QColor white = standardColor(StandardColor::White);
    layout.blocks.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TimelineRow& row = *shown[i];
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
        block.numberFontSize =
            std::min(std::max(std::min(0.32 * w, 0.62 * headerHeight), 12.0), 20.0);
        block.secondsFontSize =
            std::min(std::max(std::min(0.36 * w, 0.62 * block.body.height()), 14.0), 26.0);
        layout.blocks.push_back(std::move(block));
    }
    return layout;
}

} // namespace vantrel
