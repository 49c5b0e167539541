#pragma once

#include <QString>

namespace vantrel {

// A number written as a key or fingerprint part: the shortest text that reads back to the same
// double, fixed notation from 1e-4 up to 2^53 with ".0" on whole numbers ("1700000000.0"),
// scientific ("1e-05") beyond; "0.0" for zero, "nan", "inf", "-inf". Equal texts mean equal
// numbers, so the text can be compared instead of the value. Pure; thread-safe.
QString keyNumber(double value);

} // namespace vantrel
