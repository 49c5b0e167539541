/*
 * Sends whole datagrams through the model and checks what they leave behind: the connection state,
 * the workspace, the reply cache, the published values and the requests sent in return. The first
 * tests run over fake senders and cover the link itself, where handling a datagram and running the
 * posted work are separate steps whose order matters. The later ones use tables of replies in JSON
 * text form, where a row gives a starting cache, a reply, a check, the expected requests and the
 * expected extra UI ticks.
 */
#include "ReplyTestSupport.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// The show model over fake senders: the test makes the sender ready and reads what it sent.
struct ReplyIntakeTest : ShowModelFixture {
    // Hands the model its senders and remembers them, so that a test can play the far end of
    // whichever link was opened last.
    FakeSenders senders;
    // Points to the model made in SetUp and does not own it.
    OSCManager* model = nullptr;

    void SetUp() override
    {
        // The factory makes the model create fake senders, so the test itself decides when one
        // becomes ready.
        model = &build(OSCManager::LinkOptions{freeUdpPort(), 3s, senders.factory()});
    }
    // A fresh link whose sender is ready and which has heard nothing yet.
    SenderProbe& openFresh()
    {
        // The disconnect is needed because a reconnect alone keeps the workspace, and one row
        // would then leak into the next.
        model->disconnect();
        model->reconnect();
        // The model acts on this report in posted work, so that has to run before the link counts
        // as open. The returned reference belongs to this link; after another openFresh a test
        // must use the new one.
        senders.last().report(OscSender::State::ready);
        runPostedWork();
        return senders.last();
    }
};

const QJsonObject ok{{"status", "ok"}};

} // namespace

