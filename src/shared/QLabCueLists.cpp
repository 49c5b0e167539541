/*
 * Turns list replies into ids or cue records, whichever of several shapes they come in. A text
 * that holds JSON is parsed and handed back to the reader of values, so JSON wrapped in a text is
 * unwrapped step by step. No value means the shape was not recognised; an empty list means it was,
 * but named nothing. Parsing does not apply the address rule, so ids must pass that filter
 * separately before they go into an address.
 */
#include "shared/QLabCueLists.h"

#include "shared/JsonText.h"
#include "shared/ReplyCoercion.h"

#include <QJsonArray>

#include <algorithm>

namespace vantrel {
namespace {

std::optional<QStringList> idListOfValue(const QJsonValue& value);

std::optional<QStringList> idListOfText(const QString& raw)
{
    const QString text = raw.trimmed();
    // Once the text parses as JSON that result stands, even when it is no value: the text "{}"
    // gives nothing rather than an id "{}".
    if (const auto json = parseJSONValue(text.toUtf8()))
        return idListOfValue(*json);
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && open < close) {
        // In the text: ids: ["A","B"] ok, the brackets stand at 5 and 13, so the 9 characters from
        // 5 are parsed and give two ids.
        if (const auto json = parseJSONValue(text.sliced(open, close - open + 1).toUtf8()))
            return idListOfValue(*json);
    }
    if (text.isEmpty())
        return QStringList();
    return QStringList{text};
}

std::optional<QStringList> idListOfValue(const QJsonValue& value)
{
    if (value.isString())
        return idListOfText(value.toString());
    if (!value.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isString()) {
            if (!element.toString().isEmpty())
                ids << element.toString();
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            // A missing or non-text member reads as an empty text, so the other spelling is tried
            // in those cases too.
            const QString upper = object.value(QLatin1String("uniqueID")).toString();
            const QString lower = object.value(QLatin1String("uniqueId")).toString();
            if (!upper.isEmpty())
                ids << upper;
            else if (!lower.isEmpty())
                ids << lower;
        }
    }
    return ids;
}

std::optional<QString> optionalText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<QStringList> parseIDList(const QJsonValue& value)
{
    return idListOfValue(value);
}

void parseRunningCueEntry(const QJsonObject& entry, std::vector<RunningCueRecord>& records,
                          bool nested)
{
    const QString id = entry.value(QLatin1String("uniqueID")).toString();
    if (!id.isEmpty()) {
        records.push_back({id, optionalText(entry.value(QLatin1String("name"))),
                           coerceString(entry.value(QLatin1String("number"))),
                           optionalText(entry.value(QLatin1String("type"))), nested});
    }
    // Reached without an id as well, so a group that lacks one still yields the cues inside it.
    const QJsonValue cues = entry.value(QLatin1String("cues"));
    if (!cues.isArray())
        return;
    for (const QJsonValue& cue : cues.toArray()) {
        if (cue.isObject())
            parseRunningCueEntry(cue.toObject(), records, true);
    }
}

std::optional<std::vector<RunningCueRecord>> parseRunningCues(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (const auto json = parseJSONValue(text.toUtf8()))
            return parseRunningCues(*json);
        if (text.isEmpty())
            return std::vector<RunningCueRecord>();
        return std::vector<RunningCueRecord>{{text, std::nullopt, std::nullopt, std::nullopt}};
    }
    if (!value.isArray())
        return std::nullopt;
    std::vector<RunningCueRecord> records;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isString() && !element.toString().isEmpty())
            records.push_back({element.toString(), std::nullopt, std::nullopt, std::nullopt});
        else if (element.isObject())
            parseRunningCueEntry(element.toObject(), records);
    }
    return records;
}

bool isAddressableCueId(const QString& id)
{
    // Counted in UTF-16 units, not in bytes of the encoded address.
    constexpr qsizetype maxLength = 256;
    if (id.isEmpty() || id.size() > maxLength)
        return false;
    const QStringView reserved = u"/ #*,?[]{}";
    return std::none_of(id.begin(), id.end(), [&reserved](QChar c) {
        return c.category() == QChar::Other_Control || reserved.contains(c);
    });
}

QStringList addressableCueIds(const QStringList& ids)
{
    // Rejected ids are dropped without a sign, so the result may be shorter or empty and its
    // positions need not match those of the input; duplicates stay.
    QStringList usable;
    for (const QString& id : ids) {
        if (isAddressableCueId(id))
            usable.append(id);
    }
    return usable;
}

} // namespace vantrel
