#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <limits>
#include <vector>

namespace vantrel {

// One block of the countdown strip: a playing or coming cue, its number on a header in its QLab
// colour and its whole seconds to go below. Coordinates are the strip canvas's, held to ±1e7.
struct CountdownBlock {
    int row = 0; // the row's index
    bool playing = false;
    QRectF rect;
    QRectF header; // the top 0.36 of the block
    QRectF body;
    QColor headerFill;
    QColor bodyFill;
    QColor numberColor;  // black or white by the header's luminance
    QColor secondsColor; // by the body's
    QString number;      // "—" without one
    QString seconds;
    double numberFontSize = 12;
    double secondsFontSize = 14;
    bool operator==(const CountdownBlock&) const = default;
};

struct CountdownLayout {
    double playTime = 0; // seconds on the axis the strip counts from
    double pitch = 0;
    double contentWidth = 0;
    bool overflow = false; // the blocks do not fit: a scroll bar takes 14 points below
    double canvasHeight = 1;
    std::size_t blockCount = 0; // the rows shown, laid out or not
    std::size_t firstBlock = 0; // the place of blocks.front() among them, from 0
    std::vector<CountdownBlock> blocks; // those laid out, in order
};

// The strip for an area `width` × `height`: the rows that play or start at or after the play
// time, left to right, at least countdownBlockWidth apart. Only the blocks that meet the strip's
// x range `from` … `to` are laid out (every block by default), so a strip of thousands of cues
// costs what its part in sight costs: a binary search and the playing rows besides.
CountdownLayout countdownLayout(const TimelineState& state, const ShowSnapshot& show,
                                const std::vector<TimelineRow>& rows, double width, double height,
                                double from = -std::numeric_limits<double>::infinity(),
                                double to = std::numeric_limits<double>::infinity());

} // namespace vantrel
