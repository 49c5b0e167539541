// Which part each reply reaches, and the next cue's fields from the playhead replies.
#include "ReplyTestSupport.h"

#include "show/replies/ReplyHandlers.h"

#include <QJsonArray>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A missing list becomes "none" and an empty one the empty text, so the expected strings can tell
// a list that could not be read from a list with nothing in it.
QString describeIDs(const std::optional<QStringList>& ids)
{
    return ids ? ids->join(',') : QStringLiteral("none");
}

// Stands in for every part that replies feed; writes down each call.
struct RecordingParts final : PlayingCueReplies,
                              TimelineCrawlReplies,
                              MicPlotCrawlReplies,
                              FirstCueReplies {
    // One entry for each call, in the order of the calls across the four interfaces. Comparing it
    // with a QStringList therefore checks the order in which the router hands a reply round as
    // well as who gets it.
    QStringList calls;
    // What handleFirstCueReply returns: true takes the reply away from the steps after it, false
    // lets it travel on.
    bool consumeFirstCue = false;

    void noteActiveCueID(const QString& id) override { calls << "active " + id; }
    // Keeps just the ids. An empty record list would be noted as "running " with nothing behind
    // it, so such a call still leaves an entry.
    void applyRunningCueRecords(const std::vector<RunningCueRecord>& records) override
    {
        QStringList ids;
        for (const auto& r : records)
            ids << r.id;
        calls << "running " + ids.join(',');
    }
    // The address is noted as it arrives and the value is dropped, so the rows pin which cue id
    // was chosen and which address was passed on, not what the value was.
    void applyPlayingCueProperty(const QString& id, const QString& address,
                                 const QJsonValue&) override
    {
        calls << "playing " + id + " " + address;
    }
    void handleTimelineCueLists(const std::optional<QStringList>& ids) override
    {
        calls << "timeline lists " + describeIDs(ids);
    }
    // The error flag is noted apart from the ids: a failed reply gives "none error", while a
    // successful reply with a missing list would give plain "none".
    void handleTimelineChildIDs(const QString& address, const std::optional<QStringList>& ids,
                                bool isError) override
    {
        // The conditional needs its parentheses, as + binds tighter than ?: and would otherwise
        // pull the whole sum into the condition.
        calls << "timeline children " + address + " " + describeIDs(ids) +
                     (isError ? " error" : "");
    }
    void handleTimelineChildValues(const QString& address, const QJsonValue&, bool isError) override
    {
        calls << "timeline child values " + address + (isError ? " error" : "");
    }
    void handleTimelineCueValues(const QString& id, const QJsonValue&, bool isError) override
    {
        calls << "timeline values " + id + (isError ? " error" : "");
    }
    void handleMicPlotCueListsReply(const QJsonValue&, bool isError) override
    {
        // Starts from a QString because a literal and the conditional's result are both character
        // pointers, which + cannot join.
        calls << QStringLiteral("mic lists") + (isError ? " error" : "");
    }
    void handleMicPlotCueListIDsReply(const std::optional<QStringList>& ids) override
    {
        calls << "mic list ids " + describeIDs(ids);
    }
    // This call carries no error flag, so a failed reply shows up here only as the missing list,
    // "none".
    void handleMicPlotChildrenReply(const QString& address,
                                    const std::optional<QStringList>& ids) override
    {
        calls << "mic children " + address + " " + describeIDs(ids);
    }
    void handleMicPlotValueReply(const QString& id, const QString& address, const QJsonValue&,
                                 bool isError) override
    {
        calls << "mic value " + id + " " + address + (isError ? " error" : "");
    }
    // Notes the call before answering, so a reply that is refused leaves an entry too; the second
    // half of FirstCueStepTakesItsReplies depends on that.
    bool handleFirstCueReply(const QString& address, const QJsonValue&, bool isError) override
    {
        calls << "first cue " + address + (isError ? " error" : "");
        return consumeFirstCue;
    }
};

// Installs one RecordingParts in the model under all four interfaces, so calls to different parts
// land in one list and their relative order can be compared.
struct ReplyRouterTest : FollowingModelFixture {
    RecordingParts parts;

