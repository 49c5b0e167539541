/*
 * Answers OSC messages to a simulated QLab workspace with JSON replies. handle() advances the
 * playback to the message's time, strips a workspace prefix, and passes the remaining path to
 * handleWorkspaceMessage(), which tries the address families in turn and gives paths below a cue
 * to handleCueMessage(). Replies gather in a Request that lives for one call: queries answer
 * through ok() and error(), while commands use done() and refused(), which stay silent unless
 * alwaysReply is set. Cue facts come from the workspace and running state from the playback. The
 * settings outlast a call, so one message can change how later ones are answered.
 */
#include "QLabOscApi.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantrel::qlabsim {
namespace {

// The closing slash keeps "/workspaces", an address of the application itself, from matching as a
// prefix.
constexpr std::string_view workspacePrefix = "/workspace/";

// substr() clamps its length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The text after `prefix` when it is a single non-empty address part ("/select/12" → "12").
std::optional<std::string_view> tailAfter(std::string_view path, std::string_view prefix)
{
    // This test must come first: substr() throws when its start lies beyond the end of the path.
    if (!startsWith(path, prefix))
        return std::nullopt;
    const std::string_view tail = path.substr(prefix.size());
    // "/select/" and "/select/1/2" both give nothing here, so a longer address is not mistaken for
    // a cue number.
    if (tail.empty() || tail.find('/') != std::string_view::npos)
        return std::nullopt;
    return tail;
}

QJsonValue text(const std::string& s)
{
    return QJsonValue(QString::fromStdString(s));
}

// Reads the one text argument as a JSON array of key names. A single element that is not a string
// rejects the whole list, while "[]" is a valid empty list, which is different from no list.
std::optional<std::vector<std::string>> keyList(const std::vector<OscArgument>& args)
{
    if (args.size() != 1 || !args[0].isText())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(args[0].text));
    // fromJson() gives a null document for malformed text, so isArray() covers parse errors too. A
    // list of exactly maxKeys is still accepted.
    if (!doc.isArray() || doc.array().size() > QLabOscApi::maxKeys)
        return std::nullopt;
    std::vector<std::string> keys;
    for (const QJsonValue& key : doc.array()) {
        if (!key.isString())
            return std::nullopt;
        keys.push_back(key.toString().toStdString());
    }
    return keys;
}

