#pragma once

#include <QString>

namespace vantrel {

class LocalizedString;

// How a number row shows its setting's value.
enum class ValueFormat {
    wholeNumber,       // "%lld" of the value truncated toward zero
    oneDecimal,        // "%.1f"
    percent,           // "%.0f%%" of the value × 100
    wholeSeconds,      // "%.0f %@" with the text of "seconds"
    secondsOneDecimal, // "%.1f %@" with the text of "seconds"
};

// The value text of one number row: its format and the width of its right-aligned frame.
struct ValueText {
    ValueFormat format = ValueFormat::wholeNumber;
    int width = 60;
};

// The value text of the number row of the setting named `key`; a whole number 60 wide for any
// setting the table does not list.
ValueText valueTextFor(const QString& key);

// `value` as `format` shows it. A whole number that a 64-bit integer cannot hold saturates at
// its ends (NaN shows 0).
QString formatValue(ValueFormat format, double value, const LocalizedString& texts);

} // namespace vantrel