// Which datagrams count as QLab's reply (completing the handshake) and which name the workspace.
TEST_F(ReplyIntakeTest, HandshakeAndWorkspaceId)
{
    // Kept as text because these rows pass the object as an ordinary string argument behind other
    // arguments.
    const QString w5 = R"({"workspace_id":"W5","status":"ok"})";

    struct Row {
        const char* name;
        QByteArray datagram;
        bool isReply;
        std::optional<QString> workspaceId;
    };
    // Bare JSON counts as a reply when it is an object with a status or an address, and an OSC
    // packet when its address is not empty. The two differ about the workspace: an OSC reply names
    // it whatever its status, JSON text just when it failed. An id such as "W/cue/1" is refused,
    // as it would turn "/workspace/W/cue/1/go" into a different address, but the datagram still
    // completes the handshake.
    const Row rows[] = {
        {"JSON text with a status", jsonText(ok), true, {}},
        {"JSON text with an address only", jsonText({{"address", "/cue/active/name"}}), true, {}},
        {"JSON text after white space", "  \n" + jsonText(ok), true, {}},
        {"JSON text without the reply keys", jsonText({{"data", 1}}), false, {}},
        {"JSON array", "[{\"status\":\"ok\"}]", false, {}},
        {"broken JSON", "{\"status\":", false, {}},
        {"JSON text names its workspace only when it failed",
         jsonText({{"workspace_id", "W1"}, {"status", "ok"}}),
         true,
         {}},
        {"failed JSON text", jsonText({{"workspace_id", "W1"}, {"status", "error"}}), true, "W1"},
        {"OSC reply", oscReply("/cue/active/name", {{"workspace_id", "W2"}, {"status", "ok"}}),
         true, "W2"},
        {"failed OSC reply",
         oscReply("/cue/active/name", {{"workspace_id", "W3"}, {"status", "error"}}), true, "W3"},
        {"workspace id that would change addresses",
         oscReply("/cue/active/name", {{"workspace_id", "W/cue/1"}, {"status", "ok"}}),
         true,
         {}},
        {"workspace id that is not a text",
         oscReply("/cue/active/name", {{"workspace_id", 4}, {"status", "ok"}}),
         true,
         {}},
        {"number before the JSON argument",
         oscPacket("/reply/cue/active/name", OscArgs().i(0).s(w5)), true, "W5"},
        {"unknown tag before the JSON argument", oscPacket("/reply/x", OscArgs().raw('x').s(w5)),
         true, "W5"},
        {"OSC address without type tags", QByteArray("/cue\0\0\0\0", 8), true, {}},
        {"OSC with an empty address", QByteArray("\0\0\0\0,\0\0\0", 8), false, {}},
        {"three bytes", QByteArray("/a\0", 3), false, {}},
        {"not UTF-8, so not JSON", "{\xff \"status\":\"ok\"}", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both the connection and the workspace outlive a datagram, so a row on the previous link
        // could pass with the result of the row before it.
        SenderProbe& sender = openFresh();
        model->handleDatagram(row.datagram);
        runPostedWork();
        EXPECT_EQ(model->isConnected.get(), row.isReply);
        EXPECT_EQ(model->dataCache().workspaceId, row.workspaceId);
        // A named workspace is followed by a request for the workspace list.
        const auto sent = sender.sentMessages();
        // Checks both directions: with a workspace named, the last message must be the list
        // request, and without one it must not be. The test for an empty record comes first
        // because back() needs an element.
        EXPECT_EQ(!sent.empty() && sent.back() == encodeOSCMessage("/workspaces"),
                  row.workspaceId.has_value());
    }
}

TEST_F(ReplyIntakeTest, WorkspaceListGivesTheDisplayName)
{
    // Two entries show that the name is looked up by the workspace's id and not taken from the
    // first entry. " Main Show.qlab5 " loses its outer spaces and then its file ending.
    const QJsonArray list{QJsonObject{{"uniqueID", "W0"}, {"displayName", "Other"}},
                          QJsonObject{{"uniqueID", "W1"}, {"displayName", " Main Show.qlab5 "}}};
    struct Row {
        const char* name;
        QByteArray datagram;
        QString shown;
    };
    // The address must match as a whole behind an optional prefix, so "/workspacesX" is ignored.
    // An OSC reply may leave the address out of its object, since the packet has one.
    const Row rows[] = {
        {"JSON text", jsonText({{"address", "/workspaces"}, {"status", "ok"}, {"data", list}}),
         "Main Show"},
        {"JSON text behind a prefix",
         jsonText({{"address", "/reply/workspaces"}, {"status", "ok"}, {"data", list}}),
         "Main Show"},
        {"OSC reply", oscReply("/workspaces", {{"address", "/workspaces"}, {"data", list}}),
         "Main Show"},
        {"OSC reply without an address", oscReply("/workspaces", {{"data", list}}), "Main Show"},
        {"another address", jsonText({{"address", "/workspacesX"}, {"data", list}}), "Before"},
        {"no entry for the workspace",
         jsonText({{"address", "/workspaces"}, {"data", QJsonArray{list[0]}}}), "Before"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The workspace is written straight into the cache, so the lookup is tested without a
        // reply that names it.
        model->updateDataCache([](CueDataCache& cache) { cache.workspaceId = "W1"; });
        // A marker that no entry contains: where the reply must be ignored, it has to be still
        // there afterwards.
        model->workspaceDisplayName = "Before";
        model->handleDatagram(row.datagram);
        runPostedWork();
        EXPECT_EQ(model->workspaceDisplayName.get(), row.shown);
    }
}

// A reply that names a workspace the link does not follow yet asks for the list at once, and the
// walk of its cue tree starts once; and from then on requests about cues carry the workspace's
// prefix.
TEST_F(ReplyIntakeTest, NamedWorkspaceAddressesLaterRequests)
{
    SenderProbe& sender = openFresh();
    // Opening the link already sends requests. Their number is kept so that the comparison below
    // starts behind them.
    const std::size_t polled = sender.sentMessages().size(); // the first poll, at once
    EXPECT_EQ(model->workspaceAddress("/go"), "/go");
    const QByteArray reply =
        oscReply("/cue/playhead/name", {{"workspace_id", "W7"}, {"data", "x"}});
    // Both replies are handled before any posted work runs, as when two datagrams arrive in quick
    // succession.
    model->handleDatagram(reply);
    model->handleDatagram(reply);
    runPostedWork();
    const auto sent = sender.sentMessages();
    // Two replies lead to two list requests, but the cue list requests do not double with them:
    // one is for the waveform preload and one for the mic plot, as after a single reply.
    EXPECT_EQ(std::vector<QByteArray>(sent.begin() + polled, sent.end()),
              (std::vector<QByteArray>{encodeOSCMessage("/workspace/W7/cueLists/uniqueIDs/shallow"),
                                       encodeOSCMessage("/workspace/W7/cueLists/uniqueIDs/shallow"),
                                       encodeOSCMessage("/workspaces"),
                                       encodeOSCMessage("/workspaces")}));
    EXPECT_EQ(model->workspaceAddress("/go"), "/workspace/W7/go");
    EXPECT_EQ(model->workspaceAddress("/cue/active/uniqueID"), "/workspace/W7/cue/active/uniqueID");

    // A reconnect keeps the workspace; a disconnect forgets it.
    model->reconnect();
    EXPECT_EQ(model->workspaceAddress("/go"), "/workspace/W7/go");
    model->disconnect();
    EXPECT_EQ(model->workspaceAddress("/go"), "/go");
}

// Nearly every reply names the workspace: the list is asked again for the one followed at most
// once a second, however many replies come (asked after each, it doubled what QLab is asked).
TEST_F(ReplyIntakeTest, AFollowedWorkspaceIsAskedForItsListOnceASecond)
{
    SenderProbe& sender = openFresh();
    // Counts over the whole life of this sender, so the expected numbers below are totals: 1,
    // still 1, then 2 and 3.
    const auto workspaceRequests = [&] {
        const auto sent = sender.sentMessages();
        return std::count(sent.begin(), sent.end(), encodeOSCMessage("/workspaces"));
    };
    const QByteArray reply =
        oscReply("/cue/playhead/name", {{"workspace_id", "W7"}, {"data", "x"}});
    model->handleDatagram(reply);
    runPostedWork();
    EXPECT_EQ(workspaceRequests(), 1);
    for (int i = 0; i < 200; ++i)
        model->handleDatagram(reply);
    // The limit is tested from both sides. At 900 ms after the first request a further reply adds
    // nothing; the next 100 ms complete the second, and a full second is enough.
    scheduler.advance(900ms);
    model->handleDatagram(reply);
    runPostedWork();
    EXPECT_EQ(workspaceRequests(), 1);
    scheduler.advance(100ms);
    for (int i = 0; i < 200; ++i)
        model->handleDatagram(reply);
    // Of the 200 replies since the second was complete, one led to a request. The count is taken
    // without running posted work, so that request must already be out by now.
    EXPECT_EQ(workspaceRequests(), 2);

    // Another workspace is asked about at once.
    model->handleDatagram(oscReply("/cue/playhead/name", {{"workspace_id", "W8"}, {"data", "x"}}));
    runPostedWork();
    EXPECT_EQ(workspaceRequests(), 3);
}

// Replies handled on the receive queue just before the link closes: their follow-ups reach the
// main thread after Disconnect (or Reconnect) and must do nothing there. Otherwise the preload
// and the mic plot are armed for the old workspace, so the next link to it never walks it, and
// the old workspace's name and loading text show over a closed link.
TEST_F(ReplyIntakeTest, RepliesQueuedBeforeTheLinkClosesLandAsNothing)
{
    const QJsonArray list{QJsonObject{{"uniqueID", "W7"}, {"displayName", "Gala.qlab5"}}};
    const QByteArray named =
        oscReply("/cue/active/name", {{"workspace_id", "W7"}, {"status", "ok"}, {"data", "A"}});
    // The three replies leave different follow-ups: the first starts the walks for the workspace,
    // the second sets its display name and the third shows the loading text.
    const QByteArray queued[] = {
        named,
        oscReply("/workspaces", {{"status", "ok"}, {"data", list}}),
        jsonText({{"workspace_id", "W7"}, {"status", "error"}, {"address", "/cue/active/name"}}),
    };
    // Both ways of closing are tried with the same replies, because a reconnect keeps the
    // workspace while a disconnect forgets it, yet neither may let the old follow-ups through.
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"disconnect", [this] { model->disconnect(); }},
        {"reconnect", [this] { model->reconnect(); }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        openFresh();
        for (const QByteArray& datagram : queued)
            model->handleDatagram(datagram); // the receive queue; the main thread has not run
        // The link must close between handling the replies and running their posted work. In the
        // other order the follow-ups would act on an open link, and the case would not be tested.
        close();
        runPostedWork();

        // The checks match the three replies: no display name, no loading text, and neither the
        // preload nor the mic plot bound to the old workspace.
        EXPECT_EQ(model->workspaceDisplayName.get(), QString());
        EXPECT_NE(model->activeCueName.get(), OSCManager::workspaceLoadingText);
        EXPECT_EQ(model->preloadCrawl().workspaceId(), std::nullopt);
        EXPECT_FALSE(model->micPlotLoading.get());
    }

    // The next link to the same workspace walks it and crawls its mic plot.
    SenderProbe& sender = openFresh();
    // The search starts behind the messages sent while the link opened, so it can find just what
    // this reply caused.
    const std::size_t before = sender.sentMessages().size();
    model->handleDatagram(named);
    runPostedWork();
    const auto sent = sender.sentMessages();
    EXPECT_NE(std::find(sent.begin() + before, sent.end(),
                        encodeOSCMessage("/workspace/W7/cueLists/uniqueIDs/shallow")),
              sent.end());
    // Shows that dropping the earlier follow-ups left no mark that W7 was already walked.
    EXPECT_EQ(model->preloadCrawl().workspaceId(), "W7");
    EXPECT_TRUE(model->micPlotLoading.get());
}

namespace {

// JSON-text replies: the reply cache as a reply leaves it, what the model sent and how many
// extra UI ticks it asked for.
using JSONReplyTest = FollowingModelFixture;

// An undefined value stands for a reply without a data key, which is different from a key that
// holds null. Tests that need further keys, such as a name or a number, add them to the returned
// object.
QJsonObject replyObject(const QString& address, const QJsonValue& data = QJsonValue::Undefined)
{
    QJsonObject object{{"address", address}, {"status", "ok"}};
    if (!data.isUndefined())
        object.insert("data", data);
    return object;
}

QByteArray reply(const QString& address, const QJsonValue& data = QJsonValue::Undefined)
{
    return jsonText(replyObject(address, data));
}

} // namespace

// Properties of the active cue in JSON text form. A value that cannot be read must leave the cache
// as it was and ask for no tick, so rows that expect the untouched default also expect 0 ticks.
TEST_F(JSONReplyTest, ActiveCueProperties)
{
    auto fraction = [](double expected) {
        return [expected](const CueDataCache& c, Clock::TimePoint) {
            EXPECT_DOUBLE_EQ(c.activeCuePercentElapsed, expected);
        };
    };
    // An unset expectation means that the value was refused, not that it was stored as 0.
    auto continueMode = [](std::optional<qint64> expected) {
        return [expected](const CueDataCache& c, Clock::TimePoint) {
            EXPECT_EQ(c.activeCueContinueMode, expected);
        };
    };
    // The time stamp is expected together with the flag, as it records when the active cue last
    // gave a usable answer.
    auto running = [](std::optional<bool> expected) {
        return [expected](const CueDataCache& c, Clock::TimePoint now) {
            EXPECT_EQ(c.activeCueIsRunning, expected);
            EXPECT_EQ(c.lastActiveCueResponseTime, expected ? std::optional(now) : std::nullopt);
        };
    };
    const QString percent = "/cue/active/percentActionElapsed";
    const QString mode = "/cue/active/continueMode";
    // A percentage is scaled and limited: 50 gives 0.5, 0.25 stays, 250 ends at 1 and -3 at 0. A
    // continue mode sent as a number loses its fraction, 2.7 giving 2, but as a text it must be a
    // whole number, so "3.0" is refused while "3" is taken. As a truth value the texts "TRUE" and
    // "1" are true and other text is false. The JSON number 1 is not accepted, unlike an OSC
    // integer.
    runCases({
        {"percentage", {}, reply(percent, 50), fraction(0.5), {}, 1},
        {"fraction", {}, reply(percent, 0.25), fraction(0.25), {}, 1},
        {"above 100 %", {}, reply(percent, 250), fraction(1), {}, 1},
        {"negative", {}, reply(percent, -3), fraction(0), {}, 1},
        {"a number text", {}, reply(percent, "40"), fraction(0.4), {}, 1},
        {"not a number", {}, reply(percent, "forty"), fraction(0), {}, 0},
        {"continue mode truncated", {}, reply(mode, 2.7), continueMode(2), {}, 1},
        {"continue mode text", {}, reply(mode, "3"), continueMode(3), {}, 1},
        {"continue mode text with a fraction", {}, reply(mode, "3.0"), continueMode({}), {}, 0},
        {"continue mode beyond 64 bits", {}, reply(mode, 1e300), continueMode({}), {}, 0},
        {"running: TRUE", {}, reply("/cue/active/isRunning", "TRUE"), running(true), {}, 1},
        {"running: any other text",
         {},
         reply("/cue/active/isRunning", "false"),
         running(false),
         {},
         1},
        {"running: 1", {}, reply("/cue/active/isRunning", "1"), running(true), {}, 1},
        {"running: a number is no truth value",
         {},
         reply("/cue/active/isRunning", 1),
         running({}),
         {},
         0},
        {"paused",
         {},
         reply("/workspace/W/cue/active/isPaused", true),
         [](const CueDataCache& c, Clock::TimePoint now) {
             // The address here has a workspace prefix, which must make no difference to which
             // property is found.
             EXPECT_EQ(c.activeCueIsPaused, true);
             EXPECT_EQ(c.lastActiveCueResponseTime, now);
         },
         {},
         1},
        {"loop",
         {},
         reply("/cue/active/infiniteLoop", "true"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueInfiniteLoop, true); },
         {},
         1},
        {"duration 0 clears the duration, keeps the last one",
         [](CueDataCache& c) {
             // Both start at 9, so the check can tell the current duration, which is cleared, from
             // the remembered one, which is not.
             c.activeCueDuration = 9;
             c.lastDurationValue = 9;
         },
         reply("/cue/active/duration", 0),
         [](const CueDataCache& c, Clock::TimePoint now) {
             // A duration of 0 is stored as unknown. It is still a real answer from the active
             // cue, so its time is recorded.
             EXPECT_EQ(c.activeCueDuration, std::nullopt);
             EXPECT_EQ(c.lastDurationValue, 9);
             EXPECT_EQ(c.lastActiveCueResponseTime, now);
         },
         {},
         1},
        {"duration shorter than the elapsed time",
         [](CueDataCache& c) {
             // The elapsed time is longer than the duration about to arrive, so the difference is
             // negative.
             c.activeCueElapsedTime = 15;
             c.activeCueName = "Intro";
         },
         reply("/cue/active/duration", 12),
         [](const CueDataCache& c, Clock::TimePoint now) {
             EXPECT_EQ(c.activeCueDuration, 12);
             EXPECT_EQ(c.lastDurationValue, 12);
             // The remembered duration is stored with the name of its cue, so it can be told which
             // cue the 12 belongs to.
             EXPECT_EQ(c.lastDurationCueName, "Intro");
             // 12 - 15 would be -3; remaining time stops at 0.
             EXPECT_EQ(c.lastRemainingTimeValue, 0);
             EXPECT_EQ(c.lastRemainingTimeUpdate, now);
         },
         {},
         1},
        {"elapsed with a known duration",
         [](CueDataCache& c) { c.activeCueDuration = 10; },
         reply("/cue/active/actionElapsed", "2.5"),
         [](const CueDataCache& c, Clock::TimePoint now) {
             // The JSON text form accepts a number written as a text, which the JSON argument of
             // an OSC packet does not for this property.
             EXPECT_EQ(c.activeCueElapsedTime, 2.5);
             EXPECT_EQ(c.lastElapsedTimeValue, 2.5);
             EXPECT_EQ(c.lastElapsedTimeUpdate, now);
             // The remaining time is worked out when the elapsed time arrives: 10 - 2.5 = 7.5.
             // Without a known duration there would be nothing to subtract from.
             EXPECT_EQ(c.lastRemainingTimeValue, 7.5);
         },
         {},
         1},
        {"a time that is not finite is no value",
         [](CueDataCache& c) { c.activeCueElapsedTime = 4; },
         reply("/cue/active/actionElapsed", "inf"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // "inf" is refused as a whole: the old time stays, and its update time is not set
             // either, so the old value is not passed off as fresh.
             EXPECT_EQ(c.activeCueElapsedTime, 4);
             EXPECT_EQ(c.lastElapsedTimeUpdate, std::nullopt);
         },
         {},
         0},
        {"start time of the active cue",
         {},
         reply("/cue/active/startTime", 1.5),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueStartTime, 1.5); },
         {},
         1},
    });
}