    void SetUp() override
    {
        // The base fixture supplies the model that the installs below use, so its own set-up goes
        // first.
        FollowingModelFixture::SetUp();
        model->installPlayingCueReplies(&parts);
        model->installTimelineCrawlReplies(&parts);
        model->installMicPlotCrawlReplies(&parts);
        model->installFirstCueReplies(&parts);
    }
    void TearDown() override
    {
        // The model was given bare pointers to parts, and parts, a member of the derived fixture,
        // is destroyed before the members of the base fixture. Passing null here keeps the model
        // from holding pointers to an object that is gone.
        model->installPlayingCueReplies(nullptr);
        model->installTimelineCrawlReplies(nullptr);
        model->installMicPlotCrawlReplies(nullptr);
        model->installFirstCueReplies(nullptr);
    }
};

// Builds a successful reply. With the default, Undefined, the data key is left out altogether,
// which differs from a key that holds null; rows that are about routing alone use this short form.
QJsonObject okReply(const QString& address, const QJsonValue& data = QJsonValue::Undefined)
{
    QJsonObject reply{{"address", address}, {"status", "ok"}};
    if (!data.isUndefined())
        reply.insert("data", data);
    return reply;
}

// Has no data key, so a part that is given a list from such a reply sees a missing list and not an
// empty one.
QJsonObject failed(const QString& address)
{
    return {{"address", address}, {"status", "error"}};
}

} // namespace

