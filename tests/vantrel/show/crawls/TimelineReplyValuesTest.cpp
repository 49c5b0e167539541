/*
 * Checks how timeline reply data becomes cue values, and how those values become the fields of a
 * cue. JSON written as text is parsed, passed to the functions that pick out value dictionaries,
 * and compared by its ids or as a finished cue. Most cases sit in tables whose rows are traced, so
 * a failure tells which row broke. The tests share no state and can run in any order.
 */
#include "show/crawls/TimelineReplyValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

namespace {

// Text that does not parse gives an empty object, not an error, so a slip in a literal shows up
// later as a dictionary without keys.
QJsonValue json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// A missing list and an empty one both come back without ids, so a test that minds the difference
// has to check has_value() itself. A dictionary without the key still adds an empty string.
QStringList idsOf(const std::optional<std::vector<QJsonObject>>& list)
{
    QStringList ids;
    for (const QJsonObject& values : list.value_or(std::vector<QJsonObject>()))
        ids.append(valueIgnoringKeyCase(values, "uniqueID").toString());
    return ids;
}

} // namespace

TEST(TimelineReplyValues, KeysMatchIgnoringCaseWithTheExactKeyFirst)
{
    // Neither stored key is spelled like the one asked for: UNIQUEID must answer to uniqueID and
    // Name to name.
    const QJsonObject values = json(R"({"UNIQUEID": "upper", "Name": "n"})").toObject();
    EXPECT_EQ(valueIgnoringKeyCase(values, "uniqueID").toString(), "upper");
    EXPECT_EQ(valueIgnoringKeyCase(values, "name").toString(), "n");
    EXPECT_TRUE(valueIgnoringKeyCase(values, "number").isUndefined());

    // QJsonObject sorts its keys with capitals first, so a scan that stopped at the first match
    // ignoring case would return "upper" here.
    const QJsonObject both = json(R"({"UNIQUEID": "upper", "uniqueID": "exact"})").toObject();
    EXPECT_EQ(valueIgnoringKeyCase(both, "uniqueID").toString(), "exact");
}

// Which shapes of reply data count as cues, and which cues they give.
TEST(TimelineReplyValues, ShapesOfReplyData)
{
    struct Row {
        const char* name;
        QJsonValue data;
        std::optional<QStringList> ids; // nothing: not a list of cues
    };
    // Three outcomes are kept apart: no list (bad text, a lone number), a list with nothing in it
    // ("[]"), and a list of cues. In the nested row, g gives way to a and b in its place, while c
    // has an empty "cues" array and so stays a cue itself. For bare values, the first item of each
    // inner array is the id.
    const Row rows[] = {
        {"array of dictionaries", json(R"([{"uniqueID": "a"}, {"uniqueID": "b"}])"),
         QStringList{"a", "b"}},
        {"the same as JSON text with blanks and a newline",
         QJsonValue(QString(" \n[{\"uniqueID\": \"a\"}, {\"uniqueID\": \"b\"}]\n ")),
         QStringList{"a", "b"}},
        {"text that is no JSON", QJsonValue(QString("[{")), std::nullopt},
        {"empty array", json("[]"), QStringList{}},
        {"one dictionary", json(R"({"uniqueID": "a", "name": "x"})"), QStringList{"a"}},
        {"only number and type is no cue", json(R"({"number": "1", "type": "Audio"})"),
         std::nullopt},
        {"array of such dictionaries", json(R"([{"number": "1", "type": "Audio"}])"), std::nullopt},
        {"nested cues replace the outer ones",
         json(R"([{"uniqueID": "g", "cues": [{"uniqueID": "a"}, {"uniqueID": "b"}]},
                  {"uniqueID": "c", "cues": []}])"),
         QStringList{"a", "b", "c"}},
        {"a dictionary holding cues gives its cues",
         json(R"({"uniqueID": "list", "cues": [{"uniqueID": "a"}]})"), QStringList{"a"}},
        {"arrays of bare values", json(R"([["a", "A"], ["b", "B"]])"), QStringList{"a", "b"}},
        {"a bare value", QJsonValue(3), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto list = timelineValueDictionaries(row.data, 0);
        // Presence is compared before the ids because idsOf would turn a missing list into an
        // empty one and hide the difference.
        ASSERT_EQ(list.has_value(), row.ids.has_value());
        if (row.ids) {
            EXPECT_EQ(idsOf(list), *row.ids);
        }
    }
}

TEST(TimelineReplyValues, NestedCuesAreFollowedSixLevelsDeep)
{
    // Seven levels of "cues" around one cue: the innermost level counts as a cue of its own.
    QJsonObject inner{{"uniqueID", "leaf"}};
    // Built from the inside out, so level0 ends up outermost. Going from level0 to level6 takes
    // six steps through "cues"; the leaf would need a seventh, so level6 is returned and its own
    // "cues" stays unopened.
    for (int level = 6; level >= 0; --level)
        inner =
            QJsonObject{{"uniqueID", QString("level%1").arg(level)}, {"cues", QJsonArray{inner}}};
    EXPECT_EQ(idsOf(timelineValueDictionaries(QJsonArray{inner}, 0)), QStringList{"level6"});
}

