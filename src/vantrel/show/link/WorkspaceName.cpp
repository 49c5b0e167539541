/*
 * Drops a QLab extension from a workspace name.
 */
#include "WorkspaceName.h"

namespace vantrel {

QString cleanWorkspaceName(const QString& name)
{
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return trimmed;
    // "Show.v2" stays whole, while ".qlab5" alone leaves an empty text.
    if (trimmed.mid(dot + 1).toLower().startsWith(QLatin1String("qlab")))
        return trimmed.left(dot);
    return trimmed;
}

} // namespace vantrel
