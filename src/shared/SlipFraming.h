#pragma once

#include <QByteArray>
#include <QList>

namespace vantrel {

// SLIP framing (RFC 1055) of packets on a byte stream, as OSC 1.1 carries messages over TCP:
// each packet is sent between two END bytes (the "double END" form), with END and ESC inside
// escaped. Used by both ends of QLab's TCP transport.

// The framed packet: END, the escaped bytes, END.
QByteArray slipEncode(const QByteArray& packet);

// Splits a received byte stream into packets. Empty frames (two ENDs in a row, as the double-END
// form gives between packets) are skipped. A frame that grows past the limit is an error: the
// stream cannot be trusted after it, so the decoder stops and the caller closes the connection.
// Not thread-safe; one decoder per connection.
class SlipDecoder {
public:
    explicit SlipDecoder(qsizetype maxPacketBytes);

    // Takes the next bytes of the stream and gives the packets they complete, in order. After an
    // overflow it gives nothing more.
    QList<QByteArray> feed(QByteArrayView bytes);
    bool overflowed() const { return m_overflowed; }
    // The bytes of the packet under way, decoded.
    qsizetype pendingBytes() const { return m_packet.size(); }
    const QByteArray& pendingPacket() const { return m_packet; }

private:
    qsizetype m_maxPacketBytes;
    QByteArray m_packet;
    bool m_escaped = false;
    bool m_overflowed = false;
};

} // namespace vantrel
