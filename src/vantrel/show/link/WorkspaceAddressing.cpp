/*
 * Addresses requests to a workspace and finds that workspace's name in a reply. An id is vetted
 * before it is stored, since the function that puts it into an address does no checking of its
 * own. The name lookup matches the same id against the reply's entries and cleans what it finds.
 * Nothing is kept between calls.
 */
#include "show/link/WorkspaceAddressing.h"

#include "show/link/WorkspaceName.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantrel {

QString workspaceAddress(const std::optional<QString>& workspaceId, const QString& address)
{
    if (!workspaceId)
        return address;
    // Nothing is put between id and address, so the address must bring its own leading slash: "A1"
    // and "/cue/5" give "/workspace/A1/cue/5".
    return QLatin1String("/workspace/") + *workspaceId + address;
}

bool isUsableWorkspaceId(const QString& id)
{
    constexpr qsizetype maxLength = 256;
    if (id.size() > maxLength)
        return false;
    // "/" starts another address part; the others are OSC's separators and pattern characters.
    const QStringView reserved = u"/ #*,?[]{}";
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control || reserved.contains(c))
            return false;
    }
    return true;
}

std::optional<QString> displayNameInWorkspaceList(const QJsonValue& data,
                                                  const std::optional<QString>& workspaceId)
{
    if (!workspaceId)
        return std::nullopt;
    const QString wanted = workspaceId->trimmed();
    // An entry without a text id reads as empty below; a blank wanted id would match it.
    if (wanted.isEmpty() || !data.isArray())
        return std::nullopt;
    // Entries that are not objects are passed over; the others are read in order.
    for (const QJsonValue& item : data.toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        const QJsonValue upperId = entry.value(QLatin1String("uniqueID"));
        const QString id = upperId.isString() ? upperId.toString()
                                              : entry.value(QLatin1String("uniqueId")).toString();
        if (id.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const QString name =
            cleanWorkspaceName(entry.value(QLatin1String("displayName")).toString().trimmed());
        // The first matching entry decides: without a usable name the search ends here.
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

} // namespace vantrel
