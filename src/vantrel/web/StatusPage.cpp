#include "StatusPage.h"

#include "StatusPageDocument.h"

namespace vantrel {

QByteArray statusPageHtml()
{
    // The document is built into the program (page/, inlined at build time) and never changes,
    // so every answer shares its bytes.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(statuspage::document),
                                   qsizetype(sizeof statuspage::document));
}

} // namespace vantrel
