#pragma once

#include "show/replies/CueSlotReplies.h"
#include "show/replies/PacketReplyReader.h"
#include "show/replies/ReplyAddress.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vantrel {

class OSCManager;

// The show model's first reading of every datagram from QLab. QLab replies either with the
// JSON text of a reply object {"workspace_id", "address", "status", "data"} or with an OSC
// message (PacketReplyReader). Text that is valid UTF-8 and starts with "{" after white space is
// the first; everything else, an OSC message starting with its address "/...", the second.
//
// A JSON-text reply completes the link's handshake when it has any of the three reply keys.
// Then, by its address: the workspace list; the first-cue step of the transport; the reply
// router (lists, running cues, the playhead, single cue properties); and what remains about the
// active and the playhead cue goes into the reply cache, one property row at a time (the first
// row that applies and whose value is usable), else into the name, file and number handling. A
// failed reply ("status" "error") names the workspace that answered and, for a name query, shows
// "错误: " followed by the address in the name of its cue.
//
// Malformed datagrams and values of an unexpected kind are dropped without a message. Runs on
// the link's receive queue, one datagram at a time; keeps no state between datagrams. The model
// outlives the intake.
class ReplyIntake {
public:
    explicit ReplyIntake(OSCManager& model);

    // A reply over the crawls' TCP stream completes no handshake and names no workspace
    // (ReplySource).
    void handleDatagram(const QByteArray& datagram, ReplySource source = ReplySource::link);

private:
    void handleJSONReply(const QByteArray& datagram, ReplySource source);
    void handleReply(const QJsonObject& reply);
    void handleErrorReply(const QJsonObject& reply, ReplySource source);
    bool applyProperty(const ReplyAddress& address, const QJsonObject& reply);
    void applyNameFileOrNumber(const ReplyAddress& address, const QJsonObject& reply);

    OSCManager& m_model;
    CueSlotReplies m_slots;
    PacketReplyReader m_packets;
};

} // namespace vantrel
