#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vantrel {

class OSCManager;

// The show model's first reading of every datagram from QLab. QLab replies either with the
// JSON text of a reply object {"workspace_id", "address", "status", "data"} or with an OSC
// message whose string argument holds that text. The intake tells the two apart, completes the
// link's handshake for anything that is a QLab reply, and takes what concerns the workspace:
// a reply's "workspace_id" (stored only when it is safe to put into an address) and the
// "/workspaces" list. Malformed datagrams are dropped without a message.
//
// Runs on the link's receive queue, one datagram at a time; keeps no state between datagrams.
// The model outlives the intake.
class ReplyIntake {
public:
    explicit ReplyIntake(OSCManager& model);

    void handleDatagram(const QByteArray& datagram);

private:
    void handleJSONReply(const QByteArray& datagram);
    void handleOSCPacket(const QByteArray& datagram);
    void handleJSONArgument(const QJsonObject& reply, const QString& messageAddress);
    void takeWorkspaceId(const QJsonObject& reply);

    OSCManager& m_model;
};

} // namespace vantrel
