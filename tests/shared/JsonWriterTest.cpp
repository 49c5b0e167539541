/*
 * Covers the JSON writer from single numbers up to whole documents. Number text must be the
 * shortest that reads back to the same value, with 0 in place of what JSON cannot express. The
 * document tests chain calls on one writer and compare the exact bytes from take() or data(), so
 * member order, commas and escapes all count.
 */
#include "shared/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>

using namespace vantrel;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(JsonWriterTest, WritesDoublesAsTheShortestTextThatReadsBack)
{
    struct Row {
        double value;
        const char* text;
    };
    // The rows fix where exponents begin: 123456789012345680000 is still written out, 1e21 is not;
    // 0.000001 is, 1e-7 is not. Exponents carry no padding zero. Negative zero loses its sign, and
    // NaN and the infinities become 0.
    const Row rows[] = {
        {22, "22"},
        {70, "70"},
        {0.1, "0.1"},
        {0.996, "0.996"},
        {0.3, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {100000, "100000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-1.25e-9, "-1.25e-9"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-0.0, "0"},
        {notANumber, "0"},
        {inf, "0"},
        {-inf, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(JsonWriter::numberText(row.value), QByteArray(row.text));
    }
}

TEST(JsonWriterTest, WritesFloatsByTheirOwnShortestText)
{
    // A float widened to double would read 0.10000000149011612.
    EXPECT_EQ(JsonWriter::numberText(0.1f), "0.1");
    EXPECT_EQ(JsonWriter::numberText(0.75f), "0.75");
    // 2 to the 24th, the end of the range in which a float holds every whole number.
    EXPECT_EQ(JsonWriter::numberText(16777216.0f), "16777216");
    EXPECT_EQ(JsonWriter::numberText(std::numeric_limits<float>::quiet_NaN()), "0");
}

TEST(JsonWriterTest, NumberTextReadsBackAsTheSameDouble)
{
    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        // Random bits rather than random numbers in a range, so that huge, tiny and negative
        // values all turn up. The few patterns that are NaN or infinite are skipped below.
        std::uint64_t bits = random.generate64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        const QByteArray text = JsonWriter::numberText(value);
        double back = 0;
        std::from_chars(text.constData(), text.constData() + text.size(), back);
        ASSERT_EQ(back, value == 0 ? 0.0 : value) << text.constData();
    }
}

TEST(JsonWriterTest, KeepsMembersInWrittenOrder)
{
    JsonWriter w;
    w.beginObject()
        .field("zeta", true)
        .field("alpha", 1)
        .key("list")
        .beginArray()
        .value(1.5)
        .value("two")
        .beginObject()
        .endObject()
        .beginArray()
        .endArray()
        .endArray()
        .field("min", std::int64_t(std::numeric_limits<std::int64_t>::min()))
        .field("neg", -3)
        .field("big", std::numeric_limits<std::uint64_t>::max())
        .endObject();
    // The two 64-bit limits must keep every digit; passed through a double, which is exact only up
    // to 2 to the 53rd, they would be rounded.
    EXPECT_EQ(w.take(), R"({"zeta":true,"alpha":1,"list":[1.5,"two",{},[]],)"
                        R"("min":-9223372036854775808,"neg":-3,"big":18446744073709551615})");
}

TEST(JsonWriterTest, LeavesOutAbsentAndNonFiniteOptionalMembersAndZeroesRequiredOnes)
{
    JsonWriter w;
    // An optional member that is NaN or infinite vanishes with its key, just like an absent one. A
    // required member or an array element has to stay, so it becomes 0.
    w.beginObject()
        .optionalField("absent", std::optional<double>())
        .optionalField("nan", std::optional<double>(notANumber))
        .optionalField("inf", std::optional<double>(-inf))
        .optionalField("start", std::optional<double>(1.5))
        .optionalField("label", std::optional<QString>("0:01.5"))
        .field("required", notANumber)
        .key("values")
        .array(std::vector<float>{0.5f, std::numeric_limits<float>::infinity()})
        .endObject();
    EXPECT_EQ(w.take(), R"({"start":1.5,"label":"0:01.5","required":0,"values":[0.5,0]})");
}

TEST(JsonWriterTest, EscapesOnlyWhatJsonRequires)
{
    const QString text = QString::fromUtf8("a\"b\\c/d\n\t\r\b\f") + QChar(0x01) + QChar(0x1f) +
                         QString::fromUtf8("é漢😀") + QChar(0x7f);
    JsonWriter w;
    w.beginObject().field("k\"ey", text).endObject();
    const QByteArray out = w.take();
    EXPECT_EQ(out, QByteArray(R"({"k\"ey":"a\"b\\c/d\n\t\r\b\f\u0001\u001f)") +
                       QString::fromUtf8("é漢😀").toUtf8() + "\x7f\"}");

    QJsonParseError error;
    // Qt's own parser reads the result back, so the escapes are not judged only by the expected
    // text above.
    const auto doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.object().value("k\"ey").toString(), text);
}

TEST(JsonWriterTest, TakeStartsANewDocument)
{
    JsonWriter w;
    w.beginArray().value(false).endArray();
    EXPECT_EQ(w.take(), "[false]");
    w.beginObject().field("a", "b").endObject();
    // data() shows the text without taking it; it holds nothing of the array because take()
    // emptied the writer.
    EXPECT_EQ(w.data(), R"({"a":"b"})");
}