// Calls routeReply directly, which is why the rows expect no "first cue" entry although that part
// is installed too: it is asked on the longer way through receive.
TEST_F(ReplyRouterTest, EachReplyReachesThePartsThatWantIt)
{
    const QString children = "/workspace/W/cue_id/L1/children/uniqueIDs/shallow";
    const QString property = "/workspace/W/cue_id/C1/isRunning";
    struct Row {
        const char* name;
        QJsonObject reply;
        // The address of the message around the reply. It stands in where the reply has none of
        // its own. Where the reply has one without a cue id, as in "/x/name" with
        // "/reply/cue_id/C4/name", the id C4 is taken from here while the parts still get
        // "/x/name".
        QString messageAddress;
        // What routeReply returns. True means that the reply was recognised, which includes failed
        // or unreadable ones that reach no part; false leaves it to the caller, as with the active
        // cue's name or an empty cue id.
        bool routed;
        QStringList calls;
        // UI ticks expected for the reply. The rows leave it at 0 except for the successful
        // isRunning property.
        int refreshes = 0;
    };
    // The mic plot part comes before the timeline part for list ids and children, and before the
    // playing-cue part for properties. On failure the routes differ: a failed property reaches the
    // mic plot part with its error but not the playing-cue part, and a failed query for the active
    // cue's id reaches nobody. The word valuesForKeys is matched whole, so
    // valuesForKeysWithArguments goes the way of a property.
    const Row rows[] = {
        {"children with values",
         okReply("/workspace/W/cue_id/G/children/valuesForKeys"),
         "",
         true,
         {"timeline child values /workspace/W/cue_id/G/children/valuesForKeys"}},
        {"children with values, by the message address",
         QJsonObject{{"status", "error"}},
         "/reply/cue_id/G/children/valuesForKeys",
         true,
         {"timeline child values /reply/cue_id/G/children/valuesForKeys error"}},
        {"one cue's values",
         okReply("/workspace/W/cue_id/C1/valuesForKeys"),
         "",
         true,
         {"timeline values C1"}},
        {"one cue's values, failed",
         failed("/workspace/W/cue_id/C1/valuesForKeys"),
         "",
         true,
         {"timeline values C1 error"}},
        {"values with arguments are a property",
         okReply("/cue_id/C1/valuesForKeysWithArguments"),
         "",
         true,
         {"mic value C1 /cue_id/C1/valuesForKeysWithArguments",
          "playing C1 /cue_id/C1/valuesForKeysWithArguments"}},
        {"the active cue's id",
         okReply("/workspace/W/cue/active/uniqueID", "C1"),
         "",
         true,
         {"active C1"}},
        {"the active cue's id, failed", failed("/cue/active/uniqueID"), "", true, {}},
        {"running cues",
         okReply("/workspace/W/runningOrPausedCues/uniqueIDs", QJsonArray{"C1", "C2"}),
         "",
         true,
         {"running C1,C2"}},
        {"running cues by the message address",
         QJsonObject{{"data", QJsonArray{"C3"}}},
         "/reply/workspace/W/runningCues/shallow",
         true,
         {"running C3"}},
        {"running cues of no known shape", okReply("/runningCues", 5), "", true, {}},
        {"cue lists with their cues", okReply("/workspace/W/cueLists"), "", true, {"mic lists"}},
        {"cue list ids",
         okReply("/workspace/W/cueLists/uniqueIDs/shallow", QJsonArray{"L1"}),
         "",
         true,
         {"mic list ids L1", "timeline lists L1"}},
        {"cue list ids, failed",
         failed("/workspace/W/cueLists/uniqueIDs/shallow"),
         "",
         true,
         {"mic list ids none", "timeline lists none"}},
        {"children",
         okReply(children, QJsonArray{"A"}),
         "",
         true,
         {"mic children " + children + " A", "timeline children " + children + " A"}},
        {"children, failed",
         failed(children),
         "",
         true,
         {"mic children " + children + " none", "timeline children " + children + " none error"}},
        {"a property: a pause or stop shows at once",
         okReply(property, true),
         "",
         true,
         {"mic value C1 " + property, "playing C1 " + property},
         1},
        {"a property, failed", failed(property), "", true, {"mic value C1 " + property + " error"}},
        {"a property by the message address's cue id",
         QJsonObject{{"address", "/x/name"}},
         "/reply/cue_id/C4/name",
         true,
         {"mic value C4 /x/name", "playing C4 /x/name"}},
        {"no cue id", okReply("/cue_id/"), "/cue_id/", false, {}},
        {"the active cue's name is left to the caller",
         okReply("/cue/active/name", "X"),
         "",
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Model and parts are shared by the rows, so the notes of the row before are dropped
        // first.
        parts.calls.clear();
        resetRecords();
        EXPECT_EQ(model->routeReply(row.reply, row.messageAddress), row.routed);
        // Posted work runs before the comparisons, so that a refresh left for later is counted
        // too.
        runPostedWork();
        EXPECT_EQ(parts.calls, row.calls);
        EXPECT_EQ(uiTicks, row.refreshes);
    }
}

// Only an empty running-or-paused list says that nothing runs or is paused: then, and only
// then, the active cue's flags clear (QLab answers no active-cue query any more). A list of
// running cues alone leaves out the paused ones.
TEST_F(ReplyRouterTest, AnEmptyRunningOrPausedListClearsTheActiveCuesFlags)
{
    // An empty array clears under runningOrPausedCues and not under runningCues. Under the first
    // address the text "[]" clears as well, while the number 5, which gives no list, does not.
    // Taking a failed or unreadable reply for an empty list would clear the flags of a cue that
    // may still run.
    const struct {
        const char* name;
        QJsonObject reply;
        bool clears;
    } rows[] = {
        {"an empty running-or-paused list",
         okReply("/workspace/W/runningOrPausedCues/uniqueIDs", QJsonArray{}), true},
        {"an empty running-or-paused list as text",
         okReply("/runningOrPausedCues", QStringLiteral("[]")), true},
        {"a cue running or paused",
         okReply("/workspace/W/runningOrPausedCues/uniqueIDs", QJsonArray{"C1"}), false},
        {"an empty running list: a cue may be paused",
         okReply("/workspace/W/runningCues/uniqueIDs", QJsonArray{}), false},
        {"a failed list", failed("/workspace/W/runningOrPausedCues/uniqueIDs"), false},
        {"a list of no known shape", okReply("/runningOrPausedCues", 5), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Set afresh for each row: after a clearing row the flags are false, and the next clearing
        // row would then pass without doing anything.
        setCache([](CueDataCache& c) {
            c.activeCueIsRunning = true;
            c.activeCueIsPaused = true;
            c.activeCueIsPanicking = true;
        });
        // A tick is taken and the records are reset after the cache change, so uiTicks counts just
        // what the reply causes.
        model->uiTick();
        resetRecords();
        model->routeReply(row.reply, QString());
        runPostedWork();
        // One copy serves the three checks, which must agree: the flags clear together or not at
        // all.
        const CueDataCache c = cache();
        EXPECT_EQ(c.activeCueIsRunning, !row.clears);
        EXPECT_EQ(c.activeCueIsPaused, !row.clears);
        EXPECT_EQ(c.activeCueIsPanicking, !row.clears);
        EXPECT_EQ(uiTicks, row.clears ? 1 : 0); // shown at once
    }
}

// The first-cue step of the transport sees every reply first; what it takes goes no further.
TEST_F(ReplyRouterTest, FirstCueStepTakesItsReplies)
{
    parts.consumeFirstCue = true;
    // A bare JSON text and an OSC message come in through the same receive. In the OSC one the
    // JSON argument has an address of its own, "/a/name", and that is the one the step is offered
    // first.
    receive(jsonText(okReply("/workspace/W/cue/active/name", "X")));
    receive(oscReply("/workspace/W/cue/playhead/name", {{"address", "/a/name"}, {"data", "Y"}}));
    // One entry for each message: had taking the reply not ended the matter, the second message
    // would add an entry with its outer address, as it does further down.
    EXPECT_EQ(parts.calls,
              (QStringList{"first cue /workspace/W/cue/active/name", "first cue /a/name"}));
    // routeReply leaves the active cue's name to its caller, so this shows that the caller's share
    // of the work is skipped as well.
    EXPECT_FALSE(cache().activeCueNameReceived);
    EXPECT_EQ(cache().playheadCueName, std::nullopt); // a name reply that gave no name

    parts.consumeFirstCue = false;
    parts.calls.clear();
    receive(
        oscReply("/workspace/W/cue/playhead/name", {{"address", "/a/name"}, {"status", "error"}}));
    // Now the step refuses, and the reply is an error. It is offered twice, first under the
    // address in the JSON and then under the OSC address, with the "/reply" prefix still on it.
    EXPECT_EQ(parts.calls, (QStringList{"first cue /a/name error",
                                        "first cue /reply/workspace/W/cue/playhead/name error"}));
}

// Each row gives a starting cache, one incoming message, a check of the resulting cache, the
// queries expected to go out and a closing count, which is 0 for replies that are ignored and for
// an id reply that names the cue already at the playhead.
TEST_F(ReplyRouterTest, PlayheadReplies)
{
    // Asked for in this order once the playhead moves to C2, since an id reply brings nothing but
    // the id. An id such as "C*" is stored but not asked about, because * is a wildcard in OSC
    // addresses.
    const QStringList newCueQueries{
        "/workspace/W/cue_id/C2/name",        "/workspace/W/cue_id/C2/number",
        "/workspace/W/cue_id/C2/type",        "/workspace/W/cue_id/C2/fileTarget",
        "/workspace/W/cue_id/C2/duration",    "/workspace/W/cue_id/C2/startTime",
        "/workspace/W/cue_id/C2/endTime",     "/workspace/W/cue_id/C2/armed",
        "/workspace/W/cue_id/C2/continueMode"};
    // Types are mixed: number, armed and continueMode come as text, duration as a number. They
    // must be read as "12.5", true, 2 and 4, and the name loses the spaces and the line break
    // around it.
    const QJsonObject values{{"name", " Next \n"}, {"number", "12.5"},         {"uniqueID", "C2"},
                             {"type", "Audio"},    {"fileTarget", "/a/b.wav"}, {"duration", 4},
                             {"armed", "true"},    {"continueMode", "2"}};
    // Captures id by value, because the returned check runs after this call has ended and its
    // parameter is gone. An argument of {} means that no playhead id is expected.
    auto playheadID = [](std::optional<QString> id) {
        return [id](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueID, id); };
    };
    // The cache as an audio cue leaves it. All three file fields are set, so noFile notices a
    // reply that clears some of them and forgets another.
    auto audioFileOf = [](QString id, QString number) {
        return [id, number](CueDataCache& c) {
            c.playheadCueID = id;
            c.playheadCueTargetNumber = number;
            c.playheadCueFilePath = "/a/music.wav";
            c.playheadCueFileName = "music.wav";
            c.playheadCueFileTargetReceived = true;
        };
    };
    // Path, name and received flag must go together; a stale one would pair the new cue with the
    // file of the old.
    auto noFile = [](const CueDataCache& c, Clock::TimePoint) {
        EXPECT_EQ(c.playheadCueFilePath, std::nullopt);
        EXPECT_EQ(c.playheadCueFileName, std::nullopt);
        EXPECT_FALSE(c.playheadCueFileTargetReceived);
    };
    // When a values reply has no fileTarget, its id and number decide. Stored C1 against C2 in the
    // reply, or stored number 1 against 2, means another cue, and the file is dropped; C2 and 1 on
    // both sides keep it. A fileTarget that is present but empty drops the file even though the
    // number is still 1.
    runCases({
        {"values",
         {},
         jsonText(okReply("/workspace/W/cue/playhead/valuesForKeys", values)),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueName, "Next");
             EXPECT_TRUE(c.playheadCueNameReceived);
             EXPECT_EQ(c.playheadCueTargetNumber, "12.5");
             EXPECT_EQ(c.playheadCueID, "C2");
             EXPECT_EQ(c.playheadCueType, "Audio");
             EXPECT_EQ(c.playheadCueFilePath, "/a/b.wav");
             // Not part of the reply: the name is derived from the path, "/a/b.wav" giving
             // "b.wav".
             EXPECT_EQ(c.playheadCueFileName, "b.wav");
             EXPECT_EQ(c.playheadCueDuration, 4);
             EXPECT_EQ(c.playheadCueArmed, true);
             EXPECT_EQ(c.playheadCueContinueMode, 2);
         },
         {},
         1},
        {"values as JSON text; words that are no number clear",
         [](CueDataCache& c) {
             // These fields start filled, so that one which is cleared can be told from one that
             // was not filled at all.
             c.playheadCueTargetNumber = "3";
             c.playheadCueContinueMode = 1;
             c.playheadCueDuration = 2;
         },
         jsonText(okReply("/cue/playhead/valuesForKeys",
                          R"({"number":"PlayHead","continueMode":"x","duration":0})")),
         [](const CueDataCache& c, Clock::TimePoint) {
             // "PlayHead" names a cue slot and is no cue number, in mixed case too, so the stored
             // 3 goes.
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
             // In a values reply an unreadable continue mode clears the stored 1. A reply for that
             // single property keeps it, as PlayheadProperties shows.
             EXPECT_EQ(c.playheadCueContinueMode, std::nullopt);
             // A duration of 0 counts as no duration, so the stored 2 is cleared and not replaced
             // by 0.
             EXPECT_EQ(c.playheadCueDuration, std::nullopt);
         },
         {},
         1},
        {"values that are no object",
         [](CueDataCache& c) { c.playheadCueName = "Kept"; },
         jsonText(okReply("/cue/playhead/valuesForKeys", "{broken")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Kept"); },
         {},
         0},
        {"failed values change nothing",
         [](CueDataCache& c) { c.playheadCueName = "Kept"; },
         jsonText(failed("/cue/playhead/valuesForKeys")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Kept"); },
         {},
         0},
        // A fade after an audio cue: its values carry no file, NEXT CUE must not keep the audio's.
        {"values of another cue without a file forget the last file",
         audioFileOf("C1", "1"),
         jsonText(okReply("/workspace/W/cue/playhead/valuesForKeys",
                          R"({"name":"Fade","uniqueID":"C2","type":"Fade"})")),
         noFile,
         {},
         1},
        {"values of another number without a file forget the last file",
         audioFileOf("C2", "1"),
         jsonText(okReply("/cue/playhead/valuesForKeys", R"({"number":"2","type":"Fade"})")),
         noFile,
         {},
         1},
        {"values answering an empty file forget the last file",
         audioFileOf("C2", "1"),
         jsonText(okReply("/cue/playhead/valuesForKeys", R"({"number":"1","fileTarget":""})")),
         noFile,
         {},
         1},
        {"values of the same cue without a file keep it",
         audioFileOf("C2", "1"),
         jsonText(okReply("/cue/playhead/valuesForKeys", R"({"number":"1","uniqueID":"C2"})")),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The reply says nothing about a file, and its id and number are those already
             // stored, so its silence must not be taken to mean that the file is gone.
             EXPECT_EQ(c.playheadCueFilePath, "/a/music.wav");
             EXPECT_TRUE(c.playheadCueFileTargetReceived);
         },
         {},
         1},
        {"a new playhead id asks for the new cue and forgets the last file",
         audioFileOf("C1", "1"),
         jsonText(okReply("/workspace/W/playheadID", "C2")),
         [noFile](const CueDataCache& c, Clock::TimePoint t) {
             // The new id is in place before the queries are answered; until then the file fields
             // have to be empty.
             EXPECT_EQ(c.playheadCueID, "C2");
             noFile(c, t);
         },
         newCueQueries,
         1},
        {"the same id changes nothing",
         [](CueDataCache& c) { c.playheadCueID = "C2"; },
         jsonText(okReply("/workspace/W/cue/playhead/uniqueID", " C2 ")),
         playheadID("C2"),
         {},
         0},
        {"none clears the id",
         [](CueDataCache& c) { c.playheadCueID = "C2"; },
         jsonText(okReply("/playbackPositionID", "none")),
         playheadID({}),
         {},
         1},
        {"white space clears the id",
         [](CueDataCache& c) { c.playheadCueID = "C2"; },
         jsonText(okReply("/playheadID", " \n")),
         playheadID({}),
         {},
         1},
        {"an id that would change the address is stored, not asked about",
         {},
         jsonText(okReply("/playheadID", "C*")),
         playheadID("C*"),
         {},
         1},
    });
}

