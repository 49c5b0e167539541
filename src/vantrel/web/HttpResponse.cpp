/*
 * Turns an answer's fields into HTTP/1.1 bytes. encode() builds them afresh on each call until
 * encodeOnce() has stored a result; from then on it returns the stored bytes and no longer looks
 * at the fields.
 */
#include "HttpResponse.h"

#include "shared/GzipCodec.h"

#include <QCryptographicHash>

namespace vantrel {

QString reasonPhrase(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 204: return QStringLiteral("No Content");
    case 304: return QStringLiteral("Not Modified");
    case 400: return QStringLiteral("Bad Request");
    case 403: return QStringLiteral("Forbidden");
    case 421: return QStringLiteral("Misdirected Request");
    case 503: return QStringLiteral("Service Unavailable");
    default: return QStringLiteral("Not Found");
    }
}

QString entityTag(const QByteArray& body)
{
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    return u'"' + QString::fromLatin1(digest.first(8).toHex()) + u'"';
}

QByteArray HttpResponse::encode() const
{
    // Null means nothing is stored yet; an encoded answer always has a status line and so is never
    // null.
    if (!m_encoded.isNull())
        return m_encoded;
    QByteArray payload = body;
    bool compressed = false;
    if (status == 200 && gzipAllowed && !body.isEmpty()) {
        try {
            QByteArray gzip = GzipCodec::compress(body);
            // Gzip adds its own header and trailer, so a short body can grow; it then goes out as
            // it is.
            if (gzip.size() < body.size()) {
                payload = std::move(gzip);
                compressed = true;
            }
        } catch (const GzipCodec::Error&) {
            // sent uncompressed
        }
    }

    QByteArray out;
    // Only a size hint: a longer head makes the array grow.
    out.reserve(200 + payload.size());
    // Content-Length is taken from payload, not body: 1000 bytes compressed to 300 are announced
    // as 300.
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status).toLatin1() +
           "\r\nContent-Type: " + contentType.toUtf8() +
           "\r\nContent-Length: " + QByteArray::number(payload.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store"
           "\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
    if (compressed)
        out += "Content-Encoding: gzip\r\n";
    if (entityTag)
        out += "ETag: " + entityTag->toUtf8() + "\r\n";
    out += "\r\n";
    out += payload;
    return out;
}

void HttpResponse::encodeOnce()
{
    // Cleared first, or encode() would hand back the bytes of an earlier call.
    m_encoded = QByteArray();
    m_encoded = encode();
}

HttpResponse HttpResponse::badRequest()
{
    // Tag and gzip keep their defaults here and in the two answers below, so encode() sends the
    // text uncompressed and without an ETag line.
    return {400, QStringLiteral("text/plain"), QByteArrayLiteral("Bad Request")};
}

HttpResponse HttpResponse::serviceUnavailable()
{
    return {503, QStringLiteral("text/plain"), QByteArrayLiteral("Service Unavailable")};
}

HttpResponse HttpResponse::notFound()
{
    return {404, QStringLiteral("text/plain"), QByteArrayLiteral("Not Found")};
}

} // namespace vantrel
