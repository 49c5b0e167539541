#pragma once

#include <QString>

namespace vantrel {

// The window phase of timeline-bench (TimelineWindowBench.cpp). Needs a QApplication; runs the
// QLab stand-in program at `qlabSimPath`.
int windowPhase(const QString& qlabSimPath);

} // namespace vantrel
