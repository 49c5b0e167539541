#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

// One answer of the web service. Every answer closes its connection.
struct HttpResponse {
    HttpResponse() = default;
    HttpResponse(int status, QString contentType, QByteArray body,
                 std::optional<QString> entityTag = std::nullopt, bool gzipAllowed = false)
        : status(status), contentType(std::move(contentType)), body(std::move(body)),
          entityTag(std::move(entityTag)), gzipAllowed(gzipAllowed)
    {
    }

    int status = 200;
    QString contentType;
    QByteArray body;
    std::optional<QString> entityTag; // written unchanged in an "ETag" line
    bool gzipAllowed = false;         // the client accepts gzip (used for 200 answers only)

    // The bytes on the wire: the status line; Content-Type, Content-Length, "Connection: close",
    // "Cache-Control: no-store"; "X-Frame-Options: DENY" and "Content-Security-Policy:
    // frame-ancestors 'none'", so that no page of another site can frame this one and lure a
    // click onto its buttons; "Content-Encoding: gzip" when the body went out compressed; the
    // ETag line when there is a tag; a blank line; the body. A 200 body is compressed only when
    // gzip is allowed, the body is not empty and its gzip form is strictly shorter.
    QByteArray encode() const;
    // Encodes now and keeps the bytes, which encode() then returns as they are: for an answer
    // that many requests share. The fields must not change afterwards.
    void encodeOnce();

    static HttpResponse badRequest();
    static HttpResponse notFound();
    static HttpResponse serviceUnavailable(); // the service holds too much to take a request

private:
    QByteArray m_encoded; // by encodeOnce()
};

// The reason phrase: "OK", "No Content", "Not Modified", "Bad Request", "Forbidden", "Misdirected
// Request", "Service Unavailable", and "Not Found" for every other status.
QString reasonPhrase(int status);

// The entity tag of a body: the first 8 bytes of its SHA-256 as 16 lower-case hexadecimal
// digits, in double quotes.
QString entityTag(const QByteArray& body);

} // namespace vantrel
