/*
 * Checks the OSC encoder and the string reader byte by byte. Encoded messages are compared as hex
 * with bytes worked out by hand, and then given to liblo, which must read back the same address,
 * type tags and arguments. The rules behind the expected bytes are that a string ends in a NUL and
 * is padded to a multiple of four, and that numbers are big-endian. Splitting seconds into hours,
 * minutes and seconds is tested apart from the message that carries such parts.
 */
#include "shared/OSCMessage.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

using namespace vantrel;

namespace {

// Takes ints so that 0xFF can be listed; a brace list of signed chars would refuse it as
// narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Comparing hex text makes a failure readable and shows embedded NULs.
std::string hex(const QByteArray& data)
{
    return data.toHex(' ').toStdString();
}

} // namespace

TEST(OSCMessageTest, WorkedBytes)
{
    // A message without arguments still has a type tag string: a lone comma padded to four bytes.
    // The address is 11 bytes, so one NUL fills it to 12.
    EXPECT_EQ(hex(encodeOSCMessage("/workspaces")),
              hex(bytes({0x2F, 0x77, 0x6F, 0x72, 0x6B, 0x73, 0x70, 0x61, 0x63, 0x65, 0x73, 0x00,
                         0x2C, 0x00, 0x00, 0x00})));

    // "/cue/1/loadAt" is 13 bytes: its OSC-string takes 16.
    const QByteArray time = encodeOSCTimeMessage("/cue/1/loadAt", 1, 2, 5.5f);
    // 16 bytes of address, 8 of type tags (",iif" is 4 bytes and its NUL forces another group of
    // four), and 12 for three 4-byte arguments.
    ASSERT_EQ(time.size(), 16 + 8 + 12);
    EXPECT_EQ(hex(time.mid(16)),
              hex(bytes({0x2C, 0x69, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00, // ",iif"
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, // 1 h, 2 min
                         0x40, 0xB0, 0x00, 0x00})));                     // 5.5 s
}

