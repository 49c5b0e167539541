#pragma once

#include <QString>

namespace vantrel {

// The window phase of timeline-bench (TimelineWindowBench.cpp). Needs a QApplication; runs the
// QLab stand-in program at `qlabSimPath`, which loses each UDP reply with `dropRate` (0 to 1);
// the flat show holds `flatCues` cues.
int windowPhase(const QString& qlabSimPath, double dropRate = 0, int flatCues = 2000);

} // namespace vantrel
