#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// How the reply handlers read the values in QLab's replies: a reply's "data" as a number, a
// truth value, an integer or a cue number (shared/QLabCueLists.h reads the id lists and
// running-cue lists of the list queries). Every reader answers nothing for a value it cannot
// read; a non-finite number is never a usable value. Pure functions, callable from any thread.

// Text trimmed of white space (spaces and tabs); line breaks are kept. (QString::trimmed() also
// trims line breaks.)
QString trimmedOfSpaces(const QString& text);

// A truth value: a JSON boolean; a text is true when it is "true" in any letter case or exactly
// "1", and false for every other text ("false", "0", "yes", ...).
std::optional<bool> replyBoolean(const QJsonValue& value);

// An integer: a JSON number truncated toward zero when it fits 64 bits, or a text that is only
// a decimal integer with an optional sign ("3", "-2"; not "3.0", not " 3").
std::optional<qint64> replyInteger(const QJsonValue& value);
// A number truncated toward zero, when it is finite and fits 64 bits.
std::optional<qint64> integerPart(double number);

// A cue number from a target-number reply: a non-empty text as it stands, a whole number as its
// integer text, another number as its shortest text ("1.5"); otherwise the number written into
// `address` (cueNumberFromAddress; `address` is the reply's "address", read only when a text).
std::optional<QString> replyCueNumber(const QJsonValue& data, const QJsonValue& address);

// QLab's percentActionElapsed as a fraction: a value above 1 is a percentage; the result is
// clamped to 0...1.
double elapsedFraction(double value);

// The file name of a path or URL text. A text that starts with a URL scheme ("file:", ...) and
// is a valid URL gives its last path component with percent escapes decoded (a trailing "/"
// ignored); any other text the part after its last "/" (the whole text without one, "" when it
// ends with "/"). So "/show/Track#2.wav" keeps its "#" and "/a/My Song.wav" its space.
QString fileNameFromPath(const QString& text);

// A truth value as the router reads it: a boolean; a number is true when not 0; a text, in any
// letter case, "true" or "1" is true and "false" or "0" is false. Anything else, and a text with
// blanks around it, is nothing.
std::optional<bool> parseBool(const QJsonValue& value);

} // namespace vantrel
