/*
 * Turns the loosely shaped JSON of a reply into cues for the timeline. A reply may be an object, a
 * bare row of values, a nested tree or any of these as JSON text, so it is first decoded and
 * reduced to flat dictionaries, and `timelineCue` then builds one cue from one dictionary. Lookups
 * ignore key case, and placeholder words in the number, colour and file fields become absent
 * values. The functions keep no state between calls, and unreadable input comes back as an empty
 * optional or an Undefined value. The type tests at the end work on the finished cue's type.
 */
#include "show/crawls/TimelineReplyValues.h"

#include "show/crawls/TimelineFields.h"

#include "shared/ReplyCoercion.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>

namespace vantrel {
namespace {

// Bounds the recursion on nested "cues". Counting from depth 0, levels 0 to 5 are unfolded; at
// depth 6 a container is kept as an entry of its own.
constexpr int deepestCuesLevel = 5;

bool hasValue(const QJsonObject& values, const QString& key)
{
    // A key whose value is JSON null still counts as present, since only a missing key gives
    // Undefined.
    return !valueIgnoringKeyCase(values, key).isUndefined();
}

// The "cues" array of a dictionary, when it has one.
std::optional<QJsonArray> nestedCues(const QJsonObject& values)
{
    const QJsonValue cues = valueIgnoringKeyCase(values, QStringLiteral("cues"));
    if (!cues.isArray())
        return std::nullopt;
    return cues.toArray();
}

// Text that is blank after trimming comes back as an empty string, not as nullopt, so callers must
// test for both.
std::optional<QString> trimmedText(const QJsonValue& value)
{
    if (const auto text = coerceString(value))
        return text->trimmed();
    return std::nullopt;
}

// The comparison is case-sensitive and the words are lower case, so callers pass lowered text.
bool isOneOf(const QString& text, std::initializer_list<QLatin1String> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](QLatin1String word) { return text == word; });
}

} // namespace

