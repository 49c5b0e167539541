/*
 * Learns from QLab's replies which cues are containers and filters them out of id lists. noteReply
 * chooses by the address how to read a reply, gathers the ids in a local set without the lock, and
 * hands them to add, which locks once for the whole batch. Ids are case-folded when stored and
 * again when looked up, so the two spellings need not agree. The set grows until clear empties it.
 */
#include "show/playing/ContainerCues.h"

#include "show/replies/ReplyAddress.h"

#include "shared/JsonText.h"
#include "shared/QLabCueLists.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantrel {
namespace {

// A reply's value as JSON: QLab may send a tree as JSON text.
QJsonValue asJson(const QJsonValue& data)
{
    if (!data.isString())
        return data;
    // Text that does not parse becomes null, which the readers below take for neither array nor
    // object, so it adds nothing.
    return parseJSONValue(data.toString().toUtf8()).value_or(QJsonValue());
}

QString entryID(const QJsonObject& entry)
{
    // Both spellings of the key are accepted. With neither present the id is empty, and
    // collectContainers does not record it.
    const QString upper = entry.value(QLatin1String("uniqueID")).toString();
    return upper.isEmpty() ? entry.value(QLatin1String("uniqueId")).toString() : upper;
}

std::optional<QString> typeOf(const QJsonObject& entry)
{
    const QJsonValue type = entry.value(QLatin1String("type"));
    return type.isString() ? std::optional(type.toString()) : std::nullopt;
}

// Every entry of a cue tree that carries "cues" or has a container type, at any depth.
void collectContainers(const QJsonValue& tree, QSet<QString>& found)
{
    // Ends the recursion: an entry without "cues" passes an undefined value down to here.
    if (!tree.isArray())
        return;
    for (const QJsonValue& element : tree.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QJsonValue cues = entry.value(QLatin1String("cues"));
        const QString id = entryID(entry);
        // An empty "cues" array is enough to mark a container. An entry without an id is not
        // recorded itself, but its children are still searched.
        if (!id.isEmpty() && (cues.isArray() || isContainerTypeName(typeOf(entry))))
            found.insert(id.toCaseFolded());
        collectContainers(cues, found);
    }
}

} // namespace

bool isContainerTypeName(const std::optional<QString>& type)
{
    static const QStringList containers{QStringLiteral("Group"), QStringLiteral("Cue List"),
                                        QStringLiteral("Cart"), QStringLiteral("Playlist")};
    return type && containers.contains(*type); // case-sensitive
}

void ContainerCues::noteReply(const QString& address, const QJsonValue& data)
{
    QSet<QString> found;
    // The first matching branch decides, so the workspace-wide lists are tested before the
    // addresses that name one cue.
    if (address.contains(QLatin1String("runningCues")) ||
        address.contains(QLatin1String("runningOrPausedCues"))) {
        collectContainers(asJson(data), found);
    } else if (address.contains(QLatin1String("cueLists"))) {
        // Every entry at the top is a cue list, in the id list as in the tree.
        const QJsonValue tree = asJson(data);
        // A plain id list carries no types, so its ids are taken as they are; the walk below then
        // finds the groups nested in a tree.
        for (const QString& id : parseIDList(tree).value_or(QStringList()))
            found.insert(id.toCaseFolded());
        collectContainers(tree, found);
    } else if (const auto cueID = cueIDFromAddress(address)) {
        if (address.contains(QLatin1String("/children"))) {
            // Only a container has children to ask about; those given with values may be too.
            found.insert(cueID->toCaseFolded());
            collectContainers(asJson(data), found);
        } else if (address.endsWith(QLatin1String("/type"))) {
            if (isContainerTypeName(data.isString() ? std::optional(data.toString())
                                                    : std::nullopt))
                found.insert(cueID->toCaseFolded());
        } else if (address.contains(QLatin1String("valuesForKeys"))) {
            const QJsonValue values = asJson(data);
            if (values.isObject() && isContainerTypeName(typeOf(values.toObject())))
                found.insert(cueID->toCaseFolded());
        }
    }
    // A reply that shows no container does not touch the lock.
    if (!found.isEmpty())
        add(found);
}

void ContainerCues::add(const QSet<QString>& folded)
{
    std::lock_guard lock(m_mutex);
    for (const QString& id : folded) {
        // Checked before each insert, so the set cannot pass the capacity. When it is full the
        // rest of the batch is dropped, and ids already held stay.
        if (m_ids.size() >= capacity)
            return;
        m_ids.insert(id);
    }
}

QStringList ContainerCues::withoutContainers(const QStringList& ids) const
{
    QStringList kept;
    // The room is reserved before locking, which keeps the allocation out of the locked part. The
    // ids kept retain the caller's spelling.
    kept.reserve(ids.size());
    std::lock_guard lock(m_mutex);
    for (const QString& id : ids) {
        if (!m_ids.contains(id.toCaseFolded()))
            kept.append(id);
    }
    return kept;
}

bool ContainerCues::contains(const QString& cueID) const
{
    std::lock_guard lock(m_mutex);
    return m_ids.contains(cueID.toCaseFolded());
}

void ContainerCues::clear()
{
    std::lock_guard lock(m_mutex);
    m_ids.clear();
}

} // namespace vantrel
