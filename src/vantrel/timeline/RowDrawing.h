#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// What the row label column and the rows canvas draw for a row, as plain values: the views paint
// them. Pure functions; main thread only.

// The five fields of a row label, left to right, each right-aligned in its width. Font sizes in
// points; the timecode and seconds shrink to 0.7 to fit. The ordinal never shrinks: its field
// is max(28, 1.7 × g) wide (g = 0.38 × row height), and 3 points wider than the list's widest
// ordinal (rounded up to whole points) when that does not fit (a thousand cues and more), so
// every ordinal is drawn whole.
struct RowLabelColumns {
    double timecodeWidth = 0, secondsWidth = 0, indexWidth = 0, gap = 0, numberWidth = 0;
    double timecodeFontSize = 0; // bold
    double secondsFontSize = 0;  // semibold
    double indexFontSize = 0;    // semibold
    double numberFontSize = 0;   // bold; shrinks to 0.55 to fit, 3 points of padding each side

    // The width of the whole label: the timeline's row header width.
    double width() const { return timecodeWidth + secondsWidth + indexWidth + gap + numberWidth; }
};
// For a list of `rowCount` rows; without one the fields have their least widths
// (rowHeaderWidth).
RowLabelColumns rowLabelColumns(double rowHeight, int rowCount = 0);
// The width the widest of the ordinals 1 … `rowCount` takes in the index field's font at
// `fontSize`; 0 for no rows.
double ordinalWidth(int rowCount, double fontSize);

// One row's label at the snapshot's time.
struct RowLabelContent {
    bool playing = false;
    QColor background;   // yellow 0.12 when playing, else black (odd index) or white 0.035
    QColor labelColor;   // yellow when playing, else white 0.8
    QString timecode;    // empty when the row has no remaining time
    QString seconds;     // the same
    QColor secondsColor; // white when playing
    QString index;       // index + 1
    QString number;      // "—" without one
    QColor numberCell;   // the QLab colour, else white 0.16
    QColor numberColor;  // black or white by the cell's luminance; the label colour without one
    bool operator==(const RowLabelContent&) const = default;
};
RowLabelContent rowLabelContent(const ShowSnapshot& show, const TimelineRow& row);

// The background of a row, in the label column and across the rows canvas.
QColor rowBackground(int index, bool playing);

// One cue block on the rows canvas (x = start × pixelsPerSecond − originX, y = index × rowHeight
// − originY), reaching the next row's start (the last row: its layout span's end).
struct RowBlock {
    QRectF rect;
    QColor fill;
    bool playing = false;
    QRectF progress; // white 0.32 over the played part, playing blocks only
    QColor outline;  // yellow 2 points while playing, else black 0.35 at 1 point
    double outlineWidth = 1;
};
// None when the block lies wholly outside a canvas `canvasWidth` wide.
std::optional<RowBlock> rowBlock(const ShowSnapshot& show, const std::vector<TimelineRow>& rows,
                                 int i, double pixelsPerSecond, double rowHeight, double originX,
                                 double originY, double canvasWidth);

// The name's font size on the rows canvas: max(11, 0.38 × rowHeight), shrunk to fit `room`
// points (never below 8) when the text measured `measuredWidth` at that size.
double rowNameFontSize(double rowHeight, double measuredWidth, double room);

} // namespace vantrel
