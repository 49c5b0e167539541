#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::qlabsim {

// QLab's continue modes, with QLab's numbers.
enum class ContinueMode { DoNotContinue = 0, AutoContinue = 1, AutoFollow = 2 };

// How a group starts its children: all at once (QLab's timeline mode), or the first one, the
// rest following through the children's own continue modes.
enum class GroupMode { StartAllChildren, StartFirstChild };

// One cue as QLab describes it. A cue list is a cue too (type "Cue List", no parent). Cues refer
// to each other by their index in Workspace::cues().
struct SimCue {
    std::string uniqueID;
    std::string number; // may be empty; unique when not
    std::string name;
    std::string type;       // spelled as QLab does: "Audio", "Group", "Cue List", "Memo", ...
    std::string fileTarget; // empty when the cue has none
    std::string colorName = "none";
    std::string notes;
    int cueTarget = -1;   // the cue a Fade, Stop, ... cue acts on; -1 when none
    double duration = 0;  // seconds of action; for containers, how long their children run
    double startTime = 0; // play range within the file (audio trim points)
    double endTime = 0;
    double preWait = 0;
    double postWait = 0;
    ContinueMode continueMode = ContinueMode::DoNotContinue;
    GroupMode groupMode = GroupMode::StartAllChildren;
    bool armed = true;
    bool flagged = false;
    bool infiniteLoop = false;
    int parent = -1;           // -1 for a cue list
    std::vector<int> children; // containers only, in QLab's order

    bool isContainer() const;
    bool isCueList() const { return parent < 0; }
};

// A QLab workspace read from JSON: its cue lists and their cue trees. Immutable once loaded;
// safe to read from any thread.
//
// The JSON form (keys as in QLab's own cue dictionaries):
//   { "uniqueID": "…", "displayName": "Show.qlab5",
//     "cueLists": [ { "uniqueID": "…", "name": "Main", "cues": [ cue, … ] }, … ] }
// and a cue
//   { "uniqueID": "…", "number": "1", "name": "…", "type": "Audio",
//     "fileTarget": "/show/a.wav", "duration": 12.5, "startTime": 0, "endTime": 12.5,
//     "colorName": "red", "continueMode": 0, "preWait": 0, "postWait": 0, "armed": true,
//     "flagged": false, "infiniteLoop": false, "notes": "", "cueTarget": "<number or uniqueID>",
//     "groupMode": "all" | "first", "cues": [ … ] }
// "children" is accepted in place of "cues". Only "type" is required for a cue; a missing
// uniqueID is generated. A leaf's duration is endTime − startTime when endTime is given, else
// "duration"; a container's is computed from its children.
class Workspace {
public:
    // The first problem found is described in *error (with the cue's position) and nothing is
    // returned.
    static std::optional<Workspace> fromJson(const QByteArray& json, QString* error);
    static std::optional<Workspace> fromFile(const QString& path, QString* error);

    // The JSON form that reads back as this workspace: every cue with its uniqueID, cue targets
    // by uniqueID, a leaf's length as its duration.
    QJsonObject toJson() const;
    // This workspace without a cue and the cues inside it; a cue that targeted one of them keeps
    // no target. Nothing, with the reason in *error, for an unknown id or the last cue list.
    std::optional<Workspace> withoutCue(std::string_view uniqueID, QString* error) const;

    const std::string& uniqueID() const { return m_uniqueID; }
    const std::string& displayName() const { return m_displayName; }
    const std::string& version() const { return m_version; }

    const std::vector<SimCue>& cues() const { return m_cues; }
    const SimCue& cue(int index) const { return m_cues.at(static_cast<std::size_t>(index)); }
    const std::vector<int>& cueLists() const { return m_cueLists; }

    std::optional<int> indexOfId(std::string_view uniqueID) const;
    std::optional<int> indexOfNumber(std::string_view number) const;
    // The cue list a cue belongs to (itself for a cue list).
    int cueListOf(int index) const;
    // The ancestor of a cue that sits directly in its cue list (itself when it does).
    int topLevelCueOf(int index) const;
    // Position of a cue among its parent's children.
    int positionInParent(int index) const;
    // Whether the cue is a descendant of (or is) the ancestor.
    bool isWithin(int index, int ancestor) const;

    static bool isContainerType(std::string_view type);

    // Limits that keep a hostile or broken file from exhausting memory or the stack.
    static constexpr int maxDepth = 32;
    static constexpr int maxCues = 100000;
    static constexpr double maxSeconds = 1.0e6;

private:
    class Loader;

    std::string m_uniqueID;
    std::string m_displayName;
    std::string m_version;
    std::vector<SimCue> m_cues;
    std::vector<int> m_cueLists;
    std::unordered_map<std::string, int> m_byId;
    std::unordered_map<std::string, int> m_byNumber;
};

} // namespace vantrel::qlabsim
