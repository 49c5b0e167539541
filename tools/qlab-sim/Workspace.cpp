/*
 * Turns a JSON workspace into a flat table of cues linked by index, and writes that table back as
 * JSON. Loading goes through one Loader: a depth-first walk checks each cue and appends it, then
 * cue targets are resolved, then container durations are computed, and the first problem ends it
 * all. Removing a cue writes the JSON without it and loads the result again, so a changed
 * workspace passes the same checks as a file. The lookups work on the finished table, by hash map
 * for ids and numbers and by parent links for ancestry.
 */
#include "Workspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace vantrel::qlabsim {
namespace {

// Compared exactly, case included. A nested cue with any other type text is accepted as a leaf,
// which may not hold cues.
constexpr std::string_view containerTypes[] = {"Group", "Cue List", "Cart", "Playlist"};
// Cue numbers QLab reads as selectors in "/cue/{number}/…".
constexpr std::string_view reservedNumbers[] = {"active", "playhead", "selected"};
// Checked against the file's size before its content is read into memory.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

// An id or number goes into OSC addresses: no "/", no OSC pattern characters, no white space
// or control characters.
bool isAddressSafe(const std::string& text)
{
    // The bytes are taken as unsigned so that UTF-8 letters pass: as negative chars they would
    // count as <= 0x20 and be refused.
    return std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || c == '/' || c == '#' || c == '*' || c == '?' || c == '[' ||
               c == ']' || c == '{' || c == '}' || c == ',';
    });
}

} // namespace

bool SimCue::isContainer() const
{
    return Workspace::isContainerType(type);
}

bool Workspace::isContainerType(std::string_view type)
{
    return std::find(std::begin(containerTypes), std::end(containerTypes), type) !=
           std::end(containerTypes);
}

// Reads the JSON tree into the flat cue table; stops at the first problem.
class Workspace::Loader {
public:
    explicit Loader(Workspace& ws)
        : m_ws(ws)
    {
    }

    // Fills the workspace in place and returns false with error() set at the first problem. The
    // workspace may then be half filled, so the caller must drop it.
    bool load(const QJsonObject& root)
    {
        if (!readText(root, "uniqueID", m_ws.m_uniqueID, "workspace") ||
            !readText(root, "displayName", m_ws.m_displayName, "workspace") ||
            !readText(root, "version", m_ws.m_version, "workspace"))
            return false;
        // A missing key and an empty text end up the same here, so both get the default.
        if (m_ws.m_uniqueID.empty())
            m_ws.m_uniqueID = "QLAB-SIM-WORKSPACE";
        if (!isAddressSafe(m_ws.m_uniqueID))
            return fail("workspace: uniqueID must not hold \"/\", white space or OSC pattern "
                        "characters");
        if (m_ws.m_displayName.empty())
            m_ws.m_displayName = "Untitled Workspace";
        if (m_ws.m_version.empty())
            m_ws.m_version = "5.4.1";

        const QJsonValue lists = root.value("cueLists");
        if (!lists.isArray() || lists.toArray().isEmpty())
            return fail("workspace: \"cueLists\" must be a non-empty array");
        int position = 0;
        for (const QJsonValue& list : lists.toArray()) {
            const QString where = QString("cue list %1").arg(++position);
            if (!list.isObject())
                return fail(where + ": not an object");
            // Parent -1 marks the cue as a cue list, and depth counts from 1, so a list's own
            // children are at depth 2.
            const auto index = addCue(list.toObject(), -1, 1, where);
            if (!index)
                return false;
            m_ws.m_cueLists.push_back(*index);
        }
        // Targets may name cues further down the file, so they can be resolved only after the
        // whole tree is in the table.
        return resolveTargets() && computeContainerDurations();
    }