// A reply that repeats what the cache holds, though at a later time, waits for the UI tick
// (an idle show wakes the main thread only for its ticks); a changed value shows at once: by
// an extra UI tick, or, for a numbered cue's elapsed time, by its published value.
TEST_F(JSONReplyTest, RepeatedValuesWaitForTheUITick)
{
    using namespace std::chrono_literals;
    // Counts how often the action time is published. This value does not go through a UI tick, so
    // the tick counter could not show its changes.
    int elapsedWrites = 0;
    const Subscription elapsedLog =
        model->playheadCueActionElapsed.subscribe([&](const auto&) { ++elapsedWrites; });
    struct Row {
        const char* name;
        QByteArray value;
        QByteArray otherValue;
        // A pointer and not a number, because the counter changes after the table has been built.
        int* shown; // what counts a change shown at once
    };
    const QString running = "/cue/active/isRunning";
    const QString duration = "/cue/playhead/duration";
    const QString elapsed = "/cue/3/actionElapsed";
    const Row rows[] = {
        {"the active cue runs", reply(running, true), reply(running, false), &uiTicks},
        {"the next cue's duration", reply(duration, 12), reply(duration, 13), &uiTicks},
        {"a numbered cue's elapsed time", reply(elapsed, 1.5), reply(elapsed, 1.6), &elapsedWrites},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the value into the cache first. The counters are cleared after it, so that this
        // first change does not count.
        receive(row.value);
        resetRecords();
        elapsedWrites = 0;

        // Gives the repeated reply a later time than the cached one, so the two differ in the time
        // stamp and nothing else. That difference alone must not count as a change.
        scheduler.manualClock().advance(std::chrono::nanoseconds(30ms)); // before the next tick
        receive(row.value);
        EXPECT_EQ(uiTicks, 0);
        EXPECT_EQ(elapsedWrites, 0);

        receive(row.otherValue);
        // The new value is shown at once, and so is the return to the first one, which makes two.
        // The comparison is with the latest value and not with the one the row began with.
        EXPECT_EQ(*row.shown, 1);
        receive(row.value);
        EXPECT_EQ(*row.shown, 2);
    }
    // A repeated reply's time is still recorded.
    receive(reply(running, true));
    // The cache already says that the cue runs, and the rows after the first moved the clock on by
    // 60 ms. A stamp equal to the present time can thus come from this repeat alone.
    EXPECT_EQ(cache().lastActiveCueResponseTime, scheduler.clock().now());
}

