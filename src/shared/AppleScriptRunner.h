#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace vantrel {

// What running an AppleScript gave: an error, or a value that is either a list of items, each
// with an optional text, or one optional text. A plain value.
struct AppleScriptResult {
    bool failed = false;
    QString errorText;    // why it failed, for diagnostics
    int errorNumber = 0;  // the script's error number, 0 when osascript gave none
    QString errorMessage; // the script's own error message, empty when osascript gave none
    bool isList = false;
    std::vector<std::optional<QString>> items; // when isList
    std::optional<QString> text;               // when not isList

    static AppleScriptResult failure(const QString& why);
};

// Runs AppleScript through the system's `osascript`, found on PATH, with the script on its
// standard input and no shell in between, asking for the result in source form (-s s) so that
// a list of texts comes back item by item. Where `osascript` does not exist (any system but
// macOS) every run fails, and callers take their failure path.
//
// A run blocks the calling thread until the script ends, at most `timeout`; a script that
// takes longer is killed and counts as failed, so a hanging target cannot freeze the caller
// for good. Output beyond 1 MiB counts as failed. Any thread; keeps no state between runs.
class AppleScriptRunner {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    explicit AppleScriptRunner(std::chrono::milliseconds timeout = defaultTimeout)
        : m_timeout(timeout)
    {
    }

    AppleScriptResult run(const QString& source) const;

private:
    std::chrono::milliseconds m_timeout;
};

// Reads what `osascript -s s` printed: "{...}" a list, "\"...\"" a text (AppleScript's
// escapes undone), anything else a value whose text is the printed text. Within a list, text
// and number items give their text, other items (nested lists, records, constants) none.
AppleScriptResult parseAppleScriptSourceValue(const QString& printed);

// Reads the number and message of a script error from what osascript wrote to standard error,
// "<where>: execution error: MESSAGE (NUMBER)"; anything else leaves both unset.
AppleScriptResult parseAppleScriptError(const QString& standardError);

} // namespace vantrel