QJsonValue valueIgnoringKeyCase(const QJsonObject& values, const QString& key)
{
    const auto exact = values.constFind(key);
    if (exact != values.constEnd())
        return exact.value();
    // Reached only without an exact match. If several keys differ only in case, the first in the
    // object's order wins.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Values that are not strings pass through unchanged. A string must hold a JSON array or object;
// plain text such as "Intro" gives Undefined, which the callers treat as no answer.
QJsonValue decodeJSONTextIfNeeded(const QJsonValue& value)
{
    if (!value.isString())
        return value;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(value.toString().trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QJsonObject> timelineValueDictionary(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject values = value.toObject();
        // One known key is enough to accept an object as cue values; without this test an
        // unrelated object would pass for a cue.
        for (const char* key : {"uniqueID", "name", "duration", "cues"}) {
            if (hasValue(values, QLatin1String(key)))
                return values;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        const QJsonArray bare = value.toArray();
        // A first element that is an array or object marks a list of entries, not one cue's row of
        // values.
        if (bare.isEmpty() || bare.first().isArray() || bare.first().isObject())
            return std::nullopt;
        const QStringList& keys = TimelineFields::timelineKeys;
        QJsonObject values;
        // The row is matched to the keys by position: ["A1","Intro","3",12.5] becomes uniqueID,
        // name, number and duration. A short row leaves the later keys out and surplus values are
        // ignored, so the order of `timelineKeys` matters here.
        const qsizetype count = std::min(keys.size(), bare.size());
        for (qsizetype i = 0; i < count; ++i)
            values.insert(keys[i], bare[i]);
        return values;
    }
    return std::nullopt;
}

// Flattens a tree depth first, keeping the order of the cues. An empty list means the reply held
// an empty array; nullopt means nothing in it could be read as a cue.
std::optional<std::vector<QJsonObject>> timelineValueDictionaries(const QJsonValue& value,
                                                                  int depth)
{
    const QJsonValue decoded = decodeJSONTextIfNeeded(value);
    if (decoded.isArray()) {
        std::vector<QJsonObject> list;
        const QJsonArray items = decoded.toArray();
        if (items.isEmpty())
            return list;
        for (const QJsonValue& item : items) {
            const auto values = timelineValueDictionary(item);
            if (!values)
                continue;
            if (depth <= deepestCuesLevel) {
                const auto cues = nestedCues(*values);
                // A container with readable children is replaced by them and does not appear
                // itself: [{G, cues:[A,B]}, C] gives A, B, C. If its "cues" are empty or
                // unreadable, the container is kept instead.
                if (cues && !cues->isEmpty()) {
                    const auto nested = timelineValueDictionaries(*cues, depth + 1);
                    if (nested && !nested->empty()) {
                        list.insert(list.end(), nested->begin(), nested->end());
                        continue;
                    }
                }
            }
            list.push_back(*values);
        }
        // The array had items but none was usable, which must stay distinct from the empty array
        // answered above.
        if (list.empty())
            return std::nullopt;
        return list;
    }
    if (decoded.isObject()) {
        if (depth <= deepestCuesLevel) {
            // The result for the children is final, even when it is empty or nullopt; the
            // enclosing object is not used in their place.
            if (const auto cues = nestedCues(decoded.toObject()))
                return timelineValueDictionaries(*cues, depth + 1);
        }
        if (const auto values = timelineValueDictionary(decoded))
            return std::vector<QJsonObject>{*values};
        return std::nullopt;
    }
    return std::nullopt;
}

// Reads the reply as one cue before trying it as a list. The order matters: the list reader would
// replace a group that carries "cues" by its children, while here the group's own values are
// wanted. A wrapped reply such as [{"uniqueID":"A1"}] fails the first attempt and yields its first
// entry through the second.
std::optional<QJsonObject> timelineSingleValueDictionary(const QJsonValue& value)
{
    const QJsonValue decoded = decodeJSONTextIfNeeded(value);
    if (!decoded.isUndefined()) {
        if (const auto values = timelineValueDictionary(decoded))
            return values;
    }
    const auto list = timelineValueDictionaries(value, 0);
    if (!list || list->empty())
        return std::nullopt;
    return list->front();
}

std::optional<MicPlotCue> timelineCue(const QJsonObject& values)
{
    const auto value = [&values](const char* key) {
        return valueIgnoringKeyCase(values, QLatin1String(key));
    };
    // The id is the one required field; without it there is no cue. Other missing or unusable
    // fields leave the cue valid.
    const auto id = trimmedText(value("uniqueID"));
    if (!id || id->isEmpty())
        return std::nullopt;

    MicPlotCue cue;
    cue.id = *id;
    if (auto number = trimmedText(value("number"))) {
        // These words are compared in lower case, but a real number keeps its own case. A cue
        // numbered "Active" therefore ends up without a number.
        const QString lower = number->toLower();
        if (!number->isEmpty() &&
            !isOneOf(lower,
                     {QLatin1String("active"), QLatin1String("playhead"), QLatin1String("none")}))
            cue.number = std::move(*number);
    }
    // Unlike the id and number, the name is not trimmed, and it is empty when missing.
    cue.name = coerceString(value("name")).value_or(QString());
    cue.type = coerceString(value("type"));
    // A negative duration would draw a bar backwards; QLab reports none below zero.
    if (const auto duration = coerceDouble(value("duration")); duration && *duration >= 0)
        cue.duration = duration;
    cue.colorName = normalizedTimelineColorName(value("colorName"));
    cue.filePath = normalizedTimelineFileTarget(value("fileTarget"));
    return cue;
}

// Colours come out trimmed and lower case, so " Red " gives "red", while blank text and "No Color"
// give nullopt.
std::optional<QString> normalizedTimelineColorName(const QJsonValue& value)
{
    const auto text = trimmedText(value);
    if (!text)
        return std::nullopt;
    const QString lower = text->toLower();
    if (lower.isEmpty() || isOneOf(lower, {QLatin1String("none"), QLatin1String("no color"),
                                           QLatin1String("nocolor")}))
        return std::nullopt;
    return lower;
}

std::optional<QString> normalizedTimelineFileTarget(const QJsonValue& value)
{
    const auto text = trimmedText(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    if (isOneOf(text->toLower(), {QLatin1String("none"), QLatin1String("missing")}))
        return std::nullopt;
    // Only the comparison used lower case; the path keeps its case because file systems may
    // distinguish it.
    return text;
}

// An unknown type is not a container. Case is ignored but spaces are not trimmed, so "Cue List"
// matches and " group" does not.
bool isContainerCueType(const std::optional<QString>& type)
{
    if (!type)
        return false;
    return isOneOf(type->toLower(), {QLatin1String("group"), QLatin1String("cue list"),
                                     QLatin1String("cart"), QLatin1String("playlist")});
}

// Leans towards true: a cue with no type, or with a type in none of these lists, may still have a
// file. Only containers and the types listed below are ruled out.
bool timelineCueMayHaveFile(const MicPlotCue& cue)
{
    if (!cue.type)
        return true;
    const QString type = cue.type->toLower();
    if (isOneOf(type, {QLatin1String("audio"), QLatin1String("mic"), QLatin1String("video"),
                       QLatin1String("text")}))
        return true;
    if (isContainerCueType(type))
        return false;
    static const std::array<QLatin1String, 20> withoutMedia = {
        QLatin1String("fade"),    QLatin1String("start"),  QLatin1String("stop"),
        QLatin1String("pause"),   QLatin1String("load"),   QLatin1String("reset"),
        QLatin1String("dev"),     QLatin1String("midi"),   QLatin1String("msc"),
        QLatin1String("network"), QLatin1String("script"), QLatin1String("wait"),
        QLatin1String("memo"),    QLatin1String("arm"),    QLatin1String("disarm"),
        QLatin1String("target"),  QLatin1String("goto"),   QLatin1String("light"),
        QLatin1String("camera"),  QLatin1String("titles")};
    return std::none_of(withoutMedia.begin(), withoutMedia.end(),
                        [&type](QLatin1String word) { return type == word; });
}

} // namespace vantrel
