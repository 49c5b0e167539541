/*
 * Checks how single JSON values from replies become an optional text or an optional finite number,
 * where no value means that the input is refused. Tables pair an input with its expected result,
 * and a last test repeats the number conversion under a locale with a decimal comma. Text is
 * stricter than it may seem: spaces are kept in strings and make a number invalid.
 */
#include "shared/ReplyCoercion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

using namespace vantrel;

namespace {

// A JSON value as the reply parser reads it from text, e.g. json("[3]").
QJsonValue json(const char* arrayText)
{
    // The value is wrapped in an array because a JSON document holds an array or an object at its
    // top. Parsing also matters for the rows at the 64-bit limits: the parser can keep such
    // integers exact, where a double would round them.
    return QJsonDocument::fromJson(arrayText).array().at(0);
}

} // namespace

TEST(ReplyCoercionTest, CoerceString)
{
    struct Row {
        const char* name;
        QJsonValue value;
        std::optional<QString> expected;
    };
    // Whole numbers within 64 bits are written without a fraction, so 4.0 gives "4". 2^63 is one
    // above the largest such integer and takes the path for doubles: the shortest digits that read
    // back the same, filled up with zeros, which is why it ends in 6000.
    const Row rows[] = {
        {"text", QJsonValue("Intro"), "Intro"},
        {"text with spaces kept", QJsonValue(" 1A "), " 1A "},
        {"empty text", QJsonValue(""), std::nullopt},
        {"whole number", json("[3]"), "3"},
        {"negative whole number", json("[-2]"), "-2"},
        {"whole number written with a fraction", json("[4.0]"), "4"},
        {"fraction", json("[1.5]"), "1.5"},
        {"shortest round trip", json("[0.1]"), "0.1"},
        {"largest 64-bit integer", json("[9223372036854775807]"), "9223372036854775807"},
        {"smallest 64-bit integer", json("[-9223372036854775808]"), "-9223372036854775808"},
        {"2^63 does not fit", QJsonValue(9223372036854775808.0), "9223372036854776000"},
        {"huge", json("[1e300]"), "1e+300"},
        {"boolean", QJsonValue(true), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"array", QJsonValue(QJsonArray{"a"}), std::nullopt},
        {"object", QJsonValue(QJsonObject{{"a", 1}}), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(coerceString(row.value), row.expected);
    }
}

TEST(ReplyCoercionTest, CoerceDouble)
{
    struct Row {
        const char* name;
        QJsonValue value;
        std::optional<double> expected;
    };
    // A text must be a number from its first to its last character. "0x1.8p1" is 1.5 times 2, so
    // 3. The text with a NUL is built with its length of 4, as a reader of C strings would stop at
    // the NUL and return 12. "1e999" overflows to infinity and is refused like the written
    // infinities.
    const Row rows[] = {
        {"number", json("[12.5]"), 12.5},
        {"integer", json("[-3]"), -3.0},
        {"text", QJsonValue("12.5"), 12.5},
        {"signed text", QJsonValue("+7"), 7.0},
        {"exponent", QJsonValue("1e3"), 1000.0},
        {"hexadecimal", QJsonValue("0x1.8p1"), 3.0},
        {"leading space", QJsonValue(" 12.5"), std::nullopt},
        {"trailing space", QJsonValue("12.5 "), std::nullopt},
        {"trailing characters", QJsonValue("12.5s"), std::nullopt},
        {"decimal comma", QJsonValue("12,5"), std::nullopt},
        {"NUL inside",
         QJsonValue(QString::fromUtf8("12\0"
                                      "5",
                                      4)),
         std::nullopt},
        {"empty text", QJsonValue(""), std::nullopt},
        {"nan text", QJsonValue("nan"), std::nullopt},
        {"inf text", QJsonValue("inf"), std::nullopt},
        {"infinity text", QJsonValue("-Infinity"), std::nullopt},
        {"overflowing text", QJsonValue("1e999"), std::nullopt},
        {"NaN number", QJsonValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"infinite number", QJsonValue(std::numeric_limits<double>::infinity()), std::nullopt},
        {"boolean", QJsonValue(true), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"array", QJsonValue(QJsonArray{1}), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(coerceDouble(row.value), row.expected);
    }
}

// The program runs in the user's locale, where the decimal separator may be a comma; QLab's
// texts use a point whatever the locale.
TEST(ReplyCoercionTest, CoerceDoubleIgnoresTheProcessLocale)
{
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later call to setlocale may overwrite the text the pointer refers to.
    const std::string saved = previous ? previous : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // A conversion that followed the locale would stop at the point and read 12, and would accept
    // the comma as 12.5.
    EXPECT_EQ(coerceDouble(QJsonValue("12.5")), 12.5);
    EXPECT_EQ(coerceDouble(QJsonValue("12,5")), std::nullopt);
    // The locale belongs to the whole process, so tests that run later would inherit the comma.
    // The checks above do not end the test when they fail, so this line is still reached.
    setlocale(LC_NUMERIC, saved.c_str());
}
