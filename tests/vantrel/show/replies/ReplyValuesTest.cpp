// How reply values and addresses are read.
#include "show/replies/ReplyValues.h"
#include "show/replies/ReplyAddress.h"

#include "shared/JsonText.h"
#include "shared/QLabCueLists.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {

// Reduces records to their ids so that the flattened order can be compared. Callers dereference
// the optional from parseRunningCues first and so count on a list being there.
std::vector<QString> ids(const std::vector<RunningCueRecord>& records)
{
    std::vector<QString> out;
    for (const RunningCueRecord& r : records)
        out.push_back(r.id);
    return out;
}

} // namespace

TEST(ReplyValuesTest, TruthValuesAndIntegers)
{
    struct Row {
        QJsonValue value;
        std::optional<bool> boolean; // replyBoolean: the intake's reading
        std::optional<bool> parsed;  // parseBool: the router's reading
        // From a number, the part before the point: 2.7 gives 2 and -2.7 gives -2. From text, a
        // whole number and nothing else, so "+3" is read but "3.0" and " 3" are not.
        std::optional<qint64> integer;
    };
    // replyBoolean takes booleans and text, and text other than "1" or "true" in some letter case
    // is false. parseBool takes numbers too, with 0 as false, and gives nothing for "yes" or "
    // true". Swapping the two would change what an unexpected text means.
    const Row rows[] = {
        {true, true, true, {}},
        {false, false, false, {}},
        {"TRUE", true, true, {}},
        {"1", true, true, 1},
        {"0", false, false, 0},
        {"false", false, false, {}},
        {"yes", false, {}, {}},
        {" true", false, {}, {}},
        {1, {}, true, 1},
        {0, {}, false, 0},
        {2.7, {}, true, 2},
        {-2.7, {}, true, -2},
        {1e300, {}, true, {}},
        {"3", false, {}, 3},
        {"-3", false, {}, -3},
        {"+3", false, {}, 3},
        {"3.0", false, {}, {}},
        {" 3", false, {}, {}},
        {"99999999999999999999", false, {}, {}},
        {QJsonValue::Null, {}, {}, {}},
        {QJsonArray{1}, {}, {}, {}},
        {QJsonValue::Undefined, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.toVariant().toString().toStdString());
        EXPECT_EQ(replyBoolean(row.value), row.boolean);
        EXPECT_EQ(parseBool(row.value), row.parsed);
        EXPECT_EQ(replyInteger(row.value), row.integer);
    }
    // Converting NaN or a value beyond the range to qint64 would be undefined behaviour, so such
    // input has to give nothing.
    EXPECT_EQ(integerPart(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    // This is 2 to the power 63, one more than the largest qint64, and its negative is exactly the
    // smallest. The upper bound therefore excludes its limit and the lower one includes it.
    EXPECT_EQ(integerPart(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(integerPart(-9223372036854775808.0), std::numeric_limits<qint64>::min());
}

TEST(ReplyValuesTest, CueNumbersAndFractions)
{
    EXPECT_EQ(replyCueNumber("12", {}), "12");
    EXPECT_EQ(replyCueNumber(12, {}), "12");
    EXPECT_EQ(replyCueNumber(1.5, {}), "1.5");
    // Empty text and a boolean are no cue numbers, so the 7 is taken from the address in the
    // second argument. With a usable value that argument is not needed.
    EXPECT_EQ(replyCueNumber("", "/cue/7/cueTargetNumber"), "7");
    EXPECT_EQ(replyCueNumber(true, "/cue/7/cueTargetNumber"), "7");
    EXPECT_EQ(replyCueNumber(QJsonValue::Undefined, 7), std::nullopt);

    // Values above 1 are percentages: 50 gives 50 / 100 = 0.5. Exactly 1 is already the whole, not
    // one percent. 250 would give 2.5 and is held to 1, and -3 is held to 0.
    EXPECT_EQ(elapsedFraction(50), 0.5);
    EXPECT_EQ(elapsedFraction(0.25), 0.25);
    EXPECT_EQ(elapsedFraction(1), 1);
    EXPECT_EQ(elapsedFraction(250), 1);
    EXPECT_EQ(elapsedFraction(-3), 0);
}

TEST(ReplyValuesTest, AddressParts)
{
    struct Row {
        QString address;
        std::optional<QString> number;
        std::optional<QString> cueID;
    };
    // A cue number counts when cueTargetNumber follows it, so "/cue/12" and "/cue/12/name" give
    // none, and neither do slot words such as "PlayHead". A cue id needs nothing after it. Empty
    // parts count as missing.
    const Row rows[] = {
        {"/cue/12/cueTargetNumber", "12", {}},
        {"/workspace/W/cue/12/cueTargetNumber", "12", {}},
        {"/cue/PlayHead/cueTargetNumber", {}, {}},
        {"/cue/ACTIVE/cueTargetNumber", {}, {}},
        {"/cue/selected/cueTargetNumber", {}, {}},
        {"/cue//cueTargetNumber", {}, {}},
        {"/cue/12", {}, {}},
        {"/cue/12/name", {}, {}},
        {"/cue_id/C1/name", {}, "C1"},
        {"/workspace/W/cue_id/C1", {}, "C1"},
        {"/cue_id/", {}, {}},
        {"/cue_id//name", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        EXPECT_EQ(cueNumberFromAddress(row.address), row.number);
        EXPECT_EQ(cueIDFromAddress(row.address), row.cueID);
    }

    EXPECT_TRUE(isPlayheadIDAddress("/workspace/W/playheadID"));
    EXPECT_TRUE(isPlayheadIDAddress("/playbackPositionId"));
    EXPECT_FALSE(isPlayheadIDAddress("/playheadID/C1"));
    EXPECT_EQ(lastAddressComponent("/cue_id/C1/name/"), "name");
    EXPECT_EQ(lastAddressComponent("//"), "");

    for (const QString& safe :
         QStringList{"1", "12.5", "1 A", "C0000000-0000-4000-8000-000000000001"})
        EXPECT_TRUE(isSafeAddressPart(safe)) << safe.toStdString();
    // In an address a slash would add a part, as "1/stop" does, pattern characters could match
    // other cues, and a null character would end the OSC string early. Spaces are refused at the
    // ends but not inside, and over-long text is refused too.
    for (const QString& unsafe : QStringList{"", "1/stop", "*", "1?", "[1]", "{a,b}", "#1", " 1",
                                             "1 ", QString("1") + QChar(0), QString(257, 'x')})
        EXPECT_FALSE(isSafeAddressPart(unsafe)) << unsafe.toStdString();
}

TEST(ReplyValuesTest, ClassifyAddresses)
{
    const ReplyAddress active = ReplyAddress::classify("/reply/workspace/W/cue/active/isPaused");
    EXPECT_TRUE(active.isActive());
    EXPECT_TRUE(active.isPaused);
    EXPECT_FALSE(active.isRunning);
    const ReplyAddress both = ReplyAddress::classify("/active/x/playhead/y");
    EXPECT_TRUE(both.isActive()); // never both
    // The shorter name is also the tail of this one, apart from the capital, so the two flags have
    // to be kept apart.
    const ReplyAddress percent = ReplyAddress::classify("/cue/active/percentActionElapsed");
    EXPECT_TRUE(percent.percentActionElapsed);
    EXPECT_FALSE(percent.actionElapsed);
    // A numbered cue fills no slot, yet its elapsed time is recognised; the playhead's does not
    // count as numbered.
    const ReplyAddress numbered = ReplyAddress::classify("/cue/4/actionElapsed");
    EXPECT_EQ(numbered.slot, CueSlot::none);
    EXPECT_TRUE(numbered.isNumberedCueElapsed());
    EXPECT_FALSE(ReplyAddress::classify("/cue/playhead/actionElapsed").isNumberedCueElapsed());
}

TEST(ReplyValuesTest, FileNames)
{
    // File URLs are decoded, so "%20" becomes a space, while a plain path keeps its "#", which a
    // URL would take as the start of a fragment. A slash at the end gives an empty name for a path
    // but the directory's name for a URL.
    const std::pair<QString, QString> rows[] = {
        {"/Users/a/Show Music/intro.wav", "intro.wav"},
        {"file:///a/b%20c.wav", "b c.wav"},
        {"abc", "abc"},
        {"/show/Track#2.wav", "Track#2.wav"},
        {"/show/", ""},
        {"file:///a/dir/", "dir"},
        {"file:///a/b c.wav", "b c.wav"}, // not a valid URL: split at the last "/"
        {"Macintosh HD:Users:a.wav", "Macintosh HD:Users:a.wav"},
    };
    for (const auto& [text, name] : rows)
        EXPECT_EQ(fileNameFromPath(text), name) << text.toStdString();
}

TEST(ReplyValuesTest, IdLists)
{
    struct Row {
        const char* name;
        QJsonValue value;
        // No value means that the input is no list at all; an empty list means that it was read
        // and holds no ids.
        std::optional<QStringList> ids;
    };
    // An array between other words is used if it parses; otherwise the whole trimmed text is one
    // id, as with "x [A, B] y". Inside an array, empty texts, numbers and objects without an id
    // are skipped, so the mixed row leaves X alone.
    const Row rows[] = {
        {"plain text", "  C1 \n", QStringList{"C1"}},
        {"empty text", " ", QStringList{}},
        {"JSON text", R"(["A","B"])", QStringList{"A", "B"}},
        {"JSON between words", R"(ids: ["A","B"] done)", QStringList{"A", "B"}},
        {"broken JSON between words", "x [A, B] y", QStringList{"x [A, B] y"}},
        {"JSON text of a text", R"("C1")", QStringList{"C1"}},
        {"JSON text of a number", "42", std::nullopt},
        {"array of texts", QJsonArray{"A", "", "B"}, QStringList{"A", "B"}},
        {"array of mixed values",
         QJsonArray{QJsonObject{{"uniqueId", "X"}}, "", 3, QJsonObject{{"uniqueID", ""}}},
         QStringList{"X"}},
        {"objects prefer uniqueID", QJsonArray{QJsonObject{{"uniqueID", "U"}, {"uniqueId", "u"}}},
         QStringList{"U"}},
        {"a number", 3, std::nullopt},
        {"an object", QJsonObject{{"uniqueID", "A"}}, std::nullopt},
        {"nothing", QJsonValue::Undefined, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseIDList(row.value), row.ids);
    }
}

TEST(ReplyValuesTest, RunningCues)
{
    // The cue list L holds A and the group B, and B holds C. Taking parents before their children
    // gives L, A, B, C.
    const QJsonArray nested{QJsonObject{
        {"uniqueID", "L"},
        {"cues", QJsonArray{QJsonObject{{"uniqueID", "A"}, {"name", "Alpha"}, {"number", 1}},
                            QJsonObject{{"uniqueID", "B"},
                                        {"type", "Group"},
                                        {"cues", QJsonArray{QJsonObject{{"uniqueID", "C"}}}}}}}}};
    const auto records = parseRunningCues(nested);
    ASSERT_TRUE(records);
    EXPECT_EQ(ids(*records), (std::vector<QString>{"L", "A", "B", "C"}));
    EXPECT_EQ((*records)[1], (RunningCueRecord{"A", "Alpha", "1", std::nullopt, true}));
    EXPECT_EQ((*records)[2].type, "Group");
    // Only the cue list stands at the top level.
    EXPECT_FALSE((*records)[0].nested);
    EXPECT_TRUE((*records)[2].nested && (*records)[3].nested);

    // Stricter than parseIDList: the object with "uniqueId" is dropped here along with the empty
    // text and the number.
    EXPECT_EQ(ids(*parseRunningCues(QJsonArray{"X", "", 5, QJsonObject{{"uniqueId", "Y"}}})),
              std::vector<QString>{"X"});
    EXPECT_EQ(ids(*parseRunningCues(R"([{"uniqueID":"J"}])")), std::vector<QString>{"J"});
    EXPECT_FALSE(parseRunningCues(R"([{"uniqueID":"J"}])")->front().nested);
    // Plain text is one id and keeps its spaces, whereas parseIDList trims it.
    EXPECT_EQ(ids(*parseRunningCues(" K ")), std::vector<QString>{" K "});
    EXPECT_EQ(parseRunningCues("")->size(), 0u);
    EXPECT_EQ(parseRunningCues(QJsonObject{{"uniqueID", "A"}}), std::nullopt);
    EXPECT_EQ(parseRunningCues(QJsonValue::Null), std::nullopt);
}

TEST(ReplyValuesTest, JSONTexts)
{
    EXPECT_EQ(parseJSONValue(R"( "a" )"), QJsonValue("a"));
    // Put between brackets, "1,2" would parse as two values, and "1] , [2" would close the
    // brackets early. Neither is one JSON value, so both are refused.
    EXPECT_EQ(parseJSONValue("1,2"), std::nullopt);
    EXPECT_EQ(parseJSONValue("1] , [2"), std::nullopt);
    EXPECT_EQ(parseJSONValue(""), std::nullopt);
    EXPECT_EQ(parseJSONObject("[1]"), std::nullopt);
    EXPECT_EQ(parseJSONObject(R"({"a":1} x)"), std::nullopt);
    EXPECT_EQ(parseJSONObject(R"({"a":1})"), (QJsonObject{{"a", 1}}));
    // Spaces and tabs go from both ends; trimming stops at the line break, which stays.
    EXPECT_EQ(trimmedOfSpaces(" \t a\n \t"), "a\n");
}
