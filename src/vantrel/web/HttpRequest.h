#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace vantrel {

// One request as the web service's router receives it.
struct HttpRequest {
    QString method;          // first word of the request line, exactly as sent
    QString target;          // second word: path and query as sent
    QByteArray body;         // exactly the announced Content-Length bytes
    QStringList headerLines; // the head split at each CRLF; the request line comes first
};

// The value of the first header line whose name, trimmed and lower-cased, equals name (which is
// compared lower-cased); the value is trimmed of white space and line breaks. Lines without a
// name, without a colon after it, or with nothing after the colon are skipped.
std::optional<QString> headerValue(QStringView name, const QStringList& headerLines);

// The body length that the first "Content-Length" line announces: a decimal integer with an
// optional sign, read from the value trimmed of spaces and tabs. A value that is no such integer,
// or no such line at all, counts as 0. A negative result is returned as it is, for the caller
// to refuse.
std::int64_t contentLength(const QStringList& headerLines);

} // namespace vantrel
