// SLIP framing as both ends of QLab's TCP transport use it.
#include "shared/SlipFraming.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QByteArray slipBytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (const int byte : bytes)
        out.append(static_cast<char>(byte));
    return out;
}

} // namespace

TEST(SlipFraming, EncodesBetweenTwoEndsWithEndAndEscEscaped)
{
    struct Row {
        const char* name;
        QByteArray packet;
        QByteArray framed;
    };
    const Row rows[] = {
        {"plain", "ab", slipBytes({0xC0, 'a', 'b', 0xC0})},
        {"END inside", slipBytes({'a', 0xC0, 'b'}), slipBytes({0xC0, 'a', 0xDB, 0xDC, 'b', 0xC0})},
        {"ESC inside", slipBytes({0xDB}), slipBytes({0xC0, 0xDB, 0xDD, 0xC0})},
        {"escape codes alone stay", slipBytes({0xDC, 0xDD}), slipBytes({0xC0, 0xDC, 0xDD, 0xC0})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(slipEncode(row.packet), row.framed);
        SlipDecoder decoder(64);
        EXPECT_EQ(decoder.feed(row.framed), QList<QByteArray>{row.packet});
    }
}

TEST(SlipFraming, DecodesAStreamCutAnywhere)
{
    // Two packets back to back in the double-END form, a lone END, and an escape split from its
    // code by the cut.
    const QByteArray stream = slipEncode(slipBytes({'x', 0xC0, 'y'})) + slipBytes({0xC0}) +
                              slipEncode(slipBytes({0xDB, 'z'}));
    const QList<QByteArray> expected{slipBytes({'x', 0xC0, 'y'}), slipBytes({0xDB, 'z'})};
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        SlipDecoder decoder(64);
        QList<QByteArray> packets = decoder.feed(QByteArrayView(stream).first(cut));
        packets += decoder.feed(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(packets, expected);
    }
    // A packet without the leading END (single-END senders) is read the same way.
    SlipDecoder decoder(64);
    EXPECT_EQ(decoder.feed(slipBytes({'a', 0xC0})), QList<QByteArray>{"a"});
}

TEST(SlipFraming, APacketPastTheLimitStopsTheDecoder)
{
    SlipDecoder decoder(4);
    EXPECT_EQ(decoder.feed(slipEncode("1234")), QList<QByteArray>{"1234"});
    EXPECT_FALSE(decoder.overflowed());
    // Escaped bytes count once decoded; the fifth byte is one too many.
    EXPECT_TRUE(decoder.feed(slipBytes({0xC0, 0xDB, 0xDC, '2', '3', '4'})).isEmpty());
    EXPECT_FALSE(decoder.overflowed());
    EXPECT_TRUE(decoder.feed("5").isEmpty());
    EXPECT_TRUE(decoder.overflowed());
    EXPECT_TRUE(decoder.feed(slipEncode("ok")).isEmpty());

    // A run of plain bytes past the limit stops it as well.
    SlipDecoder runs(4);
    EXPECT_TRUE(runs.feed(slipEncode("12345")).isEmpty());
    EXPECT_TRUE(runs.overflowed());
}
