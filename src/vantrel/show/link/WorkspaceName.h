#pragma once

#include <QString>

namespace vantrel {

// The workspace name as the operator sees it: trimmed, without a last extension that begins
// with "qlab" in any case ("Show.qlab5" → "Show"). Never fails; may return an empty text.
QString cleanWorkspaceName(const QString& name);

} // namespace vantrel
