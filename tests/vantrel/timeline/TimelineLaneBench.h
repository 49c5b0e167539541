#pragma once

namespace vantrel {

// The lane phase of timeline-bench (TimelineLaneBench.cpp). Needs a QApplication.
int lanePhase();

} // namespace vantrel
