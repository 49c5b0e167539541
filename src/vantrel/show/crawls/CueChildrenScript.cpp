/*
 * Asks QLab for a container's children by building an AppleScript, running it and reading the ids
 * from its result. The query chains the other functions: the id is escaped, placed into the script
 * text, run by the given runner, and the result reduced to a list of strings. A failure comes out
 * as an empty list, so a caller cannot tell it from a container without children.
 */
#include "show/crawls/CueChildrenScript.h"

#include "shared/AppleScriptRunner.h"

namespace vantrel {

QString escapedAppleScriptText(const QString& text)
{
    QString escaped = text;
    // Backslashes first, so the ones added for the quotes are not doubled again.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // The text a\b"c has become a\\b"c by now and ends as a\\b\"c.
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return escaped;
}

QString qlabCueChildrenScript(const QString& containerID)
{
    const QString id = escapedAppleScriptText(containerID);
    return QStringLiteral("tell application \"QLab\"\n"
                          "    if (count of workspaces) is 0 then return {}\n"
                          "    tell front workspace\n"
                          "        try\n"
                          "            set theCue to first cue list whose unique ID is \"") +
           id +
           QStringLiteral("\"\n"
                          "        on error\n"
                          "            try\n"
                          "                set theCue to first cue whose unique ID is \"") +
           id +
           QStringLiteral("\"\n"
                          "            on error\n"
                          "                return {}\n"
                          "            end try\n"
                          "        end try\n"
                          "        try\n"
                          "            return unique ID of cues of theCue\n"
                          "        on error\n"
                          "            return {}\n"
                          "        end try\n"
                          "    end tell\n"
                          "end tell");
}

QStringList childIDsFromScriptResult(const AppleScriptResult& result)
{
    if (result.failed)
        return {};
    QStringList ids;
    for (const auto& item : result.items) {
        if (item && !item->isEmpty())
            ids.append(*item);
    }
    // Usable list items win over the text. A list whose items are all absent or empty falls
    // through to the text, where the lines "A", blank and "B" give two ids.
    if (!ids.isEmpty())
        return ids;
    if (!result.text || result.text->isEmpty())
        return {};
    return result.text->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList queryQLabCueChildIDs(const AppleScriptRunner& runner, const QString& containerID)
{
    return childIDsFromScriptResult(runner.run(qlabCueChildrenScript(containerID)));
}

} // namespace vantrel
