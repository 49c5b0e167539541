#pragma once

#include "qlab-sim/Playback.h"
#include "qlab-sim/Workspace.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::qlabsim {

// One OSC argument as received: its type tag and its value.
struct OscArgument {
    char type = 0;     // the OSC type tag: 'i', 'f', 's', 'T', 'F', 'h', 'd', 'N', 'b', ...
    std::string text;  // 's', 'S' and 'c' arguments
    double number = 0; // numeric arguments; T is 1 and F is 0

    bool isNumber() const;
    bool isText() const { return type == 's' || type == 'S'; }
    bool operator==(const OscArgument& other) const = default;
};

// One reply as QLab sends it over UDP: an OSC message to "/reply" + the request address whose one
// string argument is the JSON object {"workspace_id", "address", "status", "data"}.
struct OscReply {
    std::string requestAddress;
    std::string path;
    std::string json;
};

// The part of QLab's OSC dictionary that Vantrel uses, answered from a workspace and its
// playback: workspace and cue-list queries, running cues, the playhead, cue properties and
// valuesForKeys, transport and playhead commands, select and load.
//
// What QLab does and the stand-in copies:
// - A message may carry the prefix "/workspace/{id}"; without it, it goes to the workspace. A
//   prefix naming another workspace gets no answer.
// - Queries are answered with status "ok" and the value in "data"; a query about a cue that
//   does not exist (no cue at the playhead, none active) with status "error" and no "data".
//   A query for "/cue/active/…" is answered once for each running or paused cue, in the order
//   they started.
// - Commands (go, stop, …) are not answered unless "/alwaysReply 1" asked for replies to every
//   message; then they get status "ok" (unknown addresses "error").
// - "workspace_id" is in every reply that concerns the workspace; "/workspaces" and
//   "/alwaysReply" are the application's own and carry none.
// Not thread-safe: the owner serialises calls.
class QLabOscApi {
public:
    struct Settings {
        bool alwaysReply = false;
        // Running-cue lists nest each running cue under its running cue list and groups (as QLab
        // does); flat lists each running cue once, in start order, without "cues".
        bool nestedRunningCues = true;
        // Running-cue lists in the form QLab's documentation gives: every running cue at the top
        // level, cue lists and groups included, and each cue list or group carrying all of its
        // children in "cues", running or not. Takes precedence over `nestedRunningCues`.
        bool containersListAllChildren = false;
        // Whether "/cue/…/children/valuesForKeys" is answered (else status "error").
        bool childValuesSupported = true;
        std::chrono::nanoseconds panicDuration = std::chrono::seconds(1);
    };

    QLabOscApi(const Workspace& workspace, Playback& playback);

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }

    // Handles one message at time `now` and returns the replies QLab would send, in order.
    std::vector<OscReply> handle(const std::string& address, const std::vector<OscArgument>& args,
                                 Clock::TimePoint now);
    // The same while no workspace is open: "/workspaces" lists none, "/alwaysReply" is obeyed,
    // and nothing else is answered unless every message is to be.
    std::vector<OscReply> handleWithNoWorkspace(const std::string& address,
                                                const std::vector<OscArgument>& args,
                                                Clock::TimePoint now);

    // A property of a cue as QLab's getters give it ("name", "duration", "isRunning", …); none
    // for a key the cue does not have.
    std::optional<QJsonValue> cueProperty(int cue, std::string_view key) const;

    // Upper bound for the key list of a valuesForKeys query.
    static constexpr int maxKeys = 256;

private:
    class Request;

    bool handleWorkspaceMessage(Request& request, std::string_view path);
    bool handleCueMessage(Request& request, const std::vector<int>& cues, std::string_view rest);
    std::vector<int> cuesForSelector(std::string_view selector) const;
    QJsonArray cueTree(const std::vector<int>& cues, bool idsOnly, bool shallow) const;
    QJsonObject cueEntry(int cue, bool idsOnly) const;
    QJsonArray runningCueTree(bool includePaused, bool idsOnly, bool shallow) const;
    QJsonValue valuesForKeys(int cue, const std::vector<std::string>& keys) const;

    const Workspace& m_ws;
    Playback& m_playback;
    Settings m_settings;
};

} // namespace vantrel::qlabsim
