#pragma once

#include "web/HttpResponse.h"

#include <QByteArray>

namespace vantrel {

// The HTML of the status page that GET "/" serves, UTF-8.
QByteArray statusPageHtml();

// The answer to GET "/": the page, gzip-compressed when gzipAllowed. Each form is encoded once
// for the life of the program, as the page never changes: every browser asks for it, and
// compressing it afresh for each would cost the web thread milliseconds a load. Any thread.
HttpResponse statusPageAnswer(bool gzipAllowed);

} // namespace vantrel
