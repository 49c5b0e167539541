#pragma once

#include "show/replies/ReplyHandlers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

// How the reply handlers read the values in QLab's replies: a reply's "data" as a number, a
// truth value, an integer or a cue number, and the id lists and running-cue lists of the list
// queries. Every reader answers nothing for a value it cannot read; a non-finite number is never
// a usable value. Pure functions, callable from any thread.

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

// The cue ids of a list reply, from the first shape that fits:
// - a text: its JSON value when the trimmed text is JSON; else the JSON array between its first
//   "[" and its last "]" when that parses; else the trimmed text as the one id ("" gives none);
// - an array: its non-empty texts, and the "uniqueID" (else "uniqueId") text of its objects, in
//   order; other elements are passed over.
// Nothing for anything else (a number, an object, null, a missing value).
std::optional<QStringList> parseIDList(const QJsonValue& value);

// The cues of a running-cue reply: a text is its JSON value when it is JSON, else one cue of
// that id ("" gives none); an array gives a cue per non-empty text and the cues of each object
// (parseRunningCueEntry), in order. Nothing for anything else.
std::optional<std::vector<RunningCueRecord>> parseRunningCues(const QJsonValue& value);
// One cue object and, after it, the cues of its "cues" array, depth first: a cue list with its
// groups and cues becomes a flat list, parents first; the records of the cues inside are marked
// nested, the entry's own record when `nested` says so. An object without a non-empty
// "uniqueID" text (not "uniqueId") adds no record of its own.
void parseRunningCueEntry(const QJsonObject& entry, std::vector<RunningCueRecord>& records,
                          bool nested = false);

// The JSON value of a text, any value (also a bare text or number), or nothing when the text is
// not exactly one JSON value.
std::optional<QJsonValue> parseJSONValue(const QByteArray& utf8);
// The JSON object of a text; nothing for other JSON values and for text that is not JSON.
std::optional<QJsonObject> parseJSONObject(const QByteArray& utf8);

} // namespace vantrel
