#pragma once

#include "show/replies/ReplyAddress.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantrel {

// Where a reply came from. The link's UDP replies (the poll's above all) are its sign of life
// and name the workspace it follows; the crawls' answers over QLab's TCP stream (QLabStream)
// are neither: they come by the thousand, about the workspace the crawl asked for.
enum class ReplySource { link, stream };

class CueSlotReplies;
class OSCManager;

// A reply in OSC form: one OSC message whose address contains the queried address ("/reply" +
// the request), with arguments that are the JSON text of the reply object or the value itself
// (an int, a float, true/false or a plain text). Every argument is applied to the reply cache
// in turn, classified by the message address: numbers and truth values by the properties the
// address names, a JSON object as a reply of its own (workspace, first-cue step, router, then
// the property rows), and a plain text as a cue number, a type, the playhead's id, a file
// target or a name. A name query answered with no text leaves its cue without a name.
//
// Reading never goes past the datagram: a string without its NUL or with bad UTF-8 and a
// truncated number end the datagram (what came before stays applied; the closing name step does
// not run), tags other than s, i, f, T and F carry no bytes, and a number that is not finite is
// passed over. A bundle is read as a message whose address matches nothing.
//
// Runs on the link's receive queue; nothing survives a datagram but what it writes and sends.
// The model and the slot replies outlive the reader.
class PacketReplyReader {
public:
    PacketReplyReader(OSCManager& model, CueSlotReplies& slotReplies);

    void read(const QByteArray& datagram, ReplySource source = ReplySource::link);

private:
    struct Packet;

    void readInteger(const Packet& packet, qint32 value);
    void readFloat(const Packet& packet, float value);
    void readBoolean(const Packet& packet, bool value);
    void readText(Packet& packet, const QString& text);
    void applyJSONArgument(Packet& packet, const QJsonObject& reply, const QString& text);
    bool applyJSONProperty(const Packet& packet, const QJsonObject& reply);
    void applyPlainText(const Packet& packet, const QString& text);
    void closeName(const Packet& packet);

    OSCManager& m_model;
    CueSlotReplies& m_slots;
};

} // namespace vantrel