// The same kinds of input for the next cue. A zero means different things here: as a duration it
// clears the value, as an end time it is kept as 0.
TEST_F(JSONReplyTest, NextCueProperties)
{
    runCases({
        {"armed",
         {},
         reply("/cue/playhead/armed", "TRUE"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueArmed, true); },
         {},
         1},
        {"armed is not read for the active cue",
         {},
         reply("/cue/active/armed", true),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The address names the active cue, and the reply must not be taken for the next
             // cue's flag just because the property matches.
             EXPECT_EQ(c.playheadCueArmed, std::nullopt);
         },
         {},
         0},
        {"continue mode text 2",
         {},
         reply("/cue/playhead/continueMode", "2"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueContinueMode, 2); },
         {},
         1},
        {"continue mode text that is no number",
         [](CueDataCache& c) { c.playheadCueContinueMode = 1; },
         reply("/cue/playhead/continueMode", "x"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueContinueMode, 1); },
         {},
         0},
        {"duration 0",
         [](CueDataCache& c) { c.playheadCueDuration = 5; },
         reply("/cue/playhead/duration", 0),
         [](const CueDataCache& c, Clock::TimePoint) {
             // A readable 0 replaces the old 5 with no value and asks for a tick. The text "long"
             // in the next row is no answer at all, so there the 5 stays.
             EXPECT_EQ(c.playheadCueDuration, std::nullopt);
         },
         {},
         1},
        {"duration that is no number ends the reply",
         [](CueDataCache& c) { c.playheadCueDuration = 5; },
         reply("/cue/playhead/duration", "long"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueDuration, 5); },
         {},
         0},
        {"type trimmed",
         {},
         reply("/cue/playhead/type", " Audio\t"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueType, "Audio"); },
         {},
         1},
        {"empty type",
         [](CueDataCache& c) { c.playheadCueType = "Audio"; },
         reply("/cue/playhead/type", ""),
         [](const CueDataCache& c, Clock::TimePoint) {
             // An empty type is accepted as an answer and stored as no type, so the old "Audio"
             // does not remain.
             EXPECT_EQ(c.playheadCueType, std::nullopt);
         },
         {},
         1},
        {"start and end by number",
         [](CueDataCache& c) { c.playheadCueTargetNumber = "7"; },
         reply("/cue/7/endTime", 0),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueEndTime, 0); },
         {},
         1},
        {"the next cue's action time by its number",
         {},
         reply("/workspace/W/cue/7/actionElapsed", 3.5),
         [](const CueDataCache& c, Clock::TimePoint) {
             // No target number is set in this row, so the action time is taken for the next cue
             // without comparing the 7 with anything. The start and end times are tested with a
             // matching number in the cache.
             EXPECT_EQ(c.playheadCueActionElapsed, 3.5);
         },
         {},
         0},
    });
    // The published action time is written at once, without a UI tick.
    EXPECT_EQ(model->playheadCueActionElapsed.get(), 3.5);
}