// A reply under cue_id fills the next cue's fields when its id is the stored playhead id, C2 here;
// the row for C9 must leave the name empty.
TEST_F(ReplyRouterTest, PlayheadProperties)
{
    // Number, continue mode and duration start filled, to show whether a reply clears or keeps
    // them. The continue mode "x" keeps the 1, while the words "none" and "Active" clear the
    // number.
    auto given = [](CueDataCache& c) {
        c.playheadCueID = "C2";
        c.playheadCueTargetNumber = "3";
        c.playheadCueContinueMode = 1;
        c.playheadCueDuration = 2;
    };
    // For example, property("number", 12.5) makes a successful reply from
    // "/workspace/W/cue_id/C2/number".
    auto property = [](const char* key, const QJsonValue& data) {
        return jsonText(okReply(QString("/workspace/W/cue_id/C2/") + key, data));
    };
    // Zero is read by field: a duration of 0 means none, but a start time of 0 is a real position
    // and is kept. An end time below 0 means none.
    runCases({
        {"number none",
         given,
         property("number", "none"),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
         },
         {},
         1},
        {"number active",
         given,
         property("number", "Active"),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
         },
         {},
         1},
        {"number 12.5",
         given,
         property("number", 12.5),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The JSON number turns into text, the form in which the cache holds cue numbers.
             EXPECT_EQ(c.playheadCueTargetNumber, "12.5");
         },
         {},
         1},
        {"duration 0",
         given,
         property("duration", 0),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueDuration, std::nullopt);
         },
         {},
         1},
        {"start time 0",
         given,
         property("startTime", 0),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueStartTime, 0); },
         {},
         1},
        {"end time below 0",
         given,
         property("endTime", -1),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueEndTime, std::nullopt);
         },
         {},
         1},
        {"continue mode text 2",
         given,
         property("continueMode", "2"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueContinueMode, 2); },
         {},
         1},
        {"continue mode no number",
         given,
         property("continueMode", "x"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueContinueMode, 1); },
         {},
         1},
        {"name of another cue",
         given,
         jsonText(okReply("/workspace/W/cue_id/C9/name", "Other")),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.playheadCueName, std::nullopt);
         },
         {},
         0},
        {"name of the playhead cue",
         given,
         property("name", " Next\n"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Next"); },
         {},
         1},
    });
}

