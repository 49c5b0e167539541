/*
 * Pins down how a cue's child ids are fetched by running an AppleScript: the id is escaped into
 * the script text, the runner hands that script to osascript, and the printed value is parsed and
 * reduced to a list of ids. The first tests feed the text and parsing steps directly, and the
 * later ones drive the whole path against a fake osascript or none. Throughout, a run that fails
 * yields an empty list rather than an error.
 */
#include "show/crawls/CueChildrenScript.h"
#include "shared/AppleScriptRunner.h"

#include "support/FakeOsascript.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// The script QLab is asked to run, written out in full.
const char* const expectedScript = R"(tell application "QLab"
    if (count of workspaces) is 0 then return {}
    tell front workspace
        try
            set theCue to first cue list whose unique ID is "a\"b\\c"
        on error
            try
                set theCue to first cue whose unique ID is "a\"b\\c"
            on error
                return {}
            end try
        end try
        try
            return unique ID of cues of theCue
        on error
            return {}
        end try
    end tell
end tell)";


} // namespace

TEST(CueChildrenScript, EscapesTheIdInsideTheStringLiterals)
{
    EXPECT_EQ(escapedAppleScriptText(R"(a"b\c)"), R"(a\"b\\c)");
    // The two characters \" become four: the backslash is doubled and the quote gains its own.
    // Escaping quotes before backslashes would double that added backslash too and break this.
    EXPECT_EQ(escapedAppleScriptText(R"(\")"), R"(\\\")");
    EXPECT_EQ(qlabCueChildrenScript(R"(a"b\c)"), QString(expectedScript));
}

TEST(CueChildrenScript, ResultsInSourceForm)
{
    struct Row {
        const char* printed;
        QStringList ids;
    };
    // A bare string is split into lines and blank ones dropped, whether its line breaks are
    // printed raw or as \n. A list cut off mid-string yields no ids.
    const Row rows[] = {
        {"{\"A\", \"B\", \"C\"}\n", {"A", "B", "C"}},
        {"{}\n", {}},
        {"{\"A\"}", {"A"}},
        {"{\"with \\\"quote\\\"\", \"back\\\\slash\"}\n", {"with \"quote\"", "back\\slash"}},
        // Items without a text are passed over.
        {"{1, {\"nested\"}, missing value}\n", {"1"}},
        {"{missing value, {name:\"x\"}}\n", {}},
        {"\"A\nB\n\nC\"\n", {"A", "B", "C"}},
        {"\"A\\nB\\n\\nC\"\n", {"A", "B", "C"}},
        {"\"\"\n", {}},
        {"\n", {}},
        {"{\"cut", {}},
        {"{name:\"x\", id:\"y\"}\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.printed);
        EXPECT_EQ(childIDsFromScriptResult(parseAppleScriptSourceValue(row.printed)), row.ids);
    }
}

TEST(CueChildrenScript, ItemsWithoutTextFallBackToTheValuesText)
{
    AppleScriptResult result;
    result.isList = true;
    result.items = {std::nullopt, std::nullopt};
    result.text = "A\nB\n\nC";
    EXPECT_EQ(childIDsFromScriptResult(result), (QStringList{"A", "B", "C"}));
    // The text is still set, so this shows that failure outranks it.
    result.failed = true;
    EXPECT_TRUE(childIDsFromScriptResult(result).isEmpty());
}

TEST(CueChildrenScript, RunsOsascriptWithTheScriptAndReadsItsResult)
{
    test::FakeOsascript osascript;
    osascript.write("output", "{\"1\", \"2a\"}\n");
    const AppleScriptRunner runner;
    EXPECT_EQ(queryQLabCueChildIDs(runner, R"(a"b\c)"), (QStringList{"1", "2a"}));
    EXPECT_EQ(osascript.read("script"), QByteArray(expectedScript));
    // "-s s" makes osascript print values in source form, which the parser expects; "-" makes it
    // read the script from standard input.
    EXPECT_EQ(osascript.read("args"), "-s s -");

    // A failing run gives nothing, whatever it printed.
    osascript.write("status", "1");
    EXPECT_TRUE(queryQLabCueChildIDs(runner, "L").isEmpty());
    EXPECT_TRUE(runner.run("return 1").failed);
}

TEST(CueChildrenScript, AHangingRunIsCutOff)
{
    test::FakeOsascript osascript;
    osascript.write("output", "{\"1\"}");
    osascript.write("delay", "5");
    const AppleScriptRunner runner(200ms);
    // The steady clock keeps the measurement immune to changes of the system time.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.run("return 1").failed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(CueChildrenScript, WithoutOsascriptTheQueryGivesNothing)
{
    QTemporaryDir empty;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    const AppleScriptResult result = AppleScriptRunner().run("return 1");
    const QStringList ids = queryQLabCueChildIDs(AppleScriptRunner(), "L");
    // PATH belongs to the whole process, so it is restored before the checks and later tests find
    // it unchanged.
    qputenv("PATH", savedPath);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(ids.isEmpty());
}