    QString error() const { return m_error; }

private:
    // Checks one cue, appends it to the table, then calls itself for the children. Returns the
    // cue's index, or nothing once fail() has recorded why. `where` grows with each level, as in
    // "cue list 1, cue 3", to locate the problem in the file.
    std::optional<int> addCue(const QJsonObject& o, int parent, int depth, const QString& where)
    {
        // Tested before anything else, so the recursion never goes further than one call past
        // maxDepth.
        if (depth > maxDepth)
            return none(where + ": nested deeper than " + QString::number(maxDepth) + " levels");
        if (static_cast<int>(m_ws.m_cues.size()) >= maxCues)
            return none("workspace: more than " + QString::number(maxCues) + " cues");

        SimCue cue;
        cue.parent = parent;
        double duration = 0;
        std::optional<double> endTime;
        std::string groupMode;
        std::string cueTargetText;
        if (!readText(o, "uniqueID", cue.uniqueID, where) ||
            !readText(o, "number", cue.number, where) || !readText(o, "name", cue.name, where) ||
            !readText(o, "type", cue.type, where) ||
            !readText(o, "fileTarget", cue.fileTarget, where) ||
            !readText(o, "colorName", cue.colorName, where) ||
            !readText(o, "notes", cue.notes, where) ||
            !readText(o, "cueTarget", cueTargetText, where) ||
            !readText(o, "groupMode", groupMode, where) ||
            !readSeconds(o, "duration", duration, where) ||
            !readSeconds(o, "startTime", cue.startTime, where) ||
            !readOptionalSeconds(o, "endTime", endTime, where) ||
            !readSeconds(o, "preWait", cue.preWait, where) ||
            !readSeconds(o, "postWait", cue.postWait, where) ||
            !readBool(o, "armed", cue.armed, where) ||
            !readBool(o, "flagged", cue.flagged, where) ||
            !readBool(o, "infiniteLoop", cue.infiniteLoop, where))
            return std::nullopt;

        // Only a top-level entry may leave out its type; it then becomes a plain cue list.
        if (parent < 0) {
            if (cue.type.empty())
                cue.type = "Cue List";
            if (cue.type != "Cue List" && cue.type != "Cart")
                return none(where + ": a cue list's type is \"Cue List\" or \"Cart\"");
        } else if (cue.type.empty()) {
            return none(where + ": \"type\" is missing");
        }
        if (cue.colorName.empty())
            cue.colorName = "none";

        const QJsonValue mode = o.value("continueMode");
        if (!mode.isUndefined()) {
            // The value is compared as a double before the cast, so 1.5 is refused and not cut
            // down to 1.
            const double m = mode.toDouble(-1);
            if (!mode.isDouble() || (m != 0 && m != 1 && m != 2))
                return none(where + ": \"continueMode\" must be 0, 1 or 2");
            cue.continueMode = static_cast<ContinueMode>(static_cast<int>(m));
        }
        if (groupMode == "first")
            cue.groupMode = GroupMode::StartFirstChild;
        else if (!groupMode.empty() && groupMode != "all")
            return none(where + ": \"groupMode\" must be \"all\" or \"first\"");

        // The number is the cue's place in the table, counted from 1: the third cue read becomes
        // SIM-CUE-3. Should the file give that same id to another cue, the duplicate check refuses
        // whichever comes second.
        if (cue.uniqueID.empty())
            cue.uniqueID = "SIM-CUE-" + std::to_string(m_ws.m_cues.size() + 1);
        if (!isAddressSafe(cue.uniqueID))
            return none(where + ": uniqueID must not hold \"/\", white space or OSC pattern "
                                "characters");
        if (m_ws.m_byId.count(cue.uniqueID))
            return none(where + ": uniqueID " + QString::fromStdString(cue.uniqueID) +
                        " is used twice");
        // Any number of cues may go without a number; the checks for uniqueness and reserved words
        // apply to the others.
        if (!cue.number.empty()) {
            if (!isAddressSafe(cue.number))
                return none(where + ": number must not hold \"/\", white space or OSC pattern "
                                    "characters");
            if (std::find(std::begin(reservedNumbers), std::end(reservedNumbers), cue.number) !=
                std::end(reservedNumbers))
                return none(where + ": number " + QString::fromStdString(cue.number) +
                            " is a word QLab reserves");
            if (m_ws.m_byNumber.count(cue.number))
                return none(where + ": number " + QString::fromStdString(cue.number) +
                            " is used twice");
        }

        // When both keys are present "cues" wins and "children" is ignored.
        const QJsonValue children = o.contains("cues") ? o.value("cues") : o.value("children");
        const bool container = cue.isContainer();
        if (container) {
            // Presence alone is refused, even a duration of 0, because computeContainerDurations()
            // sets the value.
            if (o.contains("duration") || endTime)
                return none(where + ": a container's duration comes from its children");
        } else if (!children.isUndefined()) {
            return none(where + ": only a Group, Cue List, Cart or Playlist holds cues");
        }
        if (!container) {
            if (endTime) {
                if (*endTime < cue.startTime)
                    return none(where + ": endTime lies before startTime");
                // The tolerance allows for floating-point rounding. With startTime 2 and endTime
                // 12.5, a duration of 10.5 passes and 10.6 is refused.
                if (o.contains("duration") &&
                    std::abs(duration - (*endTime - cue.startTime)) > 1e-6)
                    return none(where + ": duration differs from endTime − startTime");
                duration = *endTime - cue.startTime;
            }
            // Whichever way the length was given, endTime is startTime + duration from here on.
            cue.duration = duration;
            cue.endTime = cue.startTime + duration;
        }

        // The index is fixed and the cue appended before its children are read. This puts each
        // parent ahead of its descendants in the table, which computeContainerDurations() relies
        // on. The maps take their copies of the id and number first, since the cue is moved into
        // the table afterwards.
        const int index = static_cast<int>(m_ws.m_cues.size());
        m_ws.m_byId.emplace(cue.uniqueID, index);
        if (!cue.number.empty())
            m_ws.m_byNumber.emplace(cue.number, index);
        // Only the text is kept for now; cueTarget stays -1 until resolveTargets().
        if (!cueTargetText.empty())
            m_targets.emplace_back(index, std::move(cueTargetText));
        m_ws.m_cues.push_back(std::move(cue));

        if (container && !children.isUndefined()) {
            if (!children.isArray())
                return none(where + ": \"cues\" must be an array");
            int position = 0;
            for (const QJsonValue& child : children.toArray()) {
                const QString childWhere = where + QString(", cue %1").arg(++position);
                if (!child.isObject())
                    return none(childWhere + ": not an object");
                const auto childIndex = addCue(child.toObject(), index, depth + 1, childWhere);
                if (!childIndex)
                    return std::nullopt;
                // The parent is looked up again by index for each child: the nested addCue()
                // appends to m_cues, which may move the whole table and would leave a reference
                // taken earlier dangling.
                m_ws.m_cues[static_cast<std::size_t>(index)].children.push_back(*childIndex);
            }
        }
        return index;
    }

