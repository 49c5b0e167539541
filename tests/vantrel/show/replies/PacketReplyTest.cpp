// Replies in OSC form: the value as a plain argument, or the reply object as a string argument.
#include "ReplyTestSupport.h"

#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using PacketReplyTest = FollowingModelFixture;

// Joins "/reply" and the address without adding a slash, so the address must bring its own:
// "/cue/active/name" goes out as "/reply/cue/active/name".
QByteArray packet(const QString& address, const OscArgs& args)
{
    return oscPacket("/reply" + address, args);
}

// A bundle with one message, read as a message whose address is "#bundle".
QByteArray bundle(const QByteArray& message)
{
    // The length is given because the constructor would otherwise stop at the first NUL and keep 7
    // bytes. With 8, the name carries its terminator and fills two four-byte OSC units.
    QByteArray data("#bundle\0", 8);
    data += QByteArray(7, '\0') + '\1'; // time tag: at once
    // An OSC bundle puts the byte count of an element in front of it as a 32-bit integer. With the
    // name and the time tag the header is 8 + 8 + 4 = 20 bytes, and the message follows unchanged.
    appendOSCInt32(std::int32_t(message.size()), data);
    return data + message;
}

// Builds the check of a row. The expected value is captured by copy, since the check runs after
// this call has returned. The comparison allows a few units in the last place, because a
// percentage divided by 100 need not be the exact double.
auto percent(double expected)
{
    return [expected](const CueDataCache& c, Clock::TimePoint) {
        EXPECT_DOUBLE_EQ(c.activeCuePercentElapsed, expected);
    };
}

} // namespace