// A target number is more than a value, as it decides which cue the slot shows. The rows separate
// three outcomes: a new number starts requests, the same number changes nothing else, and a
// missing one is cleared.
TEST_F(JSONReplyTest, TargetNumbers)
{
    // The state just after the playhead moved to cue 5: the number is known and what described the
    // previous cue is gone, so nothing of that cue appears under the new number.
    auto playheadNumberOnly = [](const CueDataCache& c, Clock::TimePoint) {
        EXPECT_EQ(c.playheadCueTargetNumber, "5");
        EXPECT_EQ(c.playheadCueDuration, std::nullopt);
        EXPECT_EQ(c.playheadCueStartTime, std::nullopt);
        EXPECT_EQ(c.playheadCueEndTime, std::nullopt);
        EXPECT_EQ(c.playheadCueType, std::nullopt);
        EXPECT_EQ(c.playheadCueContinueMode, std::nullopt);
        EXPECT_EQ(c.playheadCueFilePath, std::nullopt); // the last cue's file would show
    };
    // A completely known cue 5, shared by the row that repeats the number and the row that clears
    // it. Both must leave the other values alone.
    auto playheadKnown = [](CueDataCache& c) {
        c.playheadCueFilePath = "/show/audio/last.wav";
        c.playheadCueTargetNumber = "5";
        c.playheadCueDuration = 3;
        c.playheadCueStartTime = 1;
        c.playheadCueEndTime = 4;
        c.playheadCueType = "Audio";
        c.playheadCueContinueMode = 2;
    };
    // A new active number asks for the file through the slot and for the two times by number. A
    // new playhead number also asks for the type and the id, which makes five requests. Those
    // through a slot carry the workspace prefix and those by number do not; without a known
    // workspace all of them go without it.
    runCases({
        {"same active number: no queries",
         [](CueDataCache& c) { c.activeCueTargetNumber = "12"; },
         reply("/cue/active/cueTargetNumber", "12"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueTargetNumber, "12"); },
         {},
         1},
        {"new active number",
         [](CueDataCache& c) { c.activeCueTargetNumber = "11"; },
         reply("/cue/active/cueTargetNumber", "12"),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueTargetNumber, "12"); },
         {"/workspace/W/cue/active/fileTarget", "/cue/12/startTime", "/cue/12/endTime"},
         1},
        {"a number is read as its text",
         {},
         reply("/cue/active/cueTargetNumber", 12.5),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The number 12.5 is stored in its text form, which is then used as it stands in the
             // two addresses by number.
             EXPECT_EQ(c.activeCueTargetNumber, "12.5");
         },
         {"/workspace/W/cue/active/fileTarget", "/cue/12.5/startTime", "/cue/12.5/endTime"},
         1},
        {"new playhead number forgets the old cue's values",
         [](CueDataCache& c) {
             // Each of these belongs to cue 4 and must be gone once the number is "5".
             c.playheadCueTargetNumber = "4";
             c.playheadCueDuration = 3;
             c.playheadCueType = "Audio";
             c.playheadCueContinueMode = 2;
             c.playheadCueFilePath = "/show/audio/four.wav";
         },
         reply("/cue/playhead/cueTargetNumber", "5"),
         playheadNumberOnly,
         {"/workspace/W/cue/playhead/fileTarget", "/cue/5/startTime", "/cue/5/endTime",
          "/workspace/W/cue/playhead/type", "/workspace/W/cue/playhead/uniqueID"},
         1},
        {"same playhead number keeps them",
         playheadKnown,
         reply("/cue/playhead/cueTargetNumber", "5"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The repeated number still asks for a tick but neither forgets a value nor sends a
             // request. Otherwise each poll would empty the display until the answers came back.
             EXPECT_EQ(c.playheadCueDuration, 3);
             EXPECT_EQ(c.playheadCueType, "Audio");
             EXPECT_EQ(c.playheadCueFilePath, "/show/audio/last.wav");
         },
         {},
         1},
        {"number of neither cue, from the address",
         {},
         reply("/workspace/W/cue/12/cueTargetNumber"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The 12 can be read from the address, but the address is of neither slot, so it must
             // not end up as the number of either.
             EXPECT_EQ(c.activeCueTargetNumber, std::nullopt);
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
         },
         {},
         1},
        {"playhead number without data clears it",
         playheadKnown,
         reply("/cue/playhead/cueTargetNumber"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // Clearing the number does not clear the rest: the duration of 3 stays. The other
             // values are dropped when a different number takes its place.
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
             EXPECT_EQ(c.playheadCueDuration, 3);
         },
         {},
         1},
        {"a number that would change the address is stored, not asked about",
         {},
         reply("/cue/active/cueTargetNumber", "1/stop"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // Put into an address, this text would give "/cue/1/stop/startTime", which is no
             // longer a question about one cue. The number is kept as reported, but the two
             // requests built from it are left out. The file request remains, because it goes
             // through the slot.
             EXPECT_EQ(c.activeCueTargetNumber, "1/stop");
         },
         {"/workspace/W/cue/active/fileTarget"},
         1},
        {"without a workspace the slot queries go bare",
         [](CueDataCache& c) { c.workspaceId.reset(); },
         reply("/cue/active/cueTargetNumber", "3"),
         {},
         {"/cue/active/fileTarget", "/cue/3/startTime", "/cue/3/endTime"},
         1},
    });
}

