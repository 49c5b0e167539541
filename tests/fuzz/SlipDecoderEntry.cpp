// The SLIP decoder under fuzzed streams from QLab's TCP transport. The input's first byte says
// how many pieces to cut (its low three bits) and the largest packet (bits 3 and 4: 1 byte,
// 16 bytes, 1 KiB or 64 KiB); a little-endian 16-bit length per piece follows, and the rest is
// the stream. The packets must not depend on the pieces, keep within the limit, and come back
// the same when framed again.
#include "FuzzEntries.h"

#include "shared/SlipFraming.h"

#include <cstdlib>

namespace vantrel::fuzz {
namespace {

struct Decoded {
    QList<QByteArray> packets;
    bool overflowed;
};

Decoded decode(const std::vector<QByteArrayView>& pieces, qsizetype limit)
{
    SlipDecoder decoder(limit);
    Decoded decoded{{}, false};
    for (const QByteArrayView piece : pieces)
        decoded.packets += decoder.feed(piece);
    decoded.overflowed = decoder.overflowed();
    return decoded;
}

} // namespace

void slipDecoder(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const auto control = std::uint8_t(input[0]);
    const int cuts = control & 0x7;
    constexpr qsizetype limits[] = {1, 16, 1024, 65536};
    const qsizetype limit = limits[(control >> 3) & 0x3];
    input = input.sliced(1);
    const std::vector<QByteArrayView> pieces = cutInto(input, cuts);

    const Decoded decoded = decode(pieces, limit);
    QByteArray framed;
    for (const QByteArray& packet : decoded.packets) {
        if (packet.isEmpty() || packet.size() > limit)
            std::abort(); // empty frames are skipped, long ones refused
        framed += slipEncode(packet);
    }
    const Decoded whole = decode({input}, limit);
    if (whole.packets != decoded.packets || whole.overflowed != decoded.overflowed)
        std::abort(); // however the bytes came
    if (decode({framed}, limit).packets != decoded.packets)
        std::abort(); // framed again, the same packets
}

} // namespace vantrel::fuzz
