#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace vantrel {

class MarkerRecord;

// One marker as the location-memory file holds it: the values of a MarkerRecord, the note
// included, as a plain value.
struct MarkerRecordCodable {
    QUuid id;
    QString cueName;
    std::optional<QString> cueNumber;
    QString markerName;
    qint64 markerNumber = 0;
    QDateTime timestamp;
    double elapsedTime = 0; // seconds
    QString note;

    static MarkerRecordCodable from(const MarkerRecord& record);
    bool operator==(const MarkerRecordCodable&) const = default;
};

// The location-memory file: UTF-8 JSON text holding one array with an object per marker, in
// list order. Each object has the keys "cueName", "cueNumber" (only when the marker has one),
// "elapsedTime" (seconds), "id" (upper-case UUID text), "markerName", "markerNumber" (an
// integer), "note" and "timestamp" (ISO 8601 in UTC, whole seconds, "Z"), written pretty-printed
// one key per line in that (sorted) order.
//
// Reading accepts the keys in any order and any spacing and ignores keys it does not know; it
// requires every key but "cueNumber", which may be missing or null. Reading is all or nothing:
// one bad marker refuses the whole file.
//
// Pure functions and file operations; callable from any thread.
namespace LocationMemoryFile {

// Files larger than this are refused unread: a real list holds a few hundred markers.
inline constexpr qint64 maxFileSize = 16 * 1024 * 1024;

QByteArray encode(const std::vector<MarkerRecordCodable>& markers);
// The markers of a file's text; nothing, and the reason in *error, when the text is not a
// location-memory file.
std::optional<std::vector<MarkerRecordCodable>> decode(const QByteArray& text, QString* error);

// Writes the file atomically: a failed write leaves the old file, if any, untouched.
bool write(const QString& path, const std::vector<MarkerRecordCodable>& markers);
// Reads and decodes a whole file (at most maxFileSize bytes).
std::optional<std::vector<MarkerRecordCodable>> read(const QString& path, QString* error);

} // namespace LocationMemoryFile
} // namespace vantrel
