// The uploader's HTTP answer reader under fuzzed connections. The input's first byte says how
// many pieces to cut (its low three bits), whether the peer then closes (bit 3) and the body
// limit (bits 4 and 5: none, that is discarded, 16 bytes, 4 KiB or 8 MiB); a little-endian
// 16-bit length per piece follows, and the rest is what the peer sends. The answer must not
// depend on the pieces, and a whole answer must keep the reader's promises.
#include "FuzzEntries.h"

#include "uploader/HttpAnswerReader.h"

#include <cstdlib>

namespace vantrel::fuzz {
namespace {

using uploader::HttpAnswerReader;

struct Answer {
    HttpAnswerReader::State state;
    std::optional<int> status;
    QByteArray body;
    bool tooLarge;
    bool headTooLong;

    bool operator==(const Answer&) const = default;
};

Answer read(const std::vector<QByteArrayView>& pieces, qint64 limit, bool closes)
{
    HttpAnswerReader reader(limit);
    for (const QByteArrayView piece : pieces)
        if (reader.take(piece) != HttpAnswerReader::State::reading)
            break;
    if (closes)
        reader.closed();
    return {reader.state(), reader.status(), reader.takeBody(), reader.bodyTooLarge(),
            reader.headTooLong()};
}

} // namespace

void httpAnswer(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const auto control = std::uint8_t(input[0]);
    const int cuts = control & 0x7;
    const bool closes = control & 0x8;
    constexpr qint64 limits[] = {0, 16, 4096, 8 << 20};
    const qint64 limit = limits[(control >> 4) & 0x3];
    input = input.sliced(1);
    const std::vector<QByteArrayView> pieces = cutInto(input, cuts);

    const Answer answer = read(pieces, limit, closes);
    const bool complete = answer.state == HttpAnswerReader::State::complete;
    if (complete != answer.status.has_value())
        std::abort(); // a status only with the whole answer
    if (answer.status && (*answer.status < 200 || *answer.status > 999))
        std::abort(); // interim answers are not the answer
    if (complete && (answer.tooLarge || answer.headTooLong))
        std::abort();
    if (answer.body.size() > (limit > 0 ? limit : 0) || (!complete && !answer.body.isEmpty()))
        std::abort(); // the body within its limit, and only of a whole answer
    if (!(answer == read({input}, limit, closes)))
        std::abort(); // however the bytes came
}

} // namespace vantrel::fuzz