    // Runs once the id and number maps are complete, and fails on the first text that matches
    // neither.
    bool resolveTargets()
    {
        for (const auto& [index, text] : m_targets) {
            // A uniqueID goes before a number, so if one cue's id equals another cue's number, the
            // target is the cue with that id.
            auto target = m_ws.indexOfId(text);
            if (!target)
                target = m_ws.indexOfNumber(text);
            if (!target)
                return fail(QString("cue %1: cueTarget %2 names no cue")
                                .arg(QString::fromStdString(m_ws.cue(index).uniqueID),
                                     QString::fromStdString(text)));
            m_ws.m_cues[static_cast<std::size_t>(index)].cueTarget = *target;
        }
        return true;
    }

    // Children come after their parent in the table, so a backward pass sees them first.
    bool computeContainerDurations()
    {
        for (int i = static_cast<int>(m_ws.m_cues.size()) - 1; i >= 0; --i) {
            SimCue& cue = m_ws.m_cues[static_cast<std::size_t>(i)];
            if (!cue.isContainer())
                continue;
            // Stays 0 for a container with no children or with only disarmed ones.
            double span = 0;
            if (cue.isCueList() || cue.groupMode == GroupMode::StartAllChildren) {
                // A cue list plays no span of its own; report the longest child like a group.
                for (int child : cue.children) {
                    // Each child starts at 0, so it ends at preWait + duration. Children of 1 + 5
                    // and 0 + 4 seconds give a span of 6.
                    const SimCue& c = m_ws.cue(child);
                    if (c.armed)
                        span = std::max(span, c.preWait + c.duration);
                }
            } else {
                // `start` is the moment the next child in the chain begins. Take a first child
                // with preWait 1 and duration 5, then one of 3 seconds. With AutoFollow the second
                // begins at 6 and the span is 9; with AutoContinue and postWait 2 it begins at 3
                // and the span is 6.
                double start = 0;
                for (int child : cue.children) {
                    const SimCue& c = m_ws.cue(child);
                    if (c.armed)
                        span = std::max(span, start + c.preWait + c.duration);
                    // The chain ends here, so later children add nothing to the span. A disarmed
                    // child takes no time, yet its continue mode still decides whether the chain
                    // goes on.
                    if (c.continueMode == ContinueMode::DoNotContinue)
                        break;
                    if (c.armed)
                        start +=
                            c.preWait +
                            (c.continueMode == ContinueMode::AutoFollow ? c.duration : c.postWait);
                }
            }
            cue.duration = span;
            // A container's range begins at startTime 0 for this purpose, so its end equals its
            // span.
            cue.endTime = span;
        }
        return true;
    }