// A time for loadAt: seconds as one number or text, hours-minutes-seconds as three numbers (the
// form Vantrel sends), or a text "h:mm:ss" / "m:ss".
std::optional<double> timeArgument(const std::vector<OscArgument>& args)
{
    double seconds = 0;
    if (args.size() == 1 && args[0].isNumber()) {
        seconds = args[0].number;
    } else if (args.size() == 3 && std::all_of(args.begin(), args.end(),
                                               [](const OscArgument& a) { return a.isNumber(); })) {
        // For example 0, 1, 30 gives 0 * 3600 + 1 * 60 + 30 = 90 seconds.
        seconds = args[0].number * 3600 + args[1].number * 60 + args[2].number;
    } else if (args.size() == 1 && args[0].isText()) {
        // A text without a colon is one part and so plain seconds. Empty text gives one empty
        // part, which fails the conversion below.
        const QStringList parts = QString::fromStdString(args[0].text).split(':');
        if (parts.size() > 3)
            return std::nullopt;
        for (const QString& part : parts) {
            bool ok = false;
            const double value = part.toDouble(&ok);
            if (!ok)
                return std::nullopt;
            // Each further part moves the sum up one unit: "1:02:03" goes 1, then 62, then 3723
            // seconds.
            seconds = seconds * 60 + value;
        }
    } else {
        return std::nullopt;
    }
    // One test for all three forms; number arguments and texts such as "inf" or "nan" can carry
    // values that are not finite.
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

// T and F count as numbers, so an OSC boolean works wherever a numeric flag is read, as in
// "/alwaysReply".
bool OscArgument::isNumber() const
{
    switch (type) {
    case 'i':
    case 'h':
    case 'f':
    case 'd':
    case 'T':
    case 'F':
        return true;
    default:
        return false;
    }
}

// Collects the replies to one message.
class QLabOscApi::Request {
public:
    // The address, the arguments and the workspace id are held by reference, so the caller's
    // objects must outlive the Request. The alwaysReply flag is a copy of the setting at the start
    // of the message.
    Request(const std::string& address, const std::vector<OscArgument>& args, Clock::TimePoint now,
            const std::string& workspaceId, bool alwaysReply)
        : address(address)
        , args(args)
        , now(now)
        , m_workspaceId(workspaceId)
        , m_alwaysReply(alwaysReply)
    {
    }

    // Affects replies added after the call, so it has to be set before the workspace's own
    // addresses are handled.
    void setWorkspaceReply(bool carriesId) { m_carriesId = carriesId; }
    // Updates the copy taken at construction; without it "/alwaysReply" would be answered under
    // the previous setting.
    void setAlwaysReply(bool alwaysReply) { m_alwaysReply = alwaysReply; }

    // May be called repeatedly: every call adds one reply, which is how a query on several cues
    // gets one answer per cue.
    void ok(const QJsonValue& data) { add("ok", &data); }
    // For queries that fail; unlike refused(), it replies whatever alwaysReply says.
    void error() { add("error", nullptr); }
    // A command was carried out: answered only when every message is to be answered.
    void done()
    {
        if (m_alwaysReply)
            add("ok", nullptr);
    }
    // A command or an address that means nothing here.
    void refused()
    {
        if (m_alwaysReply)
            add("error", nullptr);
    }

    const std::string& address;
    const std::vector<OscArgument>& args;
    const Clock::TimePoint now;
    std::vector<OscReply> replies;

private:
    // A null `data` leaves the "data" key out entirely, which a client can tell from a key holding
    // an empty value.
    void add(const char* status, const QJsonValue* data)
    {
        QJsonObject reply;
        if (m_carriesId)
            reply.insert("workspace_id", text(m_workspaceId));
        // The address is echoed as received, workspace prefix included, both here and in the reply
        // path: "/cue/1/name" is answered at "/reply/cue/1/name".
        reply.insert("address", text(address));
        reply.insert("status", QString::fromLatin1(status));
        if (data)
            reply.insert("data", *data);
        replies.push_back({address, "/reply" + address,
                           QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()});
    }

    const std::string& m_workspaceId;
    bool m_alwaysReply;
    bool m_carriesId = false;
};

QLabOscApi::QLabOscApi(const Workspace& workspace, Playback& playback)
    : m_ws(workspace)
    , m_playback(playback)
{
}

std::vector<OscReply> QLabOscApi::handle(const std::string& address,
                                         const std::vector<OscArgument>& args, Clock::TimePoint now)
{
    Request request(address, args, now, m_ws.uniqueID(), m_settings.alwaysReply);
    // Runs before the address is examined, so queries and commands alike work on the state at
    // `now`. Even a message for another workspace advances the playback.
    m_playback.advanceTo(now);
    std::string_view path = address;

    if (startsWith(path, workspacePrefix)) {
        // "/workspace/ABC/go" leaves "ABC/go", which splits into the id "ABC" and the path "/go".
        const std::string_view rest = path.substr(workspacePrefix.size());
        const auto slash = rest.find('/');
        if (rest.substr(0, slash) != m_ws.uniqueID())
            return {}; // no such workspace: nobody answers
        // A prefix with nothing after the id gives an empty path. That matches no address below
        // and ends in refused().
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (path == "/workspaces") {
        QJsonObject entry;
        entry.insert("uniqueID", text(m_ws.uniqueID()));
        entry.insert("displayName", text(m_ws.displayName()));
        entry.insert("hasPasscode", false);
        entry.insert("version", text(m_ws.version()));
        request.ok(QJsonArray{entry});
        return request.replies;
    } else if (path == "/alwaysReply") {
        // Without exactly one numeric argument the setting stays as it is, and the message still
        // goes through done().
        if (args.size() == 1 && args[0].isNumber()) {
            m_settings.alwaysReply = args[0].number != 0;
            // The new value already governs this message: "/alwaysReply 1" is itself answered,
            // "/alwaysReply 0" is not.
            request.setAlwaysReply(m_settings.alwaysReply);
        }
        request.done();
        return request.replies;
    }

    // The application's own addresses have returned by now, so every reply from here on carries
    // the workspace id.
    request.setWorkspaceReply(true);
    if (!handleWorkspaceMessage(request, path))
        request.refused();
    return request.replies;
}

// Touches neither the workspace nor the playback, but shares m_settings with handle(), so an
// alwaysReply set here still holds once a workspace is open.
std::vector<OscReply> QLabOscApi::handleWithNoWorkspace(const std::string& address,
                                                        const std::vector<OscArgument>& args,
                                                        Clock::TimePoint now)
{
    // A named local because Request keeps a reference to it; a temporary would be gone after the
    // constructor. It reaches no reply, since setWorkspaceReply() is not called here.
    const std::string noWorkspace;
    Request request(address, args, now, noWorkspace, m_settings.alwaysReply);
    if (address == "/workspaces") {
        request.ok(QJsonArray());
    } else if (address == "/alwaysReply") {
        if (args.size() == 1 && args[0].isNumber()) {
            m_settings.alwaysReply = args[0].number != 0;
            request.setAlwaysReply(m_settings.alwaysReply);
        }
        request.done();
    } else {
        request.refused();
    }
    return request.replies;
}

// True means the address was recognised and dealt with, even if the request was refused on the
// way. False leaves the refusal to the caller, so a branch must not both add a reply and return
// false.
bool QLabOscApi::handleWorkspaceMessage(Request& request, std::string_view path)
{
    const auto now = request.now;
    const auto& args = request.args;

    // The two flags build the endings "", "/shallow", "/uniqueIDs" and "/uniqueIDs/shallow"; the
    // reverse order "/shallow/uniqueIDs" is not matched.
    for (const bool idsOnly : {false, true}) {
        for (const bool shallow : {false, true}) {
            const std::string suffix =
                std::string(idsOnly ? "/uniqueIDs" : "") + (shallow ? "/shallow" : "");
            if (path == "/cueLists" + suffix) {
                request.ok(cueTree(m_ws.cueLists(), idsOnly, shallow));
                return true;
            }
            if (path == "/runningCues" + suffix || path == "/runningOrPausedCues" + suffix) {
                request.ok(runningCueTree(startsWith(path, "/runningOrPaused"), idsOnly, shallow));
                return true;
            }
        }
    }

    // Has to stand before the "/playhead/" lookup further down, which would otherwise take "next"
    // and "previous" for cue numbers.
    if (path == "/go" || path == "/stop" || path == "/pause" || path == "/resume" ||
        path == "/panic" || path == "/playhead/next" || path == "/playhead/previous") {
        if (path == "/go")
            m_playback.go(now);
        else if (path == "/stop")
            m_playback.stopAll(now);
        else if (path == "/pause")
            m_playback.pauseAll(now);
        else if (path == "/resume")
            m_playback.resumeAll(now);
        else if (path == "/panic")
            m_playback.panicAll(now, m_settings.panicDuration);
        else if (path == "/playhead/next")
            m_playback.playheadNext(now);
        else
            m_playback.playheadPrevious(now);
        request.done();
        return true;
    }

    // The playhead, by cue id ("/playheadID", QLab 4's "/playbackPositionID") or by number.
    for (const std::string_view name :
         {"/playheadID", "/playbackPositionID", "/playheadId", "/playbackPositionId"}) {
        // Stays unset when the argument is not a single text, and the lookup below then refuses
        // the message just as for an unknown id.
        std::optional<std::string> id;
        if (path == name) {
            if (args.empty()) {
                const auto cue = m_playback.playhead();
                // An empty playhead is still a successful answer, with the text "none", whereas a
                // property query on "/cue/playhead/…" then gets an error.
                request.ok(cue ? text(m_ws.cue(*cue).uniqueID) : QJsonValue("none"));
                return true;
            }
            if (args.size() == 1 && args[0].isText())
                id = args[0].text;
        } else if (const auto tail = tailAfter(path, std::string(name) + "/")) {
            id = std::string(*tail);
        } else {
            continue;
        }
        const auto cue = id ? m_ws.indexOfId(*id) : std::nullopt;
        if (!cue) {
            request.refused();
            return true;
        }
        m_playback.setPlayhead(*cue, now);
        request.done();
        return true;
    }
    // Here the tail is a cue number, while the ID spellings above take a unique id.
    for (const std::string_view prefix : {"/playhead/", "/playbackPosition/"}) {
        if (const auto number = tailAfter(path, prefix)) {
            const auto cue = m_ws.indexOfNumber(*number);
            if (!cue) {
                request.refused();
                return true;
            }
            m_playback.setPlayhead(*cue, now);
            request.done();
            return true;
        }
    }

    if (path == "/currentCueListID") {
        request.ok(text(m_ws.cue(m_playback.currentCueList()).uniqueID));
        return true;
    }

    // The prefixes differ right after "/select", so at most one of the two results is set.
    const auto selectNumber = tailAfter(path, "/select/");
    const auto selectId = tailAfter(path, "/select_id/");
    if (selectNumber || selectId) {
        const auto cue =
            selectNumber ? m_ws.indexOfNumber(*selectNumber) : m_ws.indexOfId(*selectId);
        if (!cue) {
            request.refused();
            return true;
        }
        m_playback.select(*cue, now);
        request.done();
        return true;
    }

    for (const std::string_view prefix : {"/cue/", "/cue_id/"}) {
        if (!startsWith(path, prefix))
            continue;
        const std::string_view rest = path.substr(prefix.size());
        const auto slash = rest.find('/');
        // "/cue/1", "/cue//name" and "/cue/1/" lack a selector or a property and count as unknown
        // addresses.
        if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size())
            return false;
        const std::string_view selector = rest.substr(0, slash);
        std::vector<int> cues;
        if (prefix == "/cue/") {
            // Words such as "active" work only under "/cue/"; "/cue_id/" looks its selector up as
            // an id. An unmatched selector leaves the list empty, and handleCueMessage() picks the
            // fitting answer.
            cues = cuesForSelector(selector);
        } else if (const auto cue = m_ws.indexOfId(selector)) {
            cues.push_back(*cue);
        }
        // For "/cue/1/children/uniqueIDs" the selector is "1" and "children/uniqueIDs" is passed
        // on, without a leading slash.
        return handleCueMessage(request, cues, rest.substr(slash + 1));
    }
    return false;
}

// The three words win over cue numbers, so a cue numbered "active" can be reached only by its id.
// An empty result means that nothing matched.
std::vector<int> QLabOscApi::cuesForSelector(std::string_view selector) const
{
    if (selector == "active") {
        std::vector<int> cues;
        for (int cue : m_playback.activeCues())
            if (!m_ws.cue(cue).isCueList())
                cues.push_back(cue);
        return cues;
    }
    std::optional<int> cue;
    if (selector == "playhead")
        cue = m_playback.playhead();
    else if (selector == "selected")
        cue = m_playback.selected();
    else
        cue = m_ws.indexOfNumber(selector);
    return cue ? std::vector<int>{*cue} : std::vector<int>{};
}

// Tries commands, valuesForKeys, the children forms and finally single properties. Every path
// returns true, so an unknown property gets an error reply even when alwaysReply is off, unlike an
// unknown address.
bool QLabOscApi::handleCueMessage(Request& request, const std::vector<int>& cues,
                                  std::string_view rest)
{
    const auto now = request.now;
    const auto& args = request.args;

    static constexpr std::string_view commands[] = {"start", "stop", "pause",  "resume",
                                                    "panic", "load", "loadAt", "loadActionAt"};
    if (std::find(std::begin(commands), std::end(commands), rest) != std::end(commands)) {
        std::optional<double> time;
        // The time is parsed before any cue is touched, so a bad argument changes nothing. It also
        // guarantees that `time` holds a value where the loop dereferences it.
        if (rest == "loadAt" || rest == "loadActionAt") {
            time = timeArgument(args);
            if (!time) {
                request.refused();
                return true;
            }
        }
        if (cues.empty()) {
            request.refused();
            return true;
        }
        // `cues` is a list made beforehand, so "/cue/active/stop" can change which cues are active
        // without disturbing this loop.
        for (int cue : cues) {
            if (rest == "start")
                m_playback.start(cue, now);
            else if (rest == "stop")
                m_playback.stop(cue, now);
            else if (rest == "pause")
                m_playback.pause(cue, now);
            else if (rest == "resume")
                m_playback.resume(cue, now);
            else if (rest == "panic")
                m_playback.panic(cue, now, m_settings.panicDuration);
            else if (rest == "load")
                m_playback.loadAt(cue, 0, now);
            else if (rest == "loadAt")
                m_playback.loadAt(cue, *time, now);
            else
                m_playback.loadActionAt(cue, *time, now);
        }
        // One answer for the whole command, however many cues it reached; queries answer per cue.
        request.done();
        return true;
    }

    const bool childValues = rest == "children/valuesForKeys";
    if (childValues || rest == "valuesForKeys") {
        const auto keys = keyList(args);
        // A bad key list, no matching cue or a switched-off child query each give a single error,
        // since this is a query and not a command.
        if (!keys || cues.empty() || (childValues && !m_settings.childValuesSupported)) {
            request.error();
            return true;
        }
        for (int cue : cues) {
            if (!childValues) {
                request.ok(valuesForKeys(cue, *keys));
            } else if (m_ws.cue(cue).isContainer()) {
                // One reply per container, holding an object for each direct child; deeper
                // descendants are not included.
                QJsonArray children;
                for (int child : m_ws.cue(cue).children)
                    children.append(valuesForKeys(child, *keys));
                request.ok(children);
            } else {
                request.error();
            }
        }
        return true;
    }

    for (const bool idsOnly : {false, true}) {
        for (const bool shallow : {false, true}) {
            const std::string form = std::string("children") + (idsOnly ? "/uniqueIDs" : "") +
                                     (shallow ? "/shallow" : "");
            if (rest != form)
                continue;
            // No return is needed: the loop below then has nothing to do, and this error is the
            // whole answer. The property query at the end works the same way.
            if (cues.empty())
                request.error();
            // A container without children answers with an empty array; a cue that cannot have
            // children answers with an error.
            for (int cue : cues) {
                if (m_ws.cue(cue).isContainer())
                    request.ok(cueTree(m_ws.cue(cue).children, idsOnly, shallow));
                else
                    request.error();
            }
            return true;
        }
    }

    // Tested only now because loadAt and valuesForKeys take arguments; what remains are plain
    // getters, which take none.
    if (!args.empty()) {
        request.refused(); // setting properties is not part of the stand-in
        return true;
    }
    if (cues.empty())
        request.error();
    for (int cue : cues) {
        if (const auto value = cueProperty(cue, rest))
            request.ok(*value);
        else
            request.error();
    }
    return true;
}

// Serves both single getters and valuesForKeys(), so a key added here becomes available to both.
// The index must be valid, as it is used without a check.
std::optional<QJsonValue> QLabOscApi::cueProperty(int index, std::string_view key) const
{
    const SimCue& cue = m_ws.cue(index);
    const bool container = cue.isContainer();
    // These types report "fileTarget" even when it is empty; other types have the key only when a
    // file is set.
    const bool mediaType = cue.type == "Audio" || cue.type == "Video" || cue.type == "Mic";
    if (key == "uniqueID")
        return text(cue.uniqueID);
    if (key == "number")
        return text(cue.number);
    if (key == "name" || key == "listName" || key == "displayName")
        return text(cue.name);
    if (key == "type")
        return text(cue.type);
    if (key == "colorName")
        return text(cue.colorName);
    if (key == "notes")
        return text(cue.notes);
    if (key == "flagged")
        return cue.flagged;
    if (key == "armed")
        return cue.armed;
    // Sent as the number behind the enum, so the enumerators' values are part of what clients see.
    if (key == "continueMode")
        return static_cast<int>(cue.continueMode);
    if (key == "preWait")
        return cue.preWait;
    if (key == "postWait")
        return cue.postWait;
    if (key == "duration" || key == "currentDuration")
        return cue.duration;
    if (key == "infiniteLoop")
        return cue.infiniteLoop;
    // A negative index stands for no cue. The key is then answered with empty text instead of
    // being treated as unknown, and the same goes for the cue target.
    if (key == "parent")
        return text(cue.parent < 0 ? std::string() : m_ws.cue(cue.parent).uniqueID);
    if (key == "cueTargetNumber")
        return text(cue.cueTarget < 0 ? std::string() : m_ws.cue(cue.cueTarget).number);
    if (key == "cueTargetID")
        return text(cue.cueTarget < 0 ? std::string() : m_ws.cue(cue.cueTarget).uniqueID);
    if (key == "hasFileTargets")
        return !cue.fileTarget.empty();
    if (key == "isBroken")
        return false;
    // The playback queries take no time argument; handle() has already advanced the playback for
    // this message.
    if (key == "isRunning")
        return m_playback.isRunning(index);
    if (key == "isPaused")
        return m_playback.isPaused(index);
    if (key == "isPanicking")
        return m_playback.isPanicking(index);
    if (key == "isLoaded")
        return m_playback.isLoaded(index);
    if (key == "actionElapsed")
        return m_playback.actionElapsed(index);
    if (key == "percentActionElapsed")
        return m_playback.percentActionElapsed(index);
    if (key == "preWaitElapsed")
        return m_playback.preWaitElapsed(index);
    // Containers fall through to the end and so have neither key.
    if ((key == "startTime" || key == "endTime") && !container)
        return key == "startTime" ? cue.startTime : cue.endTime;
    if (key == "fileTarget" && (mediaType || !cue.fileTarget.empty()))
        return text(cue.fileTarget);
    return std::nullopt;
}

// Keys the cue does not have are left out instead of being set to null, and a repeated key appears
// once. An empty key list gives an empty object.
QJsonValue QLabOscApi::valuesForKeys(int cue, const std::vector<std::string>& keys) const
{
    QJsonObject values;
    for (const std::string& key : keys)
        if (const auto value = cueProperty(cue, key))
            values.insert(QString::fromStdString(key), *value);
    return values;
}

// QLab's cue dictionaries: the summary keys, or only "uniqueID", and the children under "cues"
// unless the query is shallow.
QJsonArray QLabOscApi::cueTree(const std::vector<int>& cues, bool idsOnly, bool shallow) const
{
    QJsonArray tree;
    for (int index : cues) {
        QJsonObject entry = cueEntry(index, idsOnly);
        // A container gets "cues" even when it has no children; other cues lack the key. The
        // recursion needs the children to be free of cycles.
        if (m_ws.cue(index).isContainer() && !shallow)
            entry.insert("cues", cueTree(m_ws.cue(index).children, idsOnly, false));
        tree.append(entry);
    }
    return tree;
}

// Builds a single level; callers add "cues" where their form of the list calls for it.
QJsonObject QLabOscApi::cueEntry(int index, bool idsOnly) const
{
    const SimCue& cue = m_ws.cue(index);
    QJsonObject entry;
    entry.insert("uniqueID", text(cue.uniqueID));
    if (!idsOnly) {
        entry.insert("number", text(cue.number));
        entry.insert("name", text(cue.name));
        entry.insert("listName", text(cue.name));
        entry.insert("type", text(cue.type));
        entry.insert("colorName", text(cue.colorName));
        entry.insert("flagged", cue.flagged);
        entry.insert("armed", cue.armed);
    }
    return entry;
}

// Picks one of three forms. A shallow query is flat whatever the settings; otherwise
// containersListAllChildren comes first, then nestedRunningCues chooses between nested and flat.
QJsonArray QLabOscApi::runningCueTree(bool includePaused, bool idsOnly, bool shallow) const
{
    auto counts = [&](int cue) {
        return includePaused ? m_playback.isActive(cue) : m_playback.isRunning(cue);
    };

    QJsonArray tree;
    if (!shallow && m_settings.containersListAllChildren) {
        // The cue lists first, then the cues in the order they started.
        for (int list : m_ws.cueLists())
            if (counts(list))
                tree.append(cueTree({list}, idsOnly, false).first());
        // cueTree() on one cue gives exactly one entry, so first() is valid. A running cue inside
        // a running group shows up both here and under that group's "cues".
        for (int cue : m_playback.activeCues())
            if (counts(cue))
                tree.append(cueTree({cue}, idsOnly, false).first());
        return tree;
    }
    if (shallow || !m_settings.nestedRunningCues) {
        for (int cue : m_playback.activeCues())
            if (counts(cue))
                tree.append(cueEntry(cue, idsOnly));
        return tree;
    }
    // Nested: every counted cue under its cue list and groups, in workspace order.
    std::function<std::optional<QJsonObject>(int)> nested = [&](int index) {
        // Children are built first, because a container that does not count itself is still kept
        // when something below it does.
        QJsonArray children;
        for (int child : m_ws.cue(index).children)
            if (auto entry = nested(child))
                children.append(*entry);
        // A cue list does not count by itself and appears only around a counted cue. With cue 3
        // running in an idle group, the result is list, group, cue 3; once cue 3 ends, all three
        // disappear. A running group with no counted children stays, with empty "cues".
        const bool listed = !m_ws.cue(index).isCueList() && counts(index);
        if (!listed && children.isEmpty())
            return std::optional<QJsonObject>();
        QJsonObject entry = cueEntry(index, idsOnly);
        if (m_ws.cue(index).isContainer())
            entry.insert("cues", children);
        return std::optional<QJsonObject>(entry);
    };
    for (int list : m_ws.cueLists())
        if (auto entry = nested(list))
            tree.append(*entry);
    return tree;
}

} // namespace vantrel::qlabsim
