#include "show/replies/ReplyValues.h"

#include "show/replies/ReplyAddress.h"
#include "show/replies/ReplyCoercion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The number when it is a whole number that fits a qint64 (QJsonValue::toInteger answers its
// fallback otherwise, so two different fallbacks tell a genuine value apart).
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    const qint64 first = value.toInteger(0);
    if (first == value.toInteger(1))
        return first;
    return std::nullopt;
}

std::optional<QStringList> idListOfValue(const QJsonValue& value);

std::optional<QStringList> idListOfText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (const auto json = parseJSONValue(text.toUtf8()))
        return idListOfValue(*json);
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && open < close) {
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

QString trimmedOfSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<bool> replyBoolean(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString();
        return text.toLower() == QLatin1String("true") || text == QLatin1String("1");
    }
    return std::nullopt;
}

std::optional<qint64> integerPart(double number)
{
    // Checked as a double: 2^63 itself is out of range, and NaN fails both comparisons.
    const double truncated = std::trunc(number);
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (truncated >= -limit && truncated < limit)
        return static_cast<qint64>(truncated);
    return std::nullopt;
}

std::optional<qint64> replyInteger(const QJsonValue& value)
{
    if (value.isDouble()) {
        if (const auto integer = exactInteger(value))
            return integer;
        return integerPart(value.toDouble());
    }
    if (!value.isString())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = value.toString();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // beyond 64 bits
    return integer;
}

std::optional<QString> replyCueNumber(const QJsonValue& data, const QJsonValue& address)
{
    if (data.isString() || data.isDouble()) {
        if (auto number = coerceString(data))
            return number;
    }
    return cueNumberFromAddress(address.isString() ? address.toString() : QString());
}

double elapsedFraction(double value)
{
    const double fraction = value > 1 ? value / 100 : value;
    return std::clamp(fraction, 0.0, 1.0);
}

QString fileNameFromPath(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("\\A[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(text).hasMatch()) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            QString path = url.path(QUrl::FullyDecoded);
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            return path.sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
        }
    }
    return text.sliced(text.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<bool> parseBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return number != 0;
    }
    if (value.isString()) {
        const QString text = value.toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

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

std::optional<QJsonValue> parseJSONValue(const QByteArray& utf8)
{
    // A document holds only an array or an object: the text goes into an array, which then
    // holds exactly one element when the text is exactly one JSON value.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

std::optional<QJsonObject> parseJSONObject(const QByteArray& utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace vantrel
