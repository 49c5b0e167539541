/*
 * Checks, through one table, that cleanWorkspaceName trims the white space around a name and then
 * cuts a last extension that begins with "qlab" in either case, and leaves other names as they
 * are.
 */
#include "show/link/WorkspaceName.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(WorkspaceNameTest, CleanWorkspaceName)
{
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    // The expected values fix the order of the steps: "Show.qlab5\n" loses its extension only if
    // the newline goes first, and "Show .qlab5" keeps its space because nothing is trimmed after
    // the cut.
    const Row rows[] = {
        {"plain extension", "Show.qlab", "Show"},
        {"numbered extension", "Show.qlab4", "Show"},
        {"mixed case", "Show.QLab5", "Show"},
        {"upper case", "Show.QLAB", "Show"},
        {"longer extension", "Show.qlabbackup", "Show"},
        {"spaces around", "  My Show.qlab5  ", "My Show"},
        {"newline after", "Show.qlab5\n", "Show"},
        {"other white space", "\t\u00a0Show.qlab5\u2003", "Show"},
        {"several dots", "Act 1.v2.qlab5", "Act 1.v2"},
        {"backup suffix after the extension", " Show.qlab5.bak ", "Show.qlab5.bak"},
        {"other extension", "Notes.txt", "Notes.txt"},
        {"trailing dot", "Show.", "Show."},
        {"space before qlab", "Show. qlab5", "Show. qlab5"},
        {"space before the dot stays", "Show .qlab5", "Show "},
        {"only an extension", ".qlab5", ""},
        {"no dot", "  Show  ", "Show"},
        {"empty", "", ""},
        {"white space only", " \n\t ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cleanWorkspaceName(row.input), row.expected);
    }
}
