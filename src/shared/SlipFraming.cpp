#include "shared/SlipFraming.h"

#include <utility>

namespace vantrel {
namespace {

constexpr char slipEnd = char(0xC0);
constexpr char slipEsc = char(0xDB);
constexpr char slipEscEnd = char(0xDC);
constexpr char slipEscEsc = char(0xDD);

} // namespace

QByteArray slipEncode(const QByteArray& packet)
{
    QByteArray framed;
    framed.reserve(packet.size() + packet.size() / 64 + 2);
    framed.append(slipEnd);
    for (const char byte : packet) {
        if (byte == slipEnd)
            framed.append(slipEsc).append(slipEscEnd);
        else if (byte == slipEsc)
            framed.append(slipEsc).append(slipEscEsc);
        else
            framed.append(byte);
    }
    framed.append(slipEnd);
    return framed;
}

SlipDecoder::SlipDecoder(qsizetype maxPacketBytes)
    : m_maxPacketBytes(maxPacketBytes)
{
}

QList<QByteArray> SlipDecoder::feed(QByteArrayView bytes)
{
    QList<QByteArray> packets;
    for (const char byte : bytes) {
        if (m_overflowed)
            break;
        if (byte == slipEnd) {
            m_escaped = false;
            if (!m_packet.isEmpty())
                packets.append(std::exchange(m_packet, QByteArray()));
            continue;
        }
        char value = byte;
        if (m_escaped) {
            m_escaped = false;
            // RFC 1055 keeps a byte that follows ESC but is neither escape code as it is.
            if (byte == slipEscEnd)
                value = slipEnd;
            else if (byte == slipEscEsc)
                value = slipEsc;
        } else if (byte == slipEsc) {
            m_escaped = true;
            continue;
        }
        if (m_packet.size() >= m_maxPacketBytes) {
            m_overflowed = true;
            m_packet.clear();
            break;
        }
        m_packet.append(value);
    }
    return packets;
}

} // namespace vantrel
