#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel {

// How requests name QLab's workspace, and how the workspace's name is read from QLab's
// "/workspaces" answer. Pure functions, callable from any thread.

// A request about cues goes to "/workspace/" + id + address once QLab has named its workspace,
// else to the bare address. The id is used exactly as stored (an empty id still gives the
// prefix); "/workspaces" itself is always sent bare by its caller.
QString workspaceAddress(const std::optional<QString>& workspaceId, const QString& address);

// Whether a workspace id from a reply may be stored and so become part of every later address.
// It must not be able to change where a request goes: no "/", no OSC pattern or separator
// characters (space # * , ? [ ] { }), no control characters, at most 256 characters. QLab's own
// ids are UUIDs.
bool isUsableWorkspaceId(const QString& id);

// The display name of the workspace `workspaceId` in the `data` of a "/workspaces" reply: the
// first entry whose "uniqueID" (or "uniqueId" when that is missing or not a text) equals the
// id, trimmed and ignoring case; its "displayName" trimmed and passed through
// cleanWorkspaceName. Nothing when the id is absent or blank, `data` holds no such entry or the
// name comes out empty.
std::optional<QString> displayNameInWorkspaceList(const QJsonValue& data,
                                                  const std::optional<QString>& workspaceId);

} // namespace vantrel
