#pragma once

#include <QByteArray>

namespace vantrel {

// The HTML of the status page that GET "/" serves, UTF-8.
QByteArray statusPageHtml();

} // namespace vantrel
