#pragma once

#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vantrel {

// Whether a QLab cue type names a container: "Group", "Cue List", "Cart" or "Playlist", spelled
// exactly so (QLab's own spelling; another case is some other type).
bool isContainerTypeName(const std::optional<QString>& type);

// The cues known to be cue lists or groups (carts, playlists), by unique id, from what QLab's
// replies showed of them: the ids of the cue lists, a cue asked for its children, an entry that
// carries "cues" (the cue lists' tree, the running-cue lists in both of QLab's forms, children
// with their values) or a container type (a cue's "type", its values). QLab lists a running
// container among the running cues, and its type comes only with its details, which a lost
// reply delays: the set tells it at once, whatever that reply is doing.
//
// Ids are kept case-folded, at most `capacity` of them (a show has far fewer containers; past
// that a reply adds nothing). Thread-safe: replies note on the receive thread, the main thread
// asks.
class ContainerCues {
public:
    static constexpr qsizetype capacity = 100000;

    // Notes what a successful reply to `address` shows. Any thread.
    void noteReply(const QString& address, const QJsonValue& data);
    // The ids of `ids` not known to be containers, in their order. Any thread.
    QStringList withoutContainers(const QStringList& ids) const;
    bool contains(const QString& cueID) const;
    // Forgets every id: the workspace or the link is gone.
    void clear();

private:
    void add(const QSet<QString>& folded);

    mutable std::mutex m_mutex;
    QSet<QString> m_ids;
};

} // namespace vantrel