// Which key of a reply may supply a name, how names are trimmed and when a file target is used in
// their place.
TEST_F(JSONReplyTest, NamesFilesAndNumbers)
{
    // The flag is expected with each of these names, also where the name equals the cached one and
    // no refresh is asked for.
    auto activeName = [](std::optional<QString> name) {
        return [name](const CueDataCache& c, Clock::TimePoint) {
            EXPECT_EQ(c.activeCueName, name);
            EXPECT_TRUE(c.activeCueNameReceived);
        };
    };
    QJsonObject namedObject = replyObject("/cue/active/name");
    // The name comes in its own key and there is no data key. The blank and the tab must be
    // trimmed before the comparison, or the repeated "Intro" would look like a change.
    namedObject.insert("name", " Intro\t");
    const QByteArray named = jsonText(namedObject);
    QJsonObject fileTargetObject = replyObject("/cue/active/fileTarget", "/show/a b.wav");
    // A file target reply that also carries a name. The address decides what the reply is about,
    // so this name must not be stored.
    fileTargetObject.insert("name", "ignored");
    const QByteArray fileTargetWithName = jsonText(fileTargetObject);
    QJsonObject numberedObject = replyObject("/cue/playhead/number");
    // Gives a number where neither a name nor data is present, so the number can stand in as "Cue
    // #12".
    numberedObject.insert("number", "12");
    const QByteArray numbered = jsonText(numberedObject);
    runCases({
        {"active name repeated: stored, no refresh",
         [](CueDataCache& c) { c.activeCueName = "Intro"; },
         named,
         activeName("Intro"),
         {},
         0},
        {"active name changed: refresh",
         [](CueDataCache& c) { c.activeCueName = "Other"; },
         named,
         activeName("Intro"),
         {},
         1},
        {"active name from data",
         {},
         reply("/cue/active/name", "  Outro "),
         activeName("Outro"),
         {},
         1},
        {"next cue's name keeps its line breaks",
         {},
         reply("/cue/playhead/name", " Two\nlines\n "),
         [](const CueDataCache& c, Clock::TimePoint) {
             // Blanks are removed at both ends, but a line break stops the trimming, so the last
             // one remains. An id is different: there a trailing line break is removed too.
             EXPECT_EQ(c.playheadCueName, "Two\nlines\n");
             EXPECT_TRUE(c.playheadCueNameReceived);
         },
         {},
         1},
        {"file target without a name",
         {},
         fileTargetWithName,
         [](const CueDataCache& c, Clock::TimePoint) {
             // The file name is the part behind the last slash, and its space is kept. The
             // received flag shows that the file was answered even though the name is still
             // unknown.
             EXPECT_EQ(c.activeCueFileName, "a b.wav");
             EXPECT_EQ(c.activeCueFilePath, "/show/a b.wav");
             EXPECT_TRUE(c.activeCueFileTargetReceived);
             EXPECT_EQ(c.activeCueName, std::nullopt);
         },
         {},
         0},
        {"file target after the name",
         [](CueDataCache& c) {
             c.activeCueName = "Intro";
             c.activeCueNameReceived = true;
         },
         reply("/cue/active/fileTarget", "/show/a.wav"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // Once the active cue's name has been received, a late file target is no longer
             // stored.
             EXPECT_EQ(c.activeCueFilePath, std::nullopt);
         },
         {},
         0},
        {"a number stands in for the name",
         {},
         numbered,
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.playheadCueName, "Cue #12"); },
         {},
         0},
        {"a text for no name and no file: nothing",
         {},
         reply("/cue/active/notes", "hello"),
         [](const CueDataCache& c, Clock::TimePoint) {
             // An unrelated property with a text must not be taken for a name, nor may it set the
             // flag that says the name was answered.
             EXPECT_EQ(c.activeCueName, std::nullopt);
             EXPECT_FALSE(c.activeCueNameReceived);
         },
         {},
         0},
        {"status Error in another case is a success",
         {},
         jsonText({{"address", "/cue/active/name"}, {"status", "Error"}, {"data", "X"}}),
         activeName("X"),
         {},
         1},
        {"status only: nothing changes",
         {},
         jsonText({{"status", "ok"}}),
         [](const CueDataCache& c, Clock::TimePoint) {
             // A lone status is enough to be a reply, but it holds nothing to store, and the
             // comparison covers the whole cache. The row before it shows that the status is
             // compared with its case: "Error" does not count as a failure.
             CueDataCache expected;
             expected.workspaceId = "W";
             EXPECT_EQ(c, expected);
         },
         {},
         0},
    });
}

