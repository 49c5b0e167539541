#pragma once

#include <QString>

namespace vantrel {

// Remaining time at 30 frames per second: "m:ss:ff", from an hour on "h:mm:ss:ff". Frames round
// to nearest (halves away from zero); 30 frames carry into the seconds before the form is chosen,
// so 3599.99 s reads "1:00:00:00". Negative and NaN read as 0; huge times saturate.
QString countdownTimecode(double seconds);

// A ruler label: the time rounded to whole seconds (halves away from zero) as "m:ss", from an
// hour on "h:mm:ss". Negative and NaN read as 0; huge times saturate.
QString rulerLabel(double seconds);

} // namespace vantrel
