// What QLab's replies show of cue lists and groups.
#include "show/playing/ContainerCues.h"

#include "shared/JsonText.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Text that does not parse becomes a null value here instead of stopping the test.
QJsonValue json(const char* text)
{
    return parseJSONValue(QByteArray(text)).value_or(QJsonValue());
}

} // namespace

TEST(ContainerCuesTest, RepliesThatShowContainers)
{
    // The leaves are ids that must not be reported as containers. That means not known to be one,
    // which is less than known to be a plain cue: the shallow running list names G1 without its
    // type or cues, so G1 stands among the leaves there.
    struct Row {
        const char* name;
        const char* address;
        // Usually parsed JSON, but a reply may also carry its JSON as a string, which has to give
        // the same result.
        QJsonValue data;
        QStringList containers;
        QStringList leaves;
    };
    // Evidence comes from the address as well as the data. G7 appears only in the address of a
    // children query and counts because it was asked for its children, while the ids listed in
    // that reply stay leaves unless their own values say otherwise. A type counts only by its
    // exact text and only as a type: "group" does not make G4 a container, nor does the name
    // "Group" make A1 one.
    const Row rows[] = {
        {"running cues nested under their list and group",
         "/reply/workspace/W/runningOrPausedCues/uniqueIDs",
         json(R"([{"uniqueID":"L1","cues":[{"uniqueID":"G1","cues":[{"uniqueID":"A1"}]}]}])"),
         {"L1", "G1"},
         {"A1"}},
        {"QLab's documented form: containers with all their children",
         "/reply/workspace/W/runningOrPausedCues",
         json(R"([{"uniqueID":"L1","type":"Cue List","cues":[{"uniqueID":"A1","type":"Audio"},
                  {"uniqueID":"G1","type":"Group","cues":[]}]},{"uniqueID":"A1","type":"Audio"}])"),
         {"L1", "G1"},
         {"A1"}},
        {"the same as JSON text", "/reply/runningCues",
         QJsonValue(R"([{"uniqueID":"L1","cues":[{"uniqueID":"A1"}]}])"),
         {"L1"},
         {"A1"}},
        {"a shallow running list says nothing of its cues", "/reply/runningCues/shallow",
         json(R"([{"uniqueID":"G1"},"A1"])"),
         {},
         {"G1", "A1"}},
        {"the ids of the cue lists", "/reply/workspace/W/cueLists/uniqueIDs/shallow",
         json(R"(["L1",{"uniqueID":"L2"}])"),
         {"L1", "L2"},
         {}},
        {"the cue lists' tree", "/reply/workspace/W/cueLists",
         json(R"([{"uniqueID":"L1","cues":[{"uniqueID":"G1","type":"Group","cues":[
                  {"uniqueID":"A1","type":"Audio"}]},{"uniqueID":"C1","type":"Cart"}]}])"),
         {"L1", "G1", "C1"},
         {"A1"}},
        {"a cue asked for its children", "/reply/workspace/W/cue_id/G7/children/uniqueIDs/shallow",
         json(R"(["A1","A2"])"),
         {"G7"},
         {"A1", "A2"}},
        {"children with their values", "/reply/workspace/W/cue_id/L1/children/valuesForKeys",
         json(R"([{"uniqueID":"G2","type":"Group"},{"uniqueID":"A1","type":"Audio"}])"),
         {"L1", "G2"},
         {"A1"}},
        {"a type reply", "/reply/workspace/W/cue_id/G3/type", QJsonValue("Group"), {"G3"}, {}},
        {"another case is another type", "/reply/workspace/W/cue_id/G4/type", QJsonValue("group"),
         {},
         {"G4"}},
        {"a leaf's type", "/reply/workspace/W/cue_id/A1/type", QJsonValue("Audio"), {}, {"A1"}},
        {"a cue's values", "/reply/workspace/W/cue_id/P1/valuesForKeys",
         json(R"({"type":"Playlist","name":"Walk-in"})"),
         {"P1"},
         {}},
        {"a name is not a type", "/reply/workspace/W/cue_id/A1/name", QJsonValue("Group"), {},
         {"A1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty set, because ids recur in different roles: G1 is a
        // container in the first row and must be unknown in the shallow one.
        ContainerCues known;
        known.noteReply(row.address, row.data);
        for (const QString& id : row.containers)
            EXPECT_TRUE(known.contains(id)) << id.toStdString();
        for (const QString& id : row.leaves)
            EXPECT_FALSE(known.contains(id)) << id.toStdString();
    }
}

TEST(ContainerCuesTest, FiltersByIdInAnyCaseAndForgets)
{
    ContainerCues known;
    known.noteReply("/reply/cueLists/uniqueIDs", json(R"(["abc-L1"])"));
    // The id was noted as abc-L1, yet both other spellings are filtered out. The ids that remain
    // keep their order.
    EXPECT_EQ(known.withoutContainers({"A1", "ABC-L1", "abc-l1", "B2"}),
              (QStringList{"A1", "B2"}));
    // After clearing, even the exact spelling that was noted is unknown again.
    known.clear();
    EXPECT_FALSE(known.contains("abc-L1"));
}

// A reply naming more containers than any show has adds no more than the set holds.
TEST(ContainerCuesTest, HoldsAtMostItsCapacity)
{
    // Builds the array text by hand, "L0", "L1" and so on, with a comma before every id but the
    // first. All ids differ, so the reply names exactly ten more containers than the set can hold.
    QByteArray ids = "[";
    for (qsizetype i = 0; i < ContainerCues::capacity + 10; ++i)
        ids += (i ? ",\"L" : "\"L") + QByteArray::number(i) + '"';
    ids += ']';
    ContainerCues known;
    known.noteReply("/reply/cueLists/uniqueIDs", parseJSONValue(ids).value_or(QJsonValue()));
    QStringList asked;
    for (qsizetype i = 0; i < ContainerCues::capacity + 10; ++i)
        asked << "L" + QString::number(i);
    // Ids that found no room are treated like plain cues and come back from the filter. Exactly
    // ten means that the set filled up to its capacity and neither stopped short nor grew past it;
    // which ten they are is left open.
    EXPECT_EQ(known.withoutContainers(asked).size(), 10);
}
