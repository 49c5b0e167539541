#pragma once

#include "show/mics/MicPlotCue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// How the timeline crawl reads the cue values QLab sends back for a valuesForKeys query. QLab's
// data comes in several shapes: a dictionary of key to value, an array of such dictionaries,
// dictionaries that nest further cues under "cues", an array of bare values in the order of the
// requested keys (TimelineFields::timelineKeys), or any of these as JSON text inside a string.
// Keys are matched without regard to letter case. A reply value is a QJsonValue; Undefined
// stands for "no value".
//
// Pure functions, callable from any thread.

// The value under exactly `key`, else under the first key (in the object's own order) that
// equals it ignoring case; Undefined when there is none.
QJsonValue valueIgnoringKeyCase(const QJsonObject& values, const QString& key);

// A text is read as the JSON array or object it spells (white space around it ignored);
// Undefined when it spells neither. Any other value is returned unchanged.
QJsonValue decodeJSONTextIfNeeded(const QJsonValue& value);

// One cue's values: a dictionary that has (ignoring case) "uniqueID", "name", "duration" or
// "cues"; or a non-empty array of bare values, mapped onto the timeline keys in order.
std::optional<QJsonObject> timelineValueDictionary(const QJsonValue& value);

// Every cue's values in a reply, nested "cues" arrays followed down to six levels (`depth` 0 to
// 5) and taken in place of the cue that holds them. An empty array gives an empty list; a value
// with no cue in it gives nothing.
std::optional<std::vector<QJsonObject>> timelineValueDictionaries(const QJsonValue& value,
                                                                  int depth);

// The values of one cue's reply: the value itself when it is one cue's values, else the first
// cue of the list it holds.
std::optional<QJsonObject> timelineSingleValueDictionary(const QJsonValue& value);

// The cue the values describe; nothing without a unique id. Numbers that are placeholders
// ("active", "playhead", "none") are dropped; a duration that is negative or not a finite
// number is absent.
std::optional<MicPlotCue> timelineCue(const QJsonObject& values);

// A QLab colour name, lowercased; absent for "none", "no color" and the like.
std::optional<QString> normalizedTimelineColorName(const QJsonValue& value);
// A file target, trimmed; absent for "none" and "missing".
std::optional<QString> normalizedTimelineFileTarget(const QJsonValue& value);

// Whether a cue of this type holds other cues (group, cue list, cart, playlist) rather than
// being listed itself.
bool isContainerCueType(const std::optional<QString>& type);
// Whether a cue may name a media file: every type except the containers and the control cues
// (fade, start, stop, ...); a cue of unknown type may.
bool timelineCueMayHaveFile(const MicPlotCue& cue);

} // namespace vantrel
