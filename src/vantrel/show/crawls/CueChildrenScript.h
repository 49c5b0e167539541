#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

class AppleScriptRunner;
struct AppleScriptResult;

// The last way the timeline crawl learns a container's children when QLab's OSC answers do not
// come: it asks QLab itself, by AppleScript, for the unique IDs of the container's direct
// children in QLab's front workspace (whichever workspace the OSC link follows). Pure
// functions, except the query, which runs the script and blocks until it ends.

// The text with backslashes doubled and double quotes escaped, so that it reads back unchanged
// inside an AppleScript string literal.
QString escapedAppleScriptText(const QString& text);

// The script: the id looked up first as a cue list of the front workspace, then as any cue;
// it returns the unique IDs of that object's cues, or an empty list when QLab has no workspace
// open, the id is not found or the children cannot be read.
QString qlabCueChildrenScript(const QString& containerID);

// The ids a run gave: the texts of a list's items, else the lines of a single text; empty for
// a failed run or no usable text.
QStringList childIDsFromScriptResult(const AppleScriptResult& result);

// The children's unique IDs in QLab's order; empty on any failure.
QStringList queryQLabCueChildIDs(const AppleScriptRunner& runner, const QString& containerID);

} // namespace vantrel