TEST_F(JSONReplyTest, FailedReplies)
{
    // Keeps each name that is published. The cases after the first one refresh the display, so by
    // the end of the table the error text could no longer be read from the model.
    QStringList activeNames;
    const Subscription log =
        model->activeCueName.subscribe([&](const QString& name) { activeNames << name; });
    runCases({
        {"a failed name query shows the address",
         {},
         jsonText({{"address", "/workspace/W/cue/active/name"}, {"status", "error"}}),
         {},
         {},
         0},
        {"a failed target number clears it",
         [](CueDataCache& c) { c.playheadCueTargetNumber = "5"; },
         jsonText({{"address", "/cue/playhead/cueTargetNumber"}, {"status", "error"}}),
         [](const CueDataCache& c, Clock::TimePoint) {
             // A failed answer counts as no number. A 5 left standing would still be taken for the
             // cue at the playhead.
             EXPECT_EQ(c.playheadCueTargetNumber, std::nullopt);
         },
         {},
         1},
        {"without an address nothing happens", {}, jsonText({{"status", "error"}}), {}, {}, 0},
        // No cue is active: none runs, is paused or panics. Not an answer of the active cue,
        // so not stamped.
        {"a failed panicking query clears the flags",
         [](CueDataCache& c) { c.activeCueIsPanicking = true; },
         jsonText({{"address", "/workspace/W/cue/active/isPanicking"}, {"status", "error"}}),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.activeCueIsPanicking, false);
             EXPECT_EQ(c.lastActiveCueResponseTime, std::nullopt);
         },
         {},
         1},
        {"a failed running query clears the flags",
         [](CueDataCache& c) {
             // Sets two flags and leaves the third unset; below, all three must be a definite
             // false.
             c.activeCueIsRunning = true;
             c.activeCueIsPaused = true;
         },
         jsonText({{"address", "/workspace/W/cue/active/isRunning"}, {"status", "error"}}),
         [](const CueDataCache& c, Clock::TimePoint) {
             EXPECT_EQ(c.activeCueIsRunning, false);
             EXPECT_EQ(c.activeCueIsPaused, false);
             EXPECT_EQ(c.activeCueIsPanicking, false);
             EXPECT_EQ(c.lastActiveCueResponseTime, std::nullopt);
         },
         {},
         1},
        {"a failed paused query clears the flags",
         [](CueDataCache& c) { c.activeCueIsPaused = true; },
         jsonText({{"address", "/cue/active/isPaused"}, {"status", "error"}}),
         [](const CueDataCache& c, Clock::TimePoint) {
             // The failed query was about being paused, yet the running flag becomes false as
             // well, since the failure says that there is no active cue.
             EXPECT_EQ(c.activeCueIsRunning, false);
             EXPECT_EQ(c.activeCueIsPaused, false);
         },
         {},
         1},
        {"a failed query about another cue keeps it",
         [](CueDataCache& c) { c.activeCueIsPanicking = true; },
         jsonText({{"address", "/workspace/W/cue/playhead/isPanicking"}, {"status", "error"}}),
         [](const CueDataCache& c, Clock::TimePoint) { EXPECT_EQ(c.activeCueIsPanicking, true); },
         {},
         0},
    });
    // Shown until the next UI tick (here the refresh of the second case) writes the cache's name.
    EXPECT_EQ(activeNames.mid(1, 1), QStringList{"错误: /workspace/W/cue/active/name"});

    // A failed reply that names its workspace: both names show that it loads; 0.05 s later the
    // queries that fill both cues go out.
    setCache([](CueDataCache& c) { c = CueDataCache(); });
    resetRecords();
    receive(
        jsonText({{"workspace_id", "W9"}, {"address", "/cue/active/name"}, {"status", "error"}}));
    EXPECT_EQ(cache().workspaceId, "W9");
    // The address is that of a failed name query, which without a workspace would show an error
    // text. With one, the loading text takes precedence, and it covers the next cue too.
    EXPECT_EQ(model->activeCueName.get(), "获取workspace信息...");
    EXPECT_EQ(model->playheadCueName.get(), "获取workspace信息...");
    // The waveform preload and the mic plot each start with the cue lists.
    EXPECT_EQ(sentSinceLastLook(),
              (QStringList{"/workspace/W9/cueLists/uniqueIDs/shallow",
                           "/workspace/W9/cueLists/uniqueIDs/shallow", "/workspaces"}));
    // One millisecond short of the delay nothing may have been sent; the next step reaches it
    // exactly. The look in between also empties the record, so the four requests below are new.
    scheduler.advance(49ms);
    EXPECT_EQ(sentSinceLastLook(), QStringList());
    scheduler.advance(1ms);
    EXPECT_EQ(sentSinceLastLook(),
              (QStringList{"/workspace/W9/cue/active/name", "/workspace/W9/cue/playhead/uniqueID",
                           "/workspace/W9/cue/active/cueTargetNumber",
                           "/workspace/W9/cue/playhead/cueTargetNumber"}));

    // A failed panicking query that names its workspace (as QLab answers a workspace's
    // queries) clears the flag too.
    setCache([](CueDataCache& c) { c.activeCueIsPanicking = true; });
    receive(jsonText({{"workspace_id", "W9"},
                      {"address", "/workspace/W9/cue/active/isPanicking"},
                      {"status", "error"}}));
    EXPECT_EQ(cache().activeCueIsPanicking, false);
}

