/*
 * Turns a mic plot into compact JSON bytes and back, and merges two plots that were changed apart
 * from a common base. Decoding is strict: a value of the wrong shape makes the whole result empty,
 * so a caller gets a complete plot or nothing. The records carry the full data and the assignments
 * are a lookup by cue id. Decoding builds records from the assignments when there are none, and
 * merging goes the other way, rebuilding the assignments from the merged records.
 */
#include "show/mics/SavedMicPlot.h"

#include "shared/ItemListMerge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel {
namespace {

// A JSON number that is a whole number within 64 bits (QJsonValue::toInteger answers its
// fallback otherwise, so two different fallbacks tell a genuine value apart).
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // A stored 0 answers 0 both times and is accepted; 2.5, a string or a missing value answers 0
    // and then 1 and is refused.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

std::optional<std::vector<qint64>> numberList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<qint64> numbers;
    for (const QJsonValue& item : value.toArray()) {
        const auto number = wholeNumber(item);
        // One bad item refuses the list instead of being skipped: [1, "2"] gives nothing, not [1].
        // An empty array is valid and gives an empty list.
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

QJsonArray numberArray(const std::vector<qint64>& numbers)
{
    QJsonArray array;
    for (const qint64 number : numbers)
        array.append(number);
    return array;
}

std::optional<MicPlotRecord> decodeRecord(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue number = object.value(QLatin1String("number"));
    // A missing "mics" key reads as undefined, which is no array, so the record is refused below;
    // an empty array passes.
    const auto mics = numberList(object.value(QLatin1String("mics")));
    if (!id.isString() || !name.isString() || !mics)
        return std::nullopt;
    // Missing or null means the cue has no number. A JSON number such as 12 refuses the record,
    // since cue numbers are kept as text.
    if (!number.isUndefined() && !number.isNull() && !number.isString())
        return std::nullopt;
    MicPlotRecord record;
    record.id = id.toString();
    record.name = name.toString();
    if (number.isString())
        record.number = number.toString();
    record.mics = *mics;
    return record;
}

} // namespace

QByteArray SavedMicPlot::encoded() const
{
    // The hash iterates in no fixed order, but QJsonObject keeps its keys sorted, so equal
    // assignments encode alike.
    QJsonObject assignmentsObject;
    for (auto it = assignments.constBegin(); it != assignments.constEnd(); ++it)
        assignmentsObject.insert(it.key(), numberArray(it.value()));
    QJsonArray recordsArray;
    for (const MicPlotRecord& record : records) {
        QJsonObject object{{QStringLiteral("id"), record.id},
                           {QStringLiteral("name"), record.name},
                           {QStringLiteral("mics"), numberArray(record.mics)}};
        if (record.number)
            object.insert(QStringLiteral("number"), *record.number);
        recordsArray.append(object);
    }
    const QJsonObject root{{QStringLiteral("micCount"), micCount},
                           {QStringLiteral("assignments"), assignmentsObject},
                           {QStringLiteral("records"), recordsArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<SavedMicPlot> SavedMicPlot::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty bytes do not parse, so they end here too, as does a top-level array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    SavedMicPlot plot;
    // A missing count is refused here; the struct's default of 8 does not stand in for it.
    const auto micCount = wholeNumber(root.value(QLatin1String("micCount")));
    if (!micCount)
        return std::nullopt;
    plot.micCount = *micCount;

    const QJsonValue assignments = root.value(QLatin1String("assignments"));
    if (!assignments.isUndefined() && !assignments.isNull()) {
        if (!assignments.isObject())
            return std::nullopt;
        const QJsonObject object = assignments.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const auto mics = numberList(it.value());
            if (!mics)
                return std::nullopt;
            plot.assignments.insert(it.key(), *mics);
        }
    }

    const QJsonValue records = root.value(QLatin1String("records"));
    if (records.isUndefined() || records.isNull()) {
        // Hash keys come in no fixed order, so without the sort the records could change places
        // from one run to the next. The sort compares text: "10" comes before "9".
        QStringList ids = plot.assignments.keys();
        ids.sort();
        for (const QString& id : ids)
            plot.records.push_back({id, QString(), std::nullopt, plot.assignments.value(id)});
        return plot;
    }
    if (!records.isArray())
        return std::nullopt;
    // One unreadable record refuses the plot, so a later save cannot silently drop it. The records
    // keep their stored order.
    for (const QJsonValue& value : records.toArray()) {
        auto record = decodeRecord(value);
        if (!record)
            return std::nullopt;
        plot.records.push_back(std::move(*record));
    }
    return plot;
}

QHash<QString, std::vector<qint64>>
SavedMicPlot::assignmentsOf(const std::vector<MicPlotRecord>& records)
{
    QHash<QString, std::vector<qint64>> assignments;
    for (const MicPlotRecord& record : records) {
        // A cue without mics gets no entry rather than an empty one. Such a record also leaves the
        // entry of an earlier record with the same id in place.
        if (!record.mics.empty())
            assignments.insert(record.id, record.mics);
    }
    return assignments;
}

SavedMicPlot SavedMicPlot::merged(const std::optional<SavedMicPlot>& base, const SavedMicPlot& mine,
                                  const SavedMicPlot& disk)
{
    SavedMicPlot plot;
    // Without a base an empty list stands in, so the records of both sides count as new.
    plot.records =
        mergeItemLists(base ? base->records : std::vector<MicPlotRecord>(), mine.records,
                       disk.records, [](const MicPlotRecord& record) { return record.id; });
    // With base 8, mine 8 and disk 12 the result is 12; with base 8, mine 10 and disk 12 it is 10.
    // Without a base mine is taken.
    plot.micCount = base && base->micCount == mine.micCount ? disk.micCount : mine.micCount;
    // This has to follow the record merge, as it reads the merged list; the assignments held by
    // the three inputs are not consulted.
    plot.assignments = assignmentsOf(plot.records);
    return plot;
}

} // namespace vantrel
