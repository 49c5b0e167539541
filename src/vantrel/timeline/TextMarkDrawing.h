#pragma once

#include "timeline/TimelineMarks.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QSizeF>

#include <optional>

namespace vantrel {

// How a text mark looks on its track and in the editor's preview. Main thread only.

// The mark's font at min(max(fontSize, 1), 512) points (the stored size is not touched): the
// installed face of that PostScript name (not made bold), else the system font, bold when
// asked; italic and underline as the mark says.
QFont textMarkFont(const std::optional<QString>& fontName, double fontSize, bool bold, bool italic,
                   bool underline);
QFont textMarkFont(const TimelineTextMark& mark);

// The vertical squeeze that fits the label into a track `trackHeight` high: the estimated line
// height is the size × 1.5 underlined, × 1.35 italic, else × 1.28; never above 1.
double textMarkSqueeze(const TimelineTextMark& mark, double trackHeight);

QColor textMarkColor(const TimelineTextMark& mark);

// The label's box on the track: its natural width, the track's height.
QSizeF textMarkSize(const TimelineTextMark& mark, double trackHeight);

// Draws the label with its left edge at x, centred in a band `trackHeight` high from y = 0,
// squeezed about its centre and clipped to its box, with a faint black shadow. The text is plain.
void paintTextMark(QPainter& painter, const TimelineTextMark& mark, double x, double trackHeight);

} // namespace vantrel