// While the first playing cue auto-follows, QLab's playhead is not the next cue: its replies
// change nothing, and the follow-next cue's values fill the next cue's fields.
TEST_F(ReplyRouterTest, FollowNextModeIgnoresQLabsPlayhead)
{
    // In this mode the next-cue fields describe the follow-next cue, so both ids are the same. The
    // id starts with a small c, which the last row writes as a capital.
    auto following = [](CueDataCache& c) {
        c.followNextActive = true;
        c.followNextCueID = "c0000000-0000-4000-8000-000000000008";
        c.playheadCueID = c.followNextCueID;
    };
    // Checks the name as well as the id, since a values reply could fill the name and leave the id
    // alone.
    auto unchanged = [](const CueDataCache& c, Clock::TimePoint) {
        EXPECT_EQ(c.playheadCueID, "c0000000-0000-4000-8000-000000000008");
        EXPECT_EQ(c.playheadCueName, std::nullopt);
    };
    const QJsonObject values{{"name", "Doorbell"}};
    // Playhead replies by three different addresses are refused. The values object of the first
    // row is accepted in the last one, under the follow-next cue's own cue_id address, so the
    // address decides and not the content; the ids are compared without regard to letter case.
    runCases({
        {"playhead values",
         following,
         jsonText(okReply("/workspace/W/cue/playhead/valuesForKeys", values)),
         unchanged,
         {},
         0},
        {"playhead id",
         following,
         jsonText(okReply("/workspace/W/cue/playhead/uniqueID", "C3")),
         unchanged,
         {},
         0},
        {"playhead id by its own address",
         following,
         jsonText(okReply("/workspace/W/playheadID", "C3")),
         unchanged,
         {},
         0},
        {"the follow-next cue's values, in another letter case",
         following,
         jsonText(okReply("/workspace/W/cue_id/C0000000-0000-4000-8000-000000000008/valuesForKeys",
                          values)),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Doorbell"); },
         {},
         1},
    });
}
