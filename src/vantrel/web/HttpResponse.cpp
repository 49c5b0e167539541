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
    QByteArray payload = body;
    bool compressed = false;
    if (status == 200 && gzipAllowed && !body.isEmpty()) {
        try {
            QByteArray gzip = GzipCodec::compress(body);
            if (gzip.size() < body.size()) {
                payload = std::move(gzip);
                compressed = true;
            }
        } catch (const GzipCodec::Error&) {
            // sent uncompressed
        }
    }

    QString head = QStringLiteral("HTTP/1.1 %1 %2\r\n").arg(status).arg(reasonPhrase(status));
    head += QStringLiteral("Content-Type: ") + contentType + QStringLiteral("\r\n");
    head += QStringLiteral("Content-Length: %1\r\n").arg(payload.size());
    head += QStringLiteral("Connection: close\r\nCache-Control: no-store\r\n");
    if (compressed)
        head += QStringLiteral("Content-Encoding: gzip\r\n");
    if (entityTag)
        head += QStringLiteral("ETag: ") + *entityTag + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    return head.toUtf8() + payload;
}

HttpResponse HttpResponse::badRequest()
{
    return {400, QStringLiteral("text/plain"), QByteArrayLiteral("Bad Request")};
}

HttpResponse HttpResponse::notFound()
{
    return {404, QStringLiteral("text/plain"), QByteArrayLiteral("Not Found")};
}

} // namespace vantrel