TEST(TimelineReplyValues, OneCueOfBareValuesInKeyOrder)
{
    // With bare values the position decides the field: id, name, number, duration, type.
    const auto values =
        timelineSingleValueDictionary(json(R"(["id1", "Intro", "1", 3.5, "audio"])"));
    ASSERT_TRUE(values);
    const auto cue = timelineCue(*values);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->id, "id1");
    EXPECT_EQ(cue->name, "Intro");
    EXPECT_EQ(cue->number, "1");
    EXPECT_EQ(cue->duration, 3.5);
    EXPECT_EQ(cue->type, "audio");
    // Five values end at the type, so the colour and the file path stay unset.
    EXPECT_FALSE(cue->colorName);
    EXPECT_FALSE(cue->filePath);

    // A list reply gives its first cue; text is decoded first.
    EXPECT_EQ(valueIgnoringKeyCase(
                  *timelineSingleValueDictionary(json(R"([{"uniqueID": "x"}, {"uniqueID": "y"}])")),
                  "uniqueID"),
              "x");
    EXPECT_EQ(valueIgnoringKeyCase(
                  *timelineSingleValueDictionary(QJsonValue(QString(R"( {"uniqueID": "t"} )"))),
                  "uniqueID"),
              "t");
    EXPECT_FALSE(timelineSingleValueDictionary(QJsonValue()));
}

// How each field of a cue is read from its values.
TEST(TimelineReplyValues, CueFields)
{
    // Adds an id only where the row brings none. Without one no cue is made, and the rows below
    // dereference the result directly.
    const auto cueOf = [](QJsonObject values) {
        if (!values.contains("uniqueID"))
            values.insert("uniqueID", "id");
        return timelineCue(values);
    };
    // An id of blanks counts as no id. Others are trimmed, and a JSON number is accepted and
    // turned into text.
    EXPECT_FALSE(timelineCue(json(R"({"name": "no id"})").toObject()));
    EXPECT_FALSE(timelineCue(json(R"({"uniqueID": "  "})").toObject()));
    EXPECT_EQ(timelineCue(json(R"({"uniqueID": " 7 "})").toObject())->id, "7");
    EXPECT_EQ(timelineCue(json(R"({"uniqueID": 42})").toObject())->id, "42");

    struct NumberRow {
        QJsonValue number;
        std::optional<QString> expected;
    };
    // The words "active", "PlayHead" and "NONE" can stand where a number belongs and count as
    // none, whatever their case. Real numbers are trimmed but may hold letters, as "2A" does.
    const NumberRow numbers[] = {
        {"active", std::nullopt},
        {"PlayHead", std::nullopt},
        {"NONE", std::nullopt},
        {"   ", std::nullopt},
        {" 12 ", "12"},
        {12, "12"},
        {"2A", "2A"},
        {QJsonValue(), std::nullopt},
    };
    for (const NumberRow& row : numbers) {
        SCOPED_TRACE(row.number.toVariant().toString().toStdString());
        EXPECT_EQ(cueOf({{"number", row.number}})->number, row.expected);
    }

    // Name and type keep their outer blanks, unlike id and number, and a missing name reads as an
    // empty string.
    EXPECT_EQ(cueOf({{"name", " spaced "}})->name, " spaced ");
    EXPECT_EQ(cueOf({})->name, "");
    EXPECT_EQ(cueOf({{"type", " Audio "}})->type, " Audio ");

    struct DurationRow {
        QJsonValue duration;
        std::optional<double> expected;
    };
    const DurationRow durations[] = {
        {2.5, 2.5},
        {"4", 4.0},
        {0, 0.0},
        {-1, std::nullopt},
        {"-0.5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"x", std::nullopt},
    };
    for (const DurationRow& row : durations) {
        SCOPED_TRACE(row.duration.toVariant().toString().toStdString());
        EXPECT_EQ(cueOf({{"duration", row.duration}})->duration, row.expected);
    }

    struct TextRow {
        const char* text;
        std::optional<QString> colour;
        std::optional<QString> path;
    };
    // The same text feeds both fields to show where their rules part. The colour is trimmed and
    // put in lower case; the path is trimmed but keeps its case. "none" clears both, the "no
    // color" spellings clear only the colour, and "MISSING" clears only the path.
    const TextRow texts[] = {
        {"Red ", "red", "Red"},
        {"no color", std::nullopt, "no color"},
        {"No Color", std::nullopt, "No Color"},
        {"NoColor", std::nullopt, "NoColor"},
        {"none", std::nullopt, std::nullopt},
        {"MISSING", "missing", std::nullopt},
        {" /Show/Track 1.WAV ", "/show/track 1.wav", "/Show/Track 1.WAV"},
        {"", std::nullopt, std::nullopt},
    };
    for (const TextRow& row : texts) {
        SCOPED_TRACE(row.text);
        const auto cue = cueOf({{"colorName", row.text}, {"fileTarget", row.text}});
        EXPECT_EQ(cue->colorName, row.colour);
        EXPECT_EQ(cue->filePath, row.path);
    }
}

TEST(TimelineReplyValues, CueTypes)
{
    struct Row {
        std::optional<QString> type;
        bool container;
        bool mayHaveFile;
    };
    // Types are compared as a whole, ignoring case: "dev" may not have a file but "Devamp" may.
    // The blank in "Group " makes it miss the container names, and it then may have a file like
    // "Sound FX".
    const Row rows[] = {
        {std::nullopt, false, true}, {"Group", true, false},    {"cue list", true, false},
        {"CUE LIST", true, false},   {"Cart", true, false},     {"Playlist", true, false},
        {"Audio", false, true},      {"Mic", false, true},      {"Video", false, true},
        {"Text", false, true},       {"Fade", false, false},    {"Memo", false, false},
        {"Network", false, false},   {"dev", false, false},     {"Devamp", false, true},
        {"Titles", false, false},    {"Sound FX", false, true}, {"Group ", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.value_or("(none)").toStdString());
        EXPECT_EQ(isContainerCueType(row.type), row.container);
        // Only the type is set, so the answer about files rests on it alone.
        MicPlotCue cue;
        cue.type = row.type;
        EXPECT_EQ(timelineCueMayHaveFile(cue), row.mayHaveFile);
    }
}
