/*
 * Checks how requests are tied to a QLab workspace: putting its id into an address, deciding which
 * ids may go there, and finding its display name in the list QLab replies with. The functions are
 * called directly on values, with no link or event loop, and the last two run through tables of
 * cases. An id is held to strict rules before use, while the lookup in the list forgives case and
 * surrounding spaces.
 */
#include "show/link/WorkspaceAddressing.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(WorkspaceAddressingTest, RequestsCarryTheWorkspacePrefixOnceKnown)
{
    // No id at all leaves the address as it is, unlike the empty id below.
    EXPECT_EQ(workspaceAddress(std::nullopt, "/go"), "/go");
    EXPECT_EQ(workspaceAddress(QString("W1"), "/go"), "/workspace/W1/go");
    EXPECT_EQ(workspaceAddress(QString("W1"), "/cue/active/uniqueID"),
              "/workspace/W1/cue/active/uniqueID");
    // Used as stored: an empty id still gives the prefix.
    EXPECT_EQ(workspaceAddress(QString(""), "/go"), "/workspace//go");
}

// A workspace id becomes part of every address; one that could change where a request goes is
// never stored.
TEST(WorkspaceAddressingTest, UsableWorkspaceIds)
{
    struct Row {
        QString id;
        bool usable;
    };
    // The refused characters mean something in an OSC address: a slash starts a new part, and the
    // others are reserved or form patterns. The zero byte needs the explicit length 3, or the text
    // would end at "a". 256 characters are the most an id may have.
    const Row rows[] = {
        {"5F8A21C0-3D2B-4F0E-9A7C-1B2C3D4E5F60", true},
        {"W1", true},
        {"", true},
        {"a/b", false},
        {"../cue/1/stop", false},
        {"a b", false},
        {"a*", false},
        {"a?", false},
        {"a[1]", false},
        {"{a,b}", false},
        {"a#", false},
        {QString::fromUtf8("a\0b", 3), false},
        {"a\nb", false},
        {QString(256, 'x'), true},
        {QString(257, 'x'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(isUsableWorkspaceId(row.id), row.usable);
    }
}

TEST(WorkspaceAddressingTest, DisplayNameFromTheWorkspaceList)
{
    struct Row {
        const char* name;
        const char* data; // JSON text of the reply's "data"
        std::optional<QString> cachedId;
        // Without a value no name was found; an empty name is never the expected result.
        std::optional<QString> expected;
    };
    // Spaces go before the extension does: "  My Show.qlab5 " gives "My Show", while " .qlab5 "
    // leaves nothing and counts as no name. A blank cached id finds nothing, even beside an entry
    // whose own id is empty.
    const Row rows[] = {
        {"matching entry", R"([{"uniqueID":"W2","displayName":"Other"},
                               {"uniqueID":"W1","displayName":"Main Show"}])",
         "W1", "Main Show"},
        {"id differs only in case", R"([{"uniqueID":"ab-CD","displayName":"Show"}])", "AB-cd",
         "Show"},
        {"cached id with spaces", R"([{"uniqueID":"W1","displayName":"Show"}])", " W1\n", "Show"},
        {"uniqueId spelling", R"([{"uniqueId":"W1","displayName":"Show"}])", "W1", "Show"},
        {"uniqueID not a text", R"([{"uniqueID":7,"uniqueId":"W1","displayName":"Show"}])", "W1",
         "Show"},
        {"first match wins", R"([{"uniqueID":"W1","displayName":"First"},
                                 {"uniqueID":"W1","displayName":"Second"}])",
         "W1", "First"},
        {"QLab extension and spaces", R"([{"uniqueID":"W1","displayName":"  My Show.qlab5 "}])",
         "W1", "My Show"},
        {"other extension kept", R"([{"uniqueID":"W1","displayName":"Notes.txt"}])", "W1",
         "Notes.txt"},
        {"entries that are not objects are passed over",
         R"([3,"x",null,{"uniqueID":"W1","displayName":"Show"}])", "W1", "Show"},
        {"no match", R"([{"uniqueID":"W2","displayName":"Other"}])", "W1", std::nullopt},
        {"empty name", R"([{"uniqueID":"W1","displayName":" .qlab5 "}])", "W1", std::nullopt},
        {"name missing", R"([{"uniqueID":"W1"}])", "W1", std::nullopt},
        {"no id cached", R"([{"uniqueID":"W1","displayName":"Show"}])", std::nullopt, std::nullopt},
        {"blank id cached", R"([{"uniqueID":"","displayName":"Show"}])", "  ", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Text that does not parse becomes an empty array, so a row's JSON must be valid for its
        // result to mean anything.
        const QJsonValue data = QJsonDocument::fromJson(row.data).array();
        EXPECT_EQ(displayNameInWorkspaceList(data, row.cachedId), row.expected);
    }
    // Data that is not an array gives no name, even a string equal to the id; Undefined is what Qt
    // returns for a key an object lacks.
    EXPECT_EQ(displayNameInWorkspaceList(QJsonValue("W1"), QString("W1")), std::nullopt);
    EXPECT_EQ(displayNameInWorkspaceList(QJsonValue(QJsonValue::Undefined), QString("W1")),
              std::nullopt);
}
