/*
 * Turns marker records into JSON text and back, and moves that text to and from disk. Saving goes
 * through write, which checks the values, and then encode; loading goes through read, which bounds
 * the size, and then decode, which hands each array element to a MarkerReader of its own. A
 * refusal on the loading side travels up as an empty optional, with the reason placed in *error by
 * failWith, and the first bad marker ends the decoding.
 */
#include "show/markers/LocationMemoryFile.h"

#include "show/markers/MarkerRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace vantrel {
namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The fraction of a second is lost: 10:00:00.750 is written as 10:00:00Z, so a marker read back
// can compare unequal to the one that was exported.
QString timestampText(const QDateTime& timestamp)
{
    return timestamp.toUTC().toString(Qt::ISODate); // whole seconds, "Z"
}

// 8-4-4-4-12 hexadecimal digits, either case, nothing around them.
std::optional<QUuid> uuidFromText(const QString& text)
{
    // QUuid::fromString also takes braces and answers unreadable text with a null id instead of an
    // error, so the pattern decides first. \z is used because $ would also match before a trailing
    // line break.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// An ISO 8601 date and time that names its offset ("Z" or ±hh:mm); without one the moment
// would depend on the reading machine's time zone.
std::optional<QDateTime> timestampFromText(const QString& text)
{
    // Both "+02:00" and "+0200" pass; a time that ends in plain "10:00:00" does not.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)\\z"));
    if (!text.contains(QLatin1Char('T')) || !zone.match(text).hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    // Held in UTC whatever offset the file names: 10:00:00+02:00 becomes 08:00:00 UTC.
    return moment.toUTC();
}

// A JSON number that is a whole number a 64-bit integer holds exactly.
std::optional<qint64> integerFromJson(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Up to 2^53 a double holds every whole number exactly; above it neighbours merge, so the
    // number in the file could differ from the one read. 3 and 3.0 pass, 3.5 does not. The bound
    // also keeps the cast below defined.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 0x1p53)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Checks and converts one array element. It refers to the object without copying it, so the object
// must outlive the reader. error() carries a reason once read() has returned nothing.
class MarkerReader {
public:
    MarkerReader(const QJsonObject& object, qsizetype index)
        : m_object(object)
        , m_index(index)
    {
    }

    std::optional<MarkerRecordCodable> read()
    {
        MarkerRecordCodable marker;
        // All five texts are fetched before the check, and text() keeps the first failure, so the
        // message names the first bad key in this order.
        const auto id = text("id");
        const auto cueName = text("cueName");
        const auto markerName = text("markerName");
        const auto note = text("note");
        const auto stamp = text("timestamp");
        if (!id || !cueName || !markerName || !note || !stamp)
            return std::nullopt;
        const auto uuid = uuidFromText(*id);
        if (!uuid)
            return fail(QStringLiteral("\"id\" is not a UUID"));
        const auto moment = timestampFromText(*stamp);
        if (!moment)
            return fail(QStringLiteral("\"timestamp\" is not an ISO 8601 date and time"));

        const QJsonValue number = m_object.value(QLatin1String("markerNumber"));
        const auto markerNumber = integerFromJson(number);
        if (!markerNumber)
            return fail(number.isUndefined()
                            ? missing("markerNumber")
                            : QStringLiteral("\"markerNumber\" is not an integer"));
        const QJsonValue elapsed = m_object.value(QLatin1String("elapsedTime"));
        if (!elapsed.isDouble() || !std::isfinite(elapsed.toDouble()))
            return fail(elapsed.isUndefined() ? missing("elapsedTime")
                                              : QStringLiteral("\"elapsedTime\" is not a number"));

        const QJsonValue cueNumber = m_object.value(QLatin1String("cueNumber"));
        // An empty string counts as a cue number that is present; a missing key or null leaves the
        // optional empty.
        if (cueNumber.isString())
            marker.cueNumber = cueNumber.toString();
        else if (!cueNumber.isUndefined() && !cueNumber.isNull())
            return fail(QStringLiteral("\"cueNumber\" is not a text"));

        marker.id = *uuid;
        marker.cueName = *cueName;
        marker.markerName = *markerName;
        marker.markerNumber = *markerNumber;
        marker.timestamp = *moment;
        marker.elapsedTime = elapsed.toDouble();
        marker.note = *note;
        return marker;
    }

    const QString& error() const { return m_error; }

private:
    std::optional<QString> text(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
        // A later bad key must not replace the reason already noted.
        if (m_error.isEmpty())
            fail(value.isUndefined() ? missing(key)
                                     : QStringLiteral("\"%1\" is not a text").arg(key));
        return std::nullopt;
    }
    static QString missing(const char* key) { return QStringLiteral("\"%1\" is missing").arg(key); }
    // Returns nullopt so that callers can note the reason and leave in one statement. Markers are
    // counted from 1 in messages: index 0 reads "marker 1: ...". The reason is filled in last, so
    // a percent sign inside it is not taken for a placeholder.
    std::nullopt_t fail(const QString& reason)
    {
        m_error = QStringLiteral("marker %1: %2").arg(m_index + 1).arg(reason);
        return std::nullopt;
    }

    const QJsonObject& m_object;
    const qsizetype m_index;
    QString m_error;
};

// `error` may be null; the reason is then dropped and only the empty result tells of the failure.
std::nullopt_t failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

// The values are matched by position to the fields of MarkerRecordCodable. cueName and markerName
// have the same type, so the compiler would not notice a swap. The note is copied as it is now;
// later edits do not reach the result.
MarkerRecordCodable MarkerRecordCodable::from(const MarkerRecord& record)
{
    return {record.id,           record.cueName,   record.cueNumber,   record.markerName,
            record.markerNumber, record.timestamp, record.elapsedTime, record.note.get()};
}

namespace LocationMemoryFile {

QByteArray encode(const std::vector<MarkerRecordCodable>& markers)
{
    QJsonArray list;
    for (const MarkerRecordCodable& marker : markers) {
        // QJsonObject keeps its keys sorted, which is the file's key order.
        QJsonObject object{
            {QStringLiteral("cueName"), marker.cueName},
            {QStringLiteral("elapsedTime"), marker.elapsedTime},
            {QStringLiteral("id"), uuidText(marker.id)},
            {QStringLiteral("markerName"), marker.markerName},
            {QStringLiteral("markerNumber"), marker.markerNumber},
            {QStringLiteral("note"), marker.note},
            {QStringLiteral("timestamp"), timestampText(marker.timestamp)},
        };
        // Without a number the key is left out, not written as null; insert puts it at its sorted
        // place, between "cueName" and "elapsedTime".
        if (marker.cueNumber)
            object.insert(QStringLiteral("cueNumber"), *marker.cueNumber);
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<MarkerRecordCodable>> decode(const QByteArray& text, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWith(error, QStringLiteral("not JSON text: %1 at byte %2")
                                   .arg(parseError.errorString())
                                   .arg(parseError.offset));
    // An empty array is a valid file and gives an empty vector, which callers can tell from the
    // empty optional of a failure.
    if (!document.isArray())
        return failWith(error, QStringLiteral("the file holds no list of markers"));

    const QJsonArray list = document.array();
    std::vector<MarkerRecordCodable> markers;
    markers.reserve(static_cast<std::size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            return failWith(error, QStringLiteral("marker %1: not an object").arg(i + 1));
        // Kept in a named local because the reader holds a reference to it; a temporary would be
        // gone before read() runs.
        const QJsonObject object = list.at(i).toObject();
        MarkerReader reader(object, i);
        auto marker = reader.read();
        if (!marker)
            return failWith(error, reader.error());
        markers.push_back(std::move(*marker));
    }
    return markers;
}

bool write(const QString& path, const std::vector<MarkerRecordCodable>& markers)
{
    // Checked before the file is opened, so a refused list does not touch the disk.
    for (const MarkerRecordCodable& marker : markers) {
        // JSON has no text for them; the file would not read back.
        if (!std::isfinite(marker.elapsedTime) || !marker.timestamp.isValid())
            return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = encode(markers);
    if (file.write(text) != text.size())
        return false; // QSaveFile discards the partial file
    // Only commit puts the new file in place of the old one, so its result is the result of the
    // whole write.
    return file.commit();
}

std::optional<std::vector<MarkerRecordCodable>> read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, file.errorString());
    if (file.size() > maxFileSize)
        return failWith(error, QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize));
    // Asks for one byte more than allowed, 16777217 for a limit of 16777216, so a file that grew
    // after the size check, or whose size is not reported, is still noticed.
    const QByteArray text = file.read(maxFileSize + 1);
    if (text.size() > maxFileSize)
        return failWith(error, QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize));
    // A failed read may hand back short or empty text, which decode would blame on the JSON; the
    // file's own error is reported first.
    if (file.error() != QFileDevice::NoError)
        return failWith(error, file.errorString());
    return decode(text, error);
}

} // namespace LocationMemoryFile
} // namespace vantrel
