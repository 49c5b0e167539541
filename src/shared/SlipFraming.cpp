#include "shared/SlipFraming.h"

#include <algorithm>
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
    // Appends to the packet; false, and the decoder overflowed, past its limit.
    auto take = [this](QByteArrayView data) {
        if (m_packet.size() + data.size() > m_maxPacketBytes) {
            m_overflowed = true;
            m_packet.clear();
            return false;
        }
        m_packet.append(data);
        return true;
    };
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at != end && !m_overflowed) {
        const char byte = *at;
        if (byte == slipEnd) {
            m_escaped = false;
            if (!m_packet.isEmpty())
                packets.append(std::exchange(m_packet, QByteArray()));
            ++at;
        } else if (m_escaped) {
            m_escaped = false;
            // RFC 1055 keeps a byte that follows ESC but is neither escape code as it is.
            const char value = byte == slipEscEnd ? slipEnd : byte == slipEscEsc ? slipEsc : byte;
            take(QByteArrayView(&value, 1));
            ++at;
        } else if (byte == slipEsc) {
            m_escaped = true;
            ++at;
        } else {
            // The plain bytes up to the next code go in at once: a large answer is mostly those.
            const char* const run =
                std::find_if(at, end, [](char c) { return c == slipEnd || c == slipEsc; });
            take(QByteArrayView(at, run - at));
            at = run;
        }
    }
    return packets;
}

} // namespace vantrel
