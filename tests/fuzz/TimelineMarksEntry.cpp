// The stored timeline marks through their decoders, the flag list's and the text list's. A
// list a decoder accepts must survive being written back: the written text reads again, and
// writes the same text once more.
#include "FuzzEntries.h"

#include "timeline/TimelineMarkCodec.h"

#include <cstdlib>

namespace vantrel::fuzz {
namespace {

template <typename Decode, typename Encode>
void checkRoundTrip(const QByteArray& json, Decode decode, Encode encode)
{
    const auto marks = decode(json);
    if (!marks)
        return;
    const auto written = encode(*marks); // a decoded list holds only finite numbers
    if (!written)
        std::abort();
    const auto again = decode(*written);
    if (!again || encode(*again) != written)
        std::abort();
}

} // namespace

void timelineMarks(QByteArrayView input)
{
    const QByteArray json = input.toByteArray();
    checkRoundTrip(json, decodeFlagMarks, encodeFlagMarks);
    checkRoundTrip(json, decodeTextMarks, encodeTextMarks);
}

} // namespace vantrel::fuzz