TEST(OSCMessageTest, StringsArePaddedByTheirUtf8Length)
{
    // A string of n bytes takes (n / 4 + 1) * 4 bytes with whole-number division: 3 gives 4, but 4
    // gives 8, because the NUL is required even when the text already fills its group. The
    // explicit lengths keep the NULs that a plain C string would cut off.
    const struct {
        const char* name;
        QString text;
        QByteArray encoded;
    } rows[] = {
        {"empty", "", bytes({0, 0, 0, 0})},
        {"3 bytes: one NUL", "/go", QByteArray("/go\0", 4)},
        {"4 bytes: four NULs", "/abc", QByteArray("/abc\0\0\0\0", 8)},
        {"7 bytes: one NUL", "/select", QByteArray("/select\0", 8)},
        {"8 bytes: four NULs", "abcdefgh", QByteArray("abcdefgh\0\0\0\0", 12)},
        {"11 bytes: one NUL", "/workspaces", QByteArray("/workspaces\0", 12)},
        // One ideograph (3 bytes) and a digit: 4 bytes, though only 2 characters.
        {"CJK", QString::fromUtf8("一1"),
         QByteArray("\xE4\xB8\x80"
                    "1\0\0\0\0",
                    8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The four bytes already present show that the call appends; mid(4) then looks at the new
        // part alone.
        QByteArray message("tail");
        appendOSCString(row.text, message);
        EXPECT_EQ(hex(message.mid(4)), hex(row.encoded));
    }

    // An address with an ideograph still leaves the type tags on a 4-byte boundary.
    const QByteArray marker = encodeOSCMessage(QString::fromUtf8("/cue/一1/loadAt")); // 16 bytes
    // 16 address bytes take 20 with padding, and the empty type tags add 4. Counting the 14
    // characters instead would give 16 and misplace the tags.
    EXPECT_EQ(marker.size(), 24);
    EXPECT_EQ(hex(marker.mid(20)), hex(QByteArray(",\0\0\0", 4)));

    // A one-text message with an 8-byte argument.
    EXPECT_EQ(hex(encodeOSCStringMessage("/abc", "12345678")), hex(QByteArray("/abc\0\0\0\0,s\0\0"
                                                                              "12345678\0\0\0\0",
                                                                              24)));
}

TEST(OSCMessageTest, NumbersAreBigEndian)
{
    QByteArray message;
    // 0x01020304 has four different bytes, so any swap shows. -2 checks two's complement, and
    // -1.0f is 0xBF800000 in IEEE 754.
    appendOSCInt32(-2, message);
    appendOSCInt32(0x01020304, message);
    appendOSCFloat32(-1.0f, message);
    EXPECT_EQ(hex(message),
              hex(bytes({0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0xBF, 0x80, 0x00, 0x00})));
}

TEST(OSCMessageTest, SplitSeconds)
{
    // Doubles hold these limits and their products with 3600 exactly, so the rows at the edge are
    // not blurred by rounding.
    constexpr double maxHours = std::numeric_limits<std::int32_t>::max();
    constexpr double minHours = std::numeric_limits<std::int32_t>::min();
    // Each part carries the sign of the whole: -3661.5 is -1 h, -1 min and -1.5 s, which add up to
    // it again. At the largest hours, the extra 3599.5 s become 59 min 59.5 s; one hour more no
    // longer fits 32 bits and gives nothing, as do NaN and the infinities.
    const struct {
        const char* name;
        double seconds;
        std::optional<OSCTimePosition> split;
    } rows[] = {
        {"1 h 2 min 5.5 s", 3725.5, OSCTimePosition{1, 2, 5.5f}},
        {"just under a minute", 59.99, OSCTimePosition{0, 0, 59.99f}},
        {"a quarter second", 0.25, OSCTimePosition{0, 0, 0.25f}},
        {"one hour", 3600, OSCTimePosition{1, 0, 0}},
        {"hours do not wrap at 24", 7200 * 13, OSCTimePosition{26, 0, 0}},
        {"negative keeps its sign", -3661.5, OSCTimePosition{-1, -1, -1.5f}},
        {"largest hours", maxHours * 3600 + 3599.5,
         OSCTimePosition{std::int32_t(maxHours), 59, 59.5f}},
        {"smallest hours", minHours * 3600, OSCTimePosition{std::int32_t(minHours), 0, 0}},
        {"hours past 32 bits", (maxHours + 1) * 3600, std::nullopt},
        {"hours below 32 bits", (minHours - 1) * 3600, std::nullopt},
        {"huge", 1e300, std::nullopt},
        {"NaN", std::nan(""), std::nullopt},
        {"infinity", HUGE_VAL, std::nullopt},
        {"minus infinity", -HUGE_VAL, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto split = splitSeconds(row.seconds);
        // Must stop on a mismatch: the block below dereferences row.split after testing only
        // split.
        ASSERT_EQ(split.has_value(), row.split.has_value());
        if (split) {
            EXPECT_EQ(split->hours, row.split->hours);
            EXPECT_EQ(split->minutes, row.split->minutes);
            EXPECT_FLOAT_EQ(split->seconds, row.split->seconds);
        }
    }
}

// liblo, an OSC implementation we did not write, reads every shape back unchanged.
TEST(OSCMessageTest, LibloReadsEveryShapeBack)
{
    using Argument = std::variant<std::string, std::int32_t, float>;
    const struct {
        const char* name;
        QByteArray message;
        std::string address;
        std::string types; // without the leading comma, as liblo gives them
        // The alternative held decides how the argument is read back, so the rows spell out
        // std::string and std::int32_t.
        std::vector<Argument> arguments;
    } rows[] = {
        {"bare", encodeOSCMessage("/workspaces"), "/workspaces", "", {}},
        {"bare, 4-byte address", encodeOSCMessage("/abc"), "/abc", "", {}},
        {"bare, CJK address",
         encodeOSCMessage(QString::fromUtf8("/cue/一1/start")),
         "/cue/\xE4\xB8\x80"
         "1/start",
         "",
         {}},
        {"one text",
         encodeOSCStringMessage("/workspace/W-1/cue_id/C-2/valuesForKeys",
                                R"(["name","number","fileTarget"])"),
         "/workspace/W-1/cue_id/C-2/valuesForKeys",
         "s",
         {std::string(R"(["name","number","fileTarget"])")}},
        {"one text, 8 bytes",
         encodeOSCStringMessage("/abc", "12345678"),
         "/abc",
         "s",
         {std::string("12345678")}},
        {"one empty text", encodeOSCStringMessage("/a", ""), "/a", "s", {std::string()}},
        {"one text, CJK",
         encodeOSCStringMessage("/x", QString::fromUtf8("话筒")),
         "/x",
         "s",
         {std::string("\xE8\xAF\x9D\xE7\xAD\x92")}},
        {"time position",
         encodeOSCTimeMessage(QString::fromUtf8("/cue/一1/loadAt"), 1, 2, 5.5f),
         "/cue/\xE4\xB8\x80"
         "1/loadAt",
         "iif",
         {std::int32_t(1), std::int32_t(2), 5.5f}},
        {"time position, extremes",
         encodeOSCTimeMessage("/cue/9/loadActionAt", std::numeric_limits<std::int32_t>::min(), -59,
                              -0.25f),
         "/cue/9/loadActionAt",
         "iif",
         {std::numeric_limits<std::int32_t>::min(), std::int32_t(-59), -0.25f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray data = row.message; // liblo reads from a writable buffer
        // Starts nonzero, so the check for 0 below shows that liblo really set it.
        int result = -1;
        lo_message message = lo_message_deserialise(data.data(), size_t(data.size()), &result);
        ASSERT_NE(message, nullptr) << "liblo error " << result;
        EXPECT_EQ(result, 0);
        // A lo_message does not hold its path, so the address is read from the start of the raw
        // bytes.
        EXPECT_EQ(std::string(lo_get_path(data.data(), data.size())), row.address);
        EXPECT_EQ(std::string(lo_message_get_types(message)), row.types);
        // Stops on a wrong count, because the loop indexes argv by the number of expected
        // arguments.
        ASSERT_EQ(lo_message_get_argc(message), int(row.arguments.size()));
        // liblo's arguments are only 4-byte aligned: read them by copying, not as its union.
        lo_arg** argv = lo_message_get_argv(message);
        for (std::size_t i = 0; i < row.arguments.size(); ++i) {
            SCOPED_TRACE(i);
            // Deserialising has already put the numbers in host byte order, so the copied bytes
            // can be compared directly.
            const auto* raw = reinterpret_cast<const char*>(argv[i]);
            if (const auto* text = std::get_if<std::string>(&row.arguments[i])) {
                EXPECT_EQ(std::string(raw), *text);
            } else if (const auto* integer = std::get_if<std::int32_t>(&row.arguments[i])) {
                std::int32_t value = 0;
                std::memcpy(&value, raw, sizeof value);
                EXPECT_EQ(value, *integer);
            } else {
                float value = 0;
                std::memcpy(&value, raw, sizeof value);
                // Compared exactly: the float's bits must come back unchanged.
                EXPECT_EQ(value, std::get<float>(row.arguments[i]));
            }
        }
        lo_message_free(message);
    }
}

TEST(OSCMessageTest, ReadOSCString)
{
    struct Row {
        const char* name;
        QByteArray data;
        qsizetype start;
        std::optional<QString> expected;
        qsizetype end; // the position afterwards
    };
    // A successful read moves the position past the padding; a failed one leaves it where it was.
    // With the padding cut off, "/cue" and its NUL are 5 bytes, yet the position becomes 8, beyond
    // the data. A loop over strings therefore has to test for "at or past the end", not for
    // equality.
    const Row rows[] = {
        {"padded to four", QByteArray("/go\0", 4), 0, "/go", 4},
        {"NUL and three pads", QByteArray("/cue\0\0\0\0", 8), 0, "/cue", 8},
        {"from a later position", QByteArray("/a\0\0,s\0\0", 8), 4, ",s", 8},
        {"empty string", QByteArray("\0\0\0\0", 4), 0, "", 4},
        {"padding missing at the end", QByteArray("/cue\0", 5), 0, "/cue", 8},
        {"UTF-8", QByteArray("/\xc3\xa9\0", 4), 0, QString::fromUtf8("/\xc3\xa9"), 4},
        {"no NUL", QByteArray("/cue"), 0, std::nullopt, 0},
        {"not UTF-8", QByteArray("/\xff\0\0", 4), 0, std::nullopt, 0},
        {"position at the end", QByteArray("/a\0\0", 4), 4, std::nullopt, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qsizetype position = row.start;
        EXPECT_EQ(readOSCString(row.data, position), row.expected);
        EXPECT_EQ(position, row.end);
    }
    // What the encoder writes reads back.
    const QByteArray message = encodeOSCStringMessage("/cue/1/name", QString::fromUtf8("Scène 2"));
    // One position runs through all three reads, each starting where the last one ended. The
    // strings take 12, 4 and 12 bytes ("Scène 2" is 8 bytes in UTF-8), so it ends at 28, the size
    // of the message.
    qsizetype position = 0;
    EXPECT_EQ(readOSCString(message, position), "/cue/1/name");
    EXPECT_EQ(readOSCString(message, position), ",s");
    EXPECT_EQ(readOSCString(message, position), QString::fromUtf8("Scène 2"));
    EXPECT_EQ(position, message.size());
}