// A row holds a name, a change to the cache made beforehand, the datagram, a check of the cache
// afterwards, the requests the model must send and the number of extra UI ticks it must ask for.
// An empty setup starts from a cache that knows just the workspace "W", and an empty request list
// means that nothing may be sent.
TEST_F(PacketReplyTest, PlainArguments)
{
    const QString percentAddress = "/cue/active/percentActionElapsed";
    // Ties the flag to its time stamp: a value that was read stamps the active cue's response
    // time, and an argument that was not read leaves both unset. The rows with broken arguments
    // use it both ways. The integer 1 followed by a two-byte integer and F gives true, because
    // reading stops at the broken argument and keeps what came before; with the broken argument
    // first, the T behind it is not reached.
    auto paused = [](std::optional<bool> expected) {
        return [expected](const CueDataCache& c, Clock::TimePoint now) {
            EXPECT_EQ(c.activeCueIsPaused, expected);
            EXPECT_EQ(c.lastActiveCueResponseTime, expected ? std::optional(now) : std::nullopt);
        };
    };
    // An integer is divided by 100 and then limited to 0..1: 40 gives 0.4, 1 gives 0.01, -5 gives
    // 0. 150 gives 1.5, which must be limited to 1; taken for a percentage once more it would end
    // as 0.015. A float may already be a fraction, so 0.4 stays and 40 becomes 0.4. The first of
    // these is compared with 0.4f, since the float's rounding is carried into the double.
    runCases({
        {"an integer is a percentage",
         {},
         packet(percentAddress, OscArgs().i(40)),
         percent(0.4),
         {},
         1},
        {"an integer 1 too", {}, packet(percentAddress, OscArgs().i(1)), percent(0.01), {}, 1},
        {"an integer above 100 is full, not divided twice",
         {},
         packet(percentAddress, OscArgs().i(150)),
         percent(1),
         {},
         1},
        {"a negative integer is none",
         {},
         packet(percentAddress, OscArgs().i(-5)),
         percent(0),
         {},
         1},
        {"a float fraction", {}, packet(percentAddress, OscArgs().f(0.4f)), percent(0.4f), {}, 1},
        {"a float percentage", {}, packet(percentAddress, OscArgs().f(40)), percent(0.4), {}, 1},
        {"paused: T", {}, packet("/cue/active/isPaused", OscArgs().T()), paused(true), {}, 1},
        {"paused: F", {}, packet("/cue/active/isPaused", OscArgs().F()), paused(false), {}, 1},
        {"paused: the playhead's flag is not the active cue's",
         {},
         packet("/cue/playhead/isPaused", OscArgs().T()),
         paused({}),
         {},
         0},
        {"running: a float is not read",
         {},
         packet("/cue/active/isRunning", OscArgs().f(1)),
         [](const CueDataCache& c, Clock::TimePoint) {
             // A float is not accepted as a truth value, even when it is 1. The flag stays unset
             // rather than becoming false, and no tick is asked for. The integer 1 in the next row
             // does count as true.
             EXPECT_EQ(c.activeCueIsRunning, std::nullopt);
         },
         {},
         0},
        {"running: an integer",
         {},
         packet("/cue/active/isRunning", OscArgs().i(1)),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueIsRunning, true); },
         {},
         1},
        {"a float that is not finite is passed over",
         [](CueDataCache& c) { c.activeCueElapsedTime = 4; },
         packet("/cue/active/actionElapsed", OscArgs().f(std::numeric_limits<float>::quiet_NaN())),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueElapsedTime, 4); },
         {},
         0},
        {"elapsed as a float",
         {},
         packet("/cue/active/actionElapsed", OscArgs().f(2.5f)),
         [](const CueDataCache& c, Clock::TimePoint now) {
             // 2.5 has an exact float and double form, so plain equality holds after the
             // conversion. The continue mode below loses its fraction instead: 2.9 is stored as 2.
             EXPECT_EQ(c.activeCueElapsedTime, 2.5);
             EXPECT_EQ(c.lastElapsedTimeUpdate, now);
         },
         {},
         1},
        {"continue mode as a float",
         {},
         packet("/cue/active/continueMode", OscArgs().f(2.9f)),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueContinueMode, 2); },
         {},
         1},
        {"continue mode of the next cue as an integer",
         {},
         packet("/cue/playhead/continueMode", OscArgs().i(2)),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueContinueMode, 2); },
         {},
         1},
        {"the next cue's action time by number",
         {},
         packet("/cue/3/actionElapsed", OscArgs().f(1.5f)),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The cache of this row knows no target number, yet the time asked by number 3 is
             // stored for the next cue. No tick is expected, as this value is published directly.
             EXPECT_EQ(c.playheadCueActionElapsed, 1.5);
         },
         {},
         0},
        {"new playhead number: four queries, no id",
         [](CueDataCache& c) {
             // Fills the values of cue 4 first. From an empty cache the checks for missing values
             // would pass even if nothing had been cleared.
             c.playheadCueTargetNumber = "4";
             c.playheadCueDuration = 3;
             c.playheadCueStartTime = 1;
             c.playheadCueEndTime = 4;
             c.playheadCueType = "Audio";
             c.playheadCueContinueMode = 2;
         },
         packet("/cue/playhead/cueTargetNumber", OscArgs().i(5)),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The integer 5 is compared as the text "5" and differs from "4", so what was known
             // of the old cue is dropped before the answers for the new one arrive. Otherwise cue
             // 5 would show cue 4's duration of 3 in the meantime. The file and the type are asked
             // through the playhead with the workspace prefix, the two times by number without it.
             EXPECT_EQ(c.playheadCueTargetNumber, "5");
             EXPECT_EQ(c.playheadCueDuration, std::nullopt);
             EXPECT_EQ(c.playheadCueStartTime, std::nullopt);
             EXPECT_EQ(c.playheadCueEndTime, std::nullopt);
             EXPECT_EQ(c.playheadCueType, std::nullopt);
             EXPECT_EQ(c.playheadCueContinueMode, std::nullopt);
         },
         {"/workspace/W/cue/playhead/fileTarget", "/cue/5/startTime", "/cue/5/endTime",
          "/workspace/W/cue/playhead/type"},
         1},
        {"same playhead number",
         [](CueDataCache& c) {
             // With the number unchanged the type survives and no request goes out, though the
             // reply still asks for a tick.
             c.playheadCueTargetNumber = "5";
             c.playheadCueType = "Audio";
         },
         packet("/cue/playhead/cueTargetNumber", OscArgs().i(5)),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueType, "Audio"); },
         {},
         1},
        {"an unknown tag reads no bytes",
         {},
         packet("/cue/active/isPaused", OscArgs().raw('x').i(1)),
         paused(true),
         {},
         1},
        {"an unknown tag alone: its bytes are never read",
         {},
         packet("/cue/active/isPaused", OscArgs().raw('d', QByteArray(8, '\1'))),
         paused({}),
         {},
         0},
        {"a truncated integer ends the datagram; what came before stays",
         {},
         packet("/cue/active/isPaused", OscArgs().i(1).raw('i', QByteArray(2, '\0')).F()),
         paused(true),
         {},
         1},
        {"a truncated float ends the datagram",
         {},
         packet("/cue/active/isPaused", OscArgs().raw('f', QByteArray(3, '\0')).T()),
         paused({}),
         {},
         0},
        {"a string without its NUL ends the datagram: its bytes are no integer",
         {},
         packet("/cue/active/isPaused", OscArgs().raw('s', "abcd").raw('i')),
         paused({}),
         {},
         0},
        {"a string with bad UTF-8 ends the datagram",
         {},
         packet("/cue/active/isPaused", OscArgs().raw('s', QByteArray("\xff\xfe\0\0", 4)).T()),
         paused({}),
         {},
         0},
        {"a broken name reply is no answer: the name stays",
         [](CueDataCache& c) { c.activeCueName = "Intro"; },
         packet("/cue/active/name", OscArgs().raw('s', "Outro")),
         [](const CueDataCache& c, Clock::TimePoint) {
             // "Outro" has no closing NUL, so the argument cannot be read. That differs from a
             // name reply without arguments, which clears the name and counts as received: here
             // the old name stays and the received flag remains unset.
             EXPECT_EQ(c.activeCueName, "Intro");
             EXPECT_FALSE(c.activeCueNameReceived);
         },
         {},
         0},
        {"a bundle matches nothing",
         {},
         bundle(packet("/cue/active/isPaused", OscArgs().T())),
         [](const CueDataCache& c, Clock::TimePoint) {
             // Comparing the whole cache catches a change in a field that a check by name would
             // miss, the time stamps included.
             CueDataCache expected;
             expected.workspaceId = "W";
             EXPECT_EQ(c, expected);
         },
         {},
         0},
    });
}

