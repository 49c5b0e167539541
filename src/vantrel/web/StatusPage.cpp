#include "StatusPage.h"

namespace vantrel {

QByteArray statusPageHtml()
{
    // A minimal page until the live status page takes its place.
    return QByteArrayLiteral(
        "<!doctype html>\n"
        "<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Vantrel</title></head>\n"
        "<body style=\"background:#000;color:#fff;font-family:sans-serif\">"
        "<h1>Vantrel</h1><p><a style=\"color:#8cf\" href=\"/api/status\">/api/status</a></p>"
        "</body></html>\n");
}

} // namespace vantrel
