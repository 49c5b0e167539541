#include "StatusPage.h"

#include "StatusPageDocument.h"

#include <QString>

#include <optional>

namespace vantrel {
namespace {

HttpResponse encodedPage(bool gzipAllowed)
{
    HttpResponse answer{200, QStringLiteral("text/html; charset=utf-8"), statusPageHtml(),
                        std::nullopt, gzipAllowed};
    answer.encodeOnce();
    return answer;
}

} // namespace

QByteArray statusPageHtml()
{
    // The document is built into the program (page/, inlined at build time) and never changes,
    // so every answer shares its bytes.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(statuspage::document),
                                   qsizetype(sizeof statuspage::document));
}

HttpResponse statusPageAnswer(bool gzipAllowed)
{
    // Made when first asked for: a program whose page nobody opens never compresses it.
    if (gzipAllowed) {
        static const HttpResponse compressed = encodedPage(true);
        return compressed;
    }
    static const HttpResponse plain = encodedPage(false);
    return plain;
}

} // namespace vantrel