// A text argument may hold the whole reply object as JSON or be the value itself, and the rows
// cover both. In this form a failed name query just clears the name, whereas the same failure sent
// as bare JSON text shows an error with the address.
TEST_F(PacketReplyTest, TextArguments)
{
    // Expects the received flag even where no name is expected. An empty or failed answer is still
    // an answer, and the flag tells it apart from a query that has not been answered.
    auto activeName = [](std::optional<QString> name) {
        return [name](const CueDataCache& c, Clock::TimePoint) {
            EXPECT_EQ(c.activeCueName, name);
            EXPECT_TRUE(c.activeCueNameReceived);
        };
    };
    // What the model asks once the playhead's id is known. The requests go by the id C7 and not by
    // the playhead, so their answers stay about this cue even if the playhead moves on.
    const QStringList playheadQueries{
        "/workspace/W/cue_id/C7/name",        "/workspace/W/cue_id/C7/number",
        "/workspace/W/cue_id/C7/type",        "/workspace/W/cue_id/C7/fileTarget",
        "/workspace/W/cue_id/C7/duration",    "/workspace/W/cue_id/C7/startTime",
        "/workspace/W/cue_id/C7/endTime",     "/workspace/W/cue_id/C7/armed",
        "/workspace/W/cue_id/C7/continueMode"};
    // Several arguments are treated differently by address. For a name the first plain text wins,
    // so "A", "B" gives "A"; target numbers are handled one after the other, so "7", " 8\t" ends
    // as "8" with three requests for each, but one tick. A text that starts with a brace and does
    // not parse is skipped as a name, which lets "Real" through. Elapsed time in a JSON argument
    // must be a JSON number: the text "2" leaves the old 4.
    runCases({
        {"a name query without arguments clears the name",
         [](CueDataCache& c) { c.activeCueName = "Old"; },
         packet("/cue/active/name", OscArgs()),
         activeName({}),
         {},
         0},
        {"a failed name query clears it without an error text",
         [](CueDataCache& c) { c.activeCueName = "Old"; },
         packet("/cue/active/name", OscArgs().json({{"status", "error"}})),
         activeName({}),
         {},
         0},
        {"a failed panicking query: no cue is active, so none panics",
         [](CueDataCache& c) { c.activeCueIsPanicking = true; },
         packet("/cue/active/isPanicking", OscArgs().json({{"status", "error"}})),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The failure is stored as a definite false, not as unknown. The response time stays
             // unset, because no active cue has answered.
             EXPECT_EQ(c.activeCueIsPanicking, false);
             EXPECT_EQ(c.lastActiveCueResponseTime, std::nullopt);
         },
         {},
         1},
        {"a failed running query: no cue is active, none runs or is paused",
         [](CueDataCache& c) {
             // Panicking is left unset here and still expected to be false below, which shows that
             // one failed query writes all three flags.
             c.activeCueIsRunning = true;
             c.activeCueIsPaused = true;
         },
         packet("/cue/active/isRunning", OscArgs().json({{"status", "error"}})),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.activeCueIsRunning, false);
             EXPECT_EQ(c.activeCueIsPaused, false);
             EXPECT_EQ(c.activeCueIsPanicking, false);
             EXPECT_EQ(c.lastActiveCueResponseTime, std::nullopt);
         },
         {},
         1},
        {"a failed query about a listed cue's running keeps the active cue's flags",
         [](CueDataCache& c) { c.activeCueIsRunning = true; },
         packet("/cue_id/C1/isRunning", OscArgs().json({{"status", "error"}})),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueIsRunning, true); },
         {},
         0},
        {"a name in the JSON argument, changed",
         [](CueDataCache& c) { c.activeCueName = "Old"; },
         packet("/cue/active/name",
                OscArgs().json({{"address", "/cue/active/name"}, {"data", " Intro\t"}})),
         activeName("Intro"),
         {},
         1},
        {"a name in the JSON argument, the same",
         [](CueDataCache& c) { c.activeCueName = "Intro"; },
         packet("/cue/active/name", OscArgs().json({{"data", "Intro"}})),
         activeName("Intro"),
         {},
         0},
        {"two plain texts: the first is the name",
         {},
         packet("/cue/active/name", OscArgs().s("A").s("B")),
         activeName("A"),
         {},
         1},
        {"the next cue's name as plain text",
         {},
         packet("/cue/playhead/name", OscArgs().s(" Next ")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Next"); },
         {},
         1},
        {"the next cue's type as plain text",
         {},
         packet("/cue/playhead/type", OscArgs().s(" Video ")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueType, "Video"); },
         {},
         1},
        {"a file target as plain text",
         {},
         packet("/cue/active/fileTarget", OscArgs().s("/show/Track#2.wav")),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The text is taken as a path, not as a URL, where "#2.wav" would be cut off as a
             // fragment. The file name is what follows the last slash.
             EXPECT_EQ(c.activeCueFileName, "Track#2.wav");
             EXPECT_EQ(c.activeCueFilePath, "/show/Track#2.wav");
         },
         {},
         0},
        {"the playhead's id as plain text",
         {},
         packet("/cue/playhead/uniqueID", OscArgs().s(" C7\n")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueID, "C7"); },
         playheadQueries,
         1},
        {"the playhead's id is not taken while the next cue follows an auto-follow cue",
         [](CueDataCache& c) {
             // While this flag is set, an id reported for the playhead is dropped: C9 stays the
             // next cue, and none of the nine requests for C7 goes out.
             c.followNextActive = true;
             c.playheadCueID = "C9";
         },
         packet("/cue/playhead/uniqueID", OscArgs().s("C7")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueID, "C9"); },
         {},
         0},
        {"two target numbers: each one read in turn",
         {},
         packet("/cue/active/cueTargetNumber", OscArgs().s("7").s(" 8\t")),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueTargetNumber, "8"); },
         {"/workspace/W/cue/active/fileTarget", "/cue/7/startTime", "/cue/7/endTime",
          "/workspace/W/cue/active/fileTarget", "/cue/8/startTime", "/cue/8/endTime"},
         1},
        {"a text that looks like JSON but is not: plain, not the name",
         {},
         packet("/cue/active/name", OscArgs().s("{oops").s("Real")),
         activeName("Real"),
         {},
         1},
        {"elapsed in JSON must be a number",
         [](CueDataCache& c) { c.activeCueElapsedTime = 4; },
         packet("/cue/active/actionElapsed", OscArgs().json({{"data", "2"}})),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueElapsedTime, 4); },
         {},
         0},
        {"a number's action time that is not a number ends the argument",
         {},
         packet("/cue/3/actionElapsed", OscArgs().json({{"data", "soon"}})),
         [](const CueDataCache& c, Clock::TimePoint) {
             // "soon" cannot be read as a number, so the time stays unset instead of becoming 0.
             EXPECT_EQ(c.playheadCueActionElapsed, std::nullopt);
         },
         {},
         0},
        {"JSON rows: loop before anything else",
         {},
         packet("/cue/active/infiniteLoop", OscArgs().json({{"data", "TRUE"}})),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueInfiniteLoop, true); },
         {},
         1},
        {"JSON target number from the reply's address",
         {},
         packet("/cue/active/cueTargetNumber",
                OscArgs().json({{"address", "/cue/12/cueTargetNumber"}})),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueTargetNumber, "12"); },
         {"/workspace/W/cue/active/fileTarget", "/cue/12/startTime", "/cue/12/endTime"},
         1},
        {"JSON start time goes by the message address",
         [](CueDataCache& c) { c.playheadCueTargetNumber = "4"; },
         packet("/cue/4/startTime", OscArgs().json({{"data", 2}})),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueStartTime, 2); },
         {},
         1},
    });
}

// A JSON argument that names the workspace is followed every time, whatever its status, and
// without the loading texts of a failed JSON-text reply.
TEST_F(PacketReplyTest, WorkspaceOfEveryReply)
{
    // Removes the workspace "W" that the other tests start with, so that W2 is new to the model.
    setCache([](CueDataCache& c) { c = CueDataCache(); });
    resetRecords();
    // The successful reply comes first and the failed one second. The second names a workspace
    // that is already followed, so it must add no requests.
    for (const char* status : {"ok", "error"})
        receive(packet(
            "/cue/active/name",
            OscArgs().json({{"workspace_id", "W2"}, {"status", status}, {"data", "Intro"}})));
    EXPECT_EQ(cache().workspaceId, "W2");
    // The workspace list: once, asked when the workspace was first named.
    EXPECT_EQ(sentSinceLastLook(), (QStringList{"/workspace/W2/cueLists/uniqueIDs/shallow",
                                                "/workspace/W2/cueLists/uniqueIDs/shallow",
                                                "/workspaces"}));
    // The loading text belongs to failed replies sent as bare JSON text; a failed reply inside an
    // OSC packet must not put it in place of the name.
    EXPECT_NE(model->activeCueName.get(), "获取workspace信息...");
}