    // Leaves `out` untouched when the key is absent, so the defaults set in SimCue stand. JSON
    // null is not absence: it fails as a wrong type.
    bool readText(const QJsonObject& o, const char* key, std::string& out, const QString& where)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return fail(where + ": \"" + key + "\" must be a text");
        out = v.toString().toStdString();
        return true;
    }

    // `out` stays empty when the key is absent, which lets addCue() tell a missing endTime from an
    // endTime of 0.
    bool readOptionalSeconds(const QJsonObject& o, const char* key, std::optional<double>& out,
                             const QString& where)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        const double s = v.toDouble(-1);
        // Both bounds are allowed. Refusing negative and huge values here keeps the later sums of
        // times finite.
        if (!v.isDouble() || !std::isfinite(s) || s < 0 || s > maxSeconds)
            return fail(where + ": \"" + key + "\" must be a number of seconds from 0 to " +
                        QString::number(maxSeconds));
        out = s;
        return true;
    }

    // For fields with a default: an absent key leaves `out` as it was.
    bool readSeconds(const QJsonObject& o, const char* key, double& out, const QString& where)
    {
        std::optional<double> value;
        if (!readOptionalSeconds(o, key, value, where))
            return false;
        if (value)
            out = *value;
        return true;
    }

    bool readBool(const QJsonObject& o, const char* key, bool& out, const QString& where)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return fail(where + ": \"" + key + "\" must be true or false");
        out = v.toBool();
        return true;
    }

    // Keeps the first message only, so a caller further up cannot overwrite the precise reason.
    // Returns false so that a check can report and return in one statement.
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    // The same as fail() for functions that return an optional.
    std::nullopt_t none(const QString& message)
    {
        fail(message);
        return std::nullopt;
    }

    Workspace& m_ws;
    QString m_error;
    // Index of each cue that has a cueTarget, with the text as written in the file.
    std::vector<std::pair<int, std::string>> m_targets;
};

// `error` may be null. The workspace is built in a local, so a failed load hands nothing
// half-filled to the caller.
std::optional<Workspace> Workspace::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? QString("not valid JSON at offset %1: %2")
                               .arg(parseError.offset)
                               .arg(parseError.errorString())
                         : QString("the top level must be a JSON object");
        return std::nullopt;
    }
    Workspace ws;
    Loader loader(ws);
    if (!loader.load(doc.object())) {
        if (error)
            *error = loader.error();
        return std::nullopt;
    }
    return ws;
}

// Puts the path before every message, whether it comes from opening, from the size limit or from
// fromJson(). `error` may be null.
std::optional<Workspace> Workspace::fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + ": " + file.errorString();
        return std::nullopt;
    }
    if (file.size() > maxFileBytes) {
        if (error)
            *error = path + ": larger than 16 MiB";
        return std::nullopt;
    }
    QString why;
    auto ws = fromJson(file.readAll(), &why);
    if (!ws && error)
        *error = path + ": " + why;
    return ws;
}

