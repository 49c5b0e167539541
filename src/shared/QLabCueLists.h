#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

// The cue lists in QLab's replies, read the same way by the show model and the uploader, and
// the rule for which of their ids may go into an address. Pure functions, callable from any
// thread.

// One cue of a running-cue or cue-list reply: nested cue lists and groups come flattened,
// parents first.
struct RunningCueRecord {
    QString id;
    std::optional<QString> name;
    std::optional<QString> number;
    std::optional<QString> type;
    bool nested = false; // listed inside a cue list's or group's "cues", not at the top level
    bool operator==(const RunningCueRecord&) const = default;
};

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

// Whether a cue id that QLab reported may become part of a request's address. It comes from
// the network: a "/" would make the request name another cue or property, an OSC pattern
// character many cues, a control character (NUL ends an OSC-string) a cut address. QLab's own
// ids are UUIDs.
bool isAddressableCueId(const QString& id);

// The ids of a list that may be addressed, in order.
QStringList addressableCueIds(const QStringList& ids);

} // namespace vantrel