// With nothing active the loading step's own queries fail too, each naming the workspace: they
// must not start the step again, or every round would ask twice as much as the one before.
TEST_F(JSONReplyTest, FailedRepliesLoadTheirWorkspaceOncePerLink)
{
    // Without this the model would already be following "W" when the first failure arrives.
    setCache([](CueDataCache& c) { c = CueDataCache(); });
    // Builds a failure as it comes back for a request with the workspace prefix: the id appears
    // both in its own key and in the address.
    const auto failed = [](const QString& workspace, const QString& address) {
        return jsonText({{"workspace_id", workspace},
                         {"address", "/workspace/" + workspace + address},
                         {"status", "error"}});
    };
    // Asked by the loading step alone (the poll asks the playhead's number without the workspace).
    const auto loads = [](const QStringList& sent, const QString& workspace) {
        return sent.contains("/workspace/" + workspace + "/cue/playhead/cueTargetNumber");
    };
    const QString loading = QStringLiteral("获取workspace信息...");
    resetRecords();
    // The first failure for W9 is the one that may start the loading step. The 50 ms are its full
    // delay, so its requests are out when the record is read.
    receive(failed("W9", "/cue/active/name"));
    EXPECT_EQ(model->activeCueName.get(), loading);
    scheduler.advance(50ms);
    EXPECT_TRUE(loads(sentSinceLastLook(), "W9"));

    // One round could pass by chance of timing, so the failures are repeated. In each round both
    // answers fail and the full delay passes, which is long enough for a wrongly started step to
    // send its requests. Reading the record also empties it, so a round sees its own requests
    // alone.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        receive(failed("W9", "/cue/active/name"));
        receive(failed("W9", "/cue/active/cueTargetNumber"));
        scheduler.advance(50ms);
        const QStringList sent = sentSinceLastLook();
        EXPECT_FALSE(loads(sent, "W9")) << sent.join(' ').toStdString();
        // The workspace list was asked when the workspace was first named, 0.05 s before.
        EXPECT_EQ(sent.count("/workspaces"), 0);
    }

    // Another workspace loads; so does this one again on the next link.
    receive(failed("W10", "/cue/active/name"));
    scheduler.advance(50ms);
    EXPECT_TRUE(loads(sentSinceLastLook(), "W10"));
    // The disconnect ends the link and with it the memory of what was loaded, so W9 may show the
    // loading text again.
    model->disconnect();
    receive(failed("W9", "/cue/active/name"));
    EXPECT_EQ(model->activeCueName.get(), loading);
}