namespace {

// Goes through QString because the stored strings are UTF-8.
QJsonValue jsonText(const std::string& text)
{
    return QString::fromStdString(text);
}

// One cue and its children in the file form, leaving out the cue `removed` and what it holds.
QJsonObject cueJson(const Workspace& ws, int index, int removed)
{
    // `removed` is an index in the same workspace, or -1 to keep everything. Recursion depth is
    // bounded by the maxDepth that the loader enforced.
    const SimCue& cue = ws.cue(index);
    QJsonObject o;
    o.insert("uniqueID", jsonText(cue.uniqueID));
    if (!cue.number.empty())
        o.insert("number", jsonText(cue.number));
    o.insert("name", jsonText(cue.name));
    o.insert("type", jsonText(cue.type));
    if (!cue.fileTarget.empty())
        o.insert("fileTarget", jsonText(cue.fileTarget));
    o.insert("colorName", jsonText(cue.colorName));
    if (!cue.notes.empty())
        o.insert("notes", jsonText(cue.notes));
    // The target is dropped if it lies anywhere inside the removed subtree: removing a group also
    // clears a Fade that points at an audio cue in that group. Left in, the id would name no cue
    // and the result would not load.
    if (cue.cueTarget >= 0 && (removed < 0 || !ws.isWithin(cue.cueTarget, removed)))
        o.insert("cueTarget", jsonText(ws.cue(cue.cueTarget).uniqueID));
    o.insert("preWait", cue.preWait);
    o.insert("postWait", cue.postWait);
    o.insert("continueMode", static_cast<int>(cue.continueMode));
    o.insert("armed", cue.armed);
    o.insert("flagged", cue.flagged);
    o.insert("infiniteLoop", cue.infiniteLoop);
    if (cue.isContainer()) {
        o.insert("groupMode", cue.groupMode == GroupMode::StartFirstChild ? "first" : "all");
        QJsonArray children;
        // Skipping the child here drops everything below it too, as the recursion never enters it.
        for (int child : cue.children)
            if (child != removed)
                children.append(cueJson(ws, child, removed));
        o.insert("cues", children);
    } else {
        // endTime is left out because the loader derives it again from startTime and duration. A
        // container gets neither value, since the loader refuses a duration there.
        o.insert("duration", cue.duration);
        o.insert("startTime", cue.startTime);
    }
    return o;
}

QJsonObject workspaceJson(const Workspace& ws, int removed)
{
    QJsonArray lists;
    for (int list : ws.cueLists())
        if (list != removed)
            lists.append(cueJson(ws, list, removed));
    QJsonObject root;
    root.insert("uniqueID", jsonText(ws.uniqueID()));
    root.insert("displayName", jsonText(ws.displayName()));
    root.insert("version", jsonText(ws.version()));
    root.insert("cueLists", lists);
    return root;
}

} // namespace

QJsonObject Workspace::toJson() const
{
    return workspaceJson(*this, -1);
}

// Goes through JSON and back, which rebuilds indexes, maps and container durations together.
// Indexes into this workspace do not hold for the returned one, but uniqueIDs do, including
// generated ones, because cueJson() writes every id out.
std::optional<Workspace> Workspace::withoutCue(std::string_view uniqueID, QString* error) const
{
    const auto index = indexOfId(uniqueID);
    if (!index) {
        if (error)
            *error = QString("no cue has the uniqueID %1").arg(QString::fromUtf8(uniqueID));
        return std::nullopt;
    }
    // Without this check the new JSON would have an empty "cueLists", and load() would refuse it
    // with a less helpful message.
    if (cue(*index).isCueList() && m_cueLists.size() == 1) {
        if (error)
            *error = "a workspace keeps at least one cue list";
        return std::nullopt;
    }
    return fromJson(QJsonDocument(workspaceJson(*this, *index)).toJson(QJsonDocument::Compact),
                    error);
}

// The match is exact. The maps are keyed by std::string, hence the temporary copy of the view.
std::optional<int> Workspace::indexOfId(std::string_view uniqueID) const
{
    const auto it = m_byId.find(std::string(uniqueID));
    return it == m_byId.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<int> Workspace::indexOfNumber(std::string_view number) const
{
    // Cues without a number are not in the map, so an empty text names none of them.
    if (number.empty())
        return std::nullopt;
    const auto it = m_byNumber.find(std::string(number));
    return it == m_byNumber.end() ? std::nullopt : std::optional<int>(it->second);
}

// Climbs the parent links to the cue that has none. The index must be valid: cue() throws
// std::out_of_range otherwise, as it does for the other lookups by index.
int Workspace::cueListOf(int index) const
{
    while (cue(index).parent >= 0)
        index = cue(index).parent;
    return index;
}

int Workspace::topLevelCueOf(int index) const
{
    // Stops one step below the list: for an audio cue in a group in a cue list, the result is the
    // group. A cue list has no parent and is returned as is.
    while (cue(index).parent >= 0 && !cue(cue(index).parent).isCueList())
        index = cue(index).parent;
    return index;
}

// Counts from 0. A cue list has no parent, so its place among the workspace's cue lists is given.
int Workspace::positionInParent(int index) const
{
    const int parent = cue(index).parent;
    if (parent < 0) {
        const auto it = std::find(m_cueLists.begin(), m_cueLists.end(), index);
        return static_cast<int>(it - m_cueLists.begin());
    }
    const auto& siblings = cue(parent).children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), index) - siblings.begin());
}

// Starts with the cue itself, so a cue is within itself. Ends at parent -1, so an ancestor of -1
// matches nothing.
bool Workspace::isWithin(int index, int ancestor) const
{
    for (int i = index; i >= 0; i = cue(i).parent)
        if (i == ancestor)
            return true;
    return false;
}

} // namespace vantrel::qlabsim
