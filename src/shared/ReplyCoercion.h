#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel {

// The two ways every reply parser reads a value from QLab: a JSON value, or an OSC argument
// carried as one (an int or float argument as a number, a string argument as a text).
// Pure functions, callable from any thread.

// A text: itself when not empty; a number: its integer text when it is a whole number that
// fits 64 bits ("3", "-2"), else the shortest text that reads back as the same double ("1.5").
// Absent for an empty text, null, booleans, arrays, objects and a missing value.
std::optional<QString> coerceString(const QJsonValue& value);

// A number: its value. A text: the number it spells when the whole text is one floating-point
// literal in the C locale (decimal or hexadecimal, an optional sign), with no white space
// around it. Absent for anything else, and for NaN and infinity however they are written: a
// non-finite time must never reach the display arithmetic.
std::optional<double> coerceDouble(const QJsonValue& value);

// The text rule of coerceDouble on its own.
std::optional<double> parseDouble(const QString& text);

} // namespace vantrel
