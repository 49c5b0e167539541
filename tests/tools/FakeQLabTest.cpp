#include "qlab-sim/FakeQLab.h"

#include "OscTestClient.h"
#include "support/TestUtil.h"

#include "shared/Clock.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::qlabsim;
using vantrel::test::OscTestClient;
using vantrel::test::waitUntil;
using Arg = OscTestClient::Arg;

namespace {

// These ids repeat what the demo workspace file holds. The expected JSON further down spells them
// out again, so a change to the file has to be followed in both places.
const std::string workspaceId = "9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12";
const std::string mainList = "A0000000-0000-4000-8000-000000000001";
const std::string spotList = "A0000000-0000-4000-8000-000000000002";

// Pads n with zeros to twelve decimal digits: cueId(51) ends in 000000000051. This is the id, not
// the cue number; the cue numbered 5.1 has id 51, and the one numbered S2 has id 102.
std::string cueId(int n)
{
    return QString("C0000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')).toStdString();
}

// Puts an address in the scope of the demo workspace. The address must bring its own leading
// slash: "/go" becomes "/workspace/<id>/go".
std::string ws(const std::string& address)
{
    return "/workspace/" + workspaceId + address;
}

// The text is wrapped in an array so that a bare value such as 1.5 or "Group" parses like an
// object does; the one element is then taken out again.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Gives both sides of a comparison one text form. QJsonObject keeps its keys sorted, so the order
// of keys in an expectation does not matter, while the order of array elements does. The wrapping
// array lets plain numbers and strings be written too.
std::string compact(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

class FakeQLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_client.isValid());
        m_fake = startFake(m_client.port());
        ASSERT_TRUE(m_fake);
    }

    std::unique_ptr<FakeQLab> startFake(int replyPort)
    {
        QString error;
        auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
        EXPECT_TRUE(workspace) << error.toStdString();
        if (!workspace)
            return nullptr;
        FakeQLab::Options options;
        options.clock = &m_clock;
        options.replyPort = replyPort;
        auto fake = FakeQLab::start(std::move(*workspace), options, &error);
        EXPECT_TRUE(fake) << error.toStdString();
        return fake;
    }

    // Meant for messages that get one reply. Where none or several are due, the tests use send()
    // with drain() or take().
    OscTestClient::Reply ask(const std::string& address, const std::vector<Arg>& args = {})
    {
        return m_client.ask(m_fake->port(), address, args);
    }
    // An error reply has no "data" key, so the result is then an undefined value, which converts
    // to an empty string, 0 or false.
    QJsonValue data(const std::string& address, const std::vector<Arg>& args = {})
    {
        return ask(address, args).json.value("data");
    }
    void send(const std::string& address, const std::vector<Arg>& args = {})
    {
        m_client.send(m_fake->port(), address, args);
    }
    // Sends and waits until the stand-in has handled it: the clock must not move before that.
    void command(const std::string& address, const std::vector<Arg>& args = {})
    {
        send(address, args);
        drain();
    }
    void advance(std::chrono::nanoseconds step) { m_clock.advance(step); }
    // Everything answered to what was sent so far.
    std::vector<OscTestClient::Reply> drain() { return m_client.drain(m_fake->port()); }

    // Must outlive m_fake, which keeps a pointer to it; members are destroyed in reverse order of
    // declaration.
    ManualClock m_clock;
    OscTestClient m_client;
    std::unique_ptr<FakeQLab> m_fake;
};

} // namespace

TEST_F(FakeQLabTest, AnswersQueriesInQLabsReplyForm)
{
    const std::string keys =
        R"(["name","number","uniqueID","type","fileTarget","duration","armed","continueMode"])";
    // The expected data is JSON text, so one table can hold strings, numbers, booleans, arrays and
    // objects.
    struct Row {
        std::string address;
        std::vector<Arg> args;
        const char* status;
        const char* data; // nullptr: no "data" key
    };
    // The rows agree with each other: cue 4 runs from 1.5 to 13.5, hence its duration of 12. Group
    // 5 lasts 40, as long as its rain bed, since the wind ends earlier, after a 2 s pre-wait and
    // 25 s of sound.
    const Row rows[] = {
        {ws("/cueLists/uniqueIDs/shallow"),
         {},
         "ok",
         R"([{"uniqueID":"A0000000-0000-4000-8000-000000000001"},{"uniqueID":"A0000000-0000-4000-8000-000000000002"}])"},
        {ws("/cue_id/" + spotList + "/children/uniqueIDs/shallow"),
         {},
         "ok",
         R"([{"uniqueID":"C0000000-0000-4000-8000-000000000101"},{"uniqueID":"C0000000-0000-4000-8000-000000000102"}])"},
        {ws("/cue_id/" + cueId(5) + "/children/uniqueIDs"),
         {},
         "ok",
         R"([{"uniqueID":"C0000000-0000-4000-8000-000000000051"},{"uniqueID":"C0000000-0000-4000-8000-000000000052"}])"},
        {"/cue/playhead/uniqueID", {}, "ok", R"("C0000000-0000-4000-8000-000000000001")"},
        {ws("/playheadID"), {}, "ok", R"("C0000000-0000-4000-8000-000000000001")"},
        {ws("/currentCueListID"), {}, "ok", R"("A0000000-0000-4000-8000-000000000001")"},
        {"/cue/playhead/name", {}, "ok", R"("Preshow music")"},
        {"/cue/4/startTime", {}, "ok", "1.5"},
        {"/cue/4/endTime", {}, "ok", "13.5"},
        {ws("/cue_id/" + cueId(4) + "/duration"), {}, "ok", "12"},
        {ws("/cue_id/" + cueId(5) + "/duration"), {}, "ok", "40"},
        {"/cue/2/cueTargetNumber", {}, "ok", R"("1")"},
        {"/cue/4/cueTargetNumber", {}, "ok", R"("")"},
        {"/cue/9/fileTarget", {}, "ok", R"("/show/audio/Finale #2.wav")"},
        {"/cue/7/continueMode", {}, "ok", "2"},
        {"/cue/10/armed", {}, "ok", "false"},
        {"/cue/5/type", {}, "ok", R"("Group")"},
        {"/cue/1/colorName", {}, "ok", R"("green")"},
        {"/cue/1/infiniteLoop", {}, "ok", "true"},
        {"/cue/4/preWait", {}, "ok", "0.5"},
        {"/cue/1/isRunning", {}, "ok", "false"},
        {ws("/cue/playhead/valuesForKeys"),
         {Arg::string(keys)},
         "ok",
         R"({"name":"Preshow music","number":"1","uniqueID":"C0000000-0000-4000-8000-000000000001",
             "type":"Audio","fileTarget":"/show/audio/Preshow Music.wav","duration":95.5,
             "armed":true,"continueMode":0})"},
        {"/cue/active/name", {}, "error", nullptr}, // nothing plays
        {"/cue/99/name", {}, "error", nullptr},
        {"/cue/6/fileTarget", {}, "error", nullptr}, // a memo has no file
        {"/cue/5/startTime", {}, "error", nullptr},  // nor a group a play range
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        const auto reply = ask(row.address, row.args);
        // The reply repeats the address as it was asked, with the workspace prefix if there was
        // one and without it if not.
        EXPECT_EQ(reply.path, "/reply" + row.address);
        EXPECT_EQ(reply.types, "s");
        EXPECT_EQ(reply.json.value("address").toString().toStdString(), row.address);
        // Holds for short addresses and for errors too, so a client can tell which workspace
        // answered without having named it.
        EXPECT_EQ(reply.json.value("workspace_id").toString().toStdString(), workspaceId);
        EXPECT_EQ(reply.json.value("status").toString().toStdString(), row.status);
        // A failed query leaves the key out altogether; a null or empty value would not pass.
        if (row.data)
            EXPECT_EQ(compact(reply.json.value("data")), compact(json(row.data)));
        else
            EXPECT_FALSE(reply.json.contains("data"));
    }
}

TEST_F(FakeQLabTest, WorkspaceListAndUnansweredMessages)
{
    // This question is about the application, not one workspace, so its reply names none at the
    // top level.
    const auto reply = ask("/workspaces");
    EXPECT_FALSE(reply.json.contains("workspace_id"));
    EXPECT_EQ(compact(reply.json.value("data")),
              compact(json(R"([{"uniqueID":"9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12",
                               "displayName":"Demo Show.qlab5","hasPasscode":false,
                               "version":"5.4.1"}])")));

    // Commands, unknown addresses and other workspaces get no reply, but are recorded.
    send("/go");
    send("/workspace/OTHER/cue/1/name");
    send(ws("/no/such/method"));
    send("/cue/1/name", {Arg::string("renamed")}); // setting a property
    // drain() returns after a round trip, so all four messages have been handled by now and an
    // empty result means silence, not delay.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(m_fake->countReceived("/workspace/OTHER/cue/1/name"), 1);
    // "/go" was carried out although nothing acknowledged it: the playhead starts on cue 1, which
    // is now playing.
    EXPECT_EQ(m_fake->activeCueIds(), std::vector<std::string>{cueId(1)});

    // Asked to answer everything, QLab acknowledges commands and refuses what it cannot do.
    send("/alwaysReply", {Arg::int32(1)});
    send(ws("/stop"));
    send(ws("/no/such/method"));
    send("/select/99");
    // One reply per message, in the order sent. The unknown method and the selection of a cue that
    // does not exist were silent or untested before and are now answered with errors.
    const auto replies = drain();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].path, "/reply/alwaysReply");
    EXPECT_EQ(replies[1].path, "/reply" + ws("/stop"));
    EXPECT_EQ(replies[1].json.value("status").toString(), "ok");
    EXPECT_FALSE(replies[1].json.contains("data"));
    EXPECT_EQ(replies[2].json.value("status").toString(), "error");
    EXPECT_EQ(replies[3].json.value("status").toString(), "error");
    EXPECT_TRUE(m_fake->activeCueIds().empty());
}

TEST_F(FakeQLabTest, RepliesGoToTheSendersAddressOnTheReplyPort)
{
    // A second client with a port of its own, so that replies sent there can be told from those to
    // m_client.
    OscTestClient listener;
    m_fake->setReplyPort(listener.port());
    send("/cue/1/name");
    const auto elsewhere = listener.take(1);
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0].json.value("data").toString(), "Preshow music");

    // data() reads from m_client's socket, so getting the name back shows that the reply followed
    // the source port and no longer went to the listener.
    m_fake->setReplyPort(0); // back to the port the message came from
    EXPECT_EQ(data("/cue/2/name").toString(), "Fade out preshow");
    m_fake->setReplyPort(listener.port());
    send("/cue/3/name"); // the listener's next reply is this one: nothing else went there
    const auto next = listener.take(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].json.value("data").toString(), "Stop preshow");

    const auto received = m_fake->received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().sourceHost, "127.0.0.1");
    // The record keeps the port the message came from, even while the replies go to the listener.
    EXPECT_EQ(received.back().sourcePort, m_client.port());
}

TEST_F(FakeQLabTest, ValuesForKeysOfACueAndOfAGroupsChildren)
{
    const std::string timelineKeys =
        R"(["uniqueID","name","number","duration","type","colorName","fileTarget"])";
    // "noSuchKey" is left out of the answer and does not make the query fail; the three known keys
    // are still given.
    EXPECT_EQ(compact(data(ws("/cue_id/" + cueId(4) + "/valuesForKeys"),
                           {Arg::string(R"(["name","duration","noSuchKey","isRunning"])")})),
              compact(json(R"({"name":"Thunder rumble","duration":12,"isRunning":false})")));
    // One query fetches the keys of all children, as an array in the group's order, which saves
    // asking for each child.
    EXPECT_EQ(compact(data(ws("/cue_id/" + cueId(5) + "/children/valuesForKeys"),
                           {Arg::string(timelineKeys)})),
              compact(json(R"([
                {"uniqueID":"C0000000-0000-4000-8000-000000000051","name":"Rain bed","number":"5.1",
                 "duration":40,"type":"Audio","colorName":"none","fileTarget":"/show/audio/rain-bed.wav"},
                {"uniqueID":"C0000000-0000-4000-8000-000000000052","name":"Wind gusts","number":"5.2",
                 "duration":25,"type":"Audio","colorName":"none","fileTarget":"/show/audio/wind-gusts.wav"}])")));

    struct Row {
        const char* name;
        std::string address;
        std::vector<Arg> args;
    };
    // Each row is refused with an error reply and not ignored: without a usable key list there is
    // nothing to look up, and cue 4 is no group.
    const Row failures[] = {
        {"no key list", ws("/cue_id/" + cueId(4) + "/valuesForKeys"), {}},
        {"key list not JSON", ws("/cue_id/" + cueId(4) + "/valuesForKeys"), {Arg::string("name")}},
        {"children of a leaf",
         ws("/cue_id/" + cueId(4) + "/children/valuesForKeys"),
         {Arg::string(timelineKeys)}},
    };
    for (const Row& row : failures) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ask(row.address, row.args).json.value("status").toString(), "error");
    }
    // The query that succeeded above now fails, which lets tests play a QLab that can't answer for
    // children, so that a client has to ask cue by cue.
    m_fake->setChildValuesSupported(false);
    EXPECT_EQ(
        ask(ws("/cue_id/" + cueId(5) + "/children/valuesForKeys"), {Arg::string(timelineKeys)})
            .json.value("status")
            .toString(),
        "error");
}

TEST_F(FakeQLabTest, RunningCuesNestUnderTheirCueListAndGroups)
{
    // Placed on the group so that one GO starts the group, the rain bed (5.1) and the wind (5.2)
    // together.
    ASSERT_TRUE(m_fake->setPlayhead(cueId(5)));
    // Drained before the clock moves. Otherwise the GO could be handled after the second had
    // passed, and the cues would start late.
    command(ws("/go"));
    advance(1s); // the wind (5.2) still counts its 2 s pre-wait
    send("/cue/5.1/pause");
    // The cue list and the group appear as parents of what runs inside them. The wind is included
    // although it makes no sound yet: a cue in its pre-wait counts as running.
    const auto list = json(R"([{"uniqueID":"A0000000-0000-4000-8000-000000000001","cues":[
        {"uniqueID":"C0000000-0000-4000-8000-000000000005","cues":[
          {"uniqueID":"C0000000-0000-4000-8000-000000000051"},
          {"uniqueID":"C0000000-0000-4000-8000-000000000052"}]}]}])");
    EXPECT_EQ(compact(data(ws("/runningOrPausedCues/uniqueIDs"))), compact(list));
    // Running only: the paused rain bed is left out.
    EXPECT_EQ(compact(data(ws("/runningCues/uniqueIDs"))),
              compact(json(R"([{"uniqueID":"A0000000-0000-4000-8000-000000000001","cues":[
                  {"uniqueID":"C0000000-0000-4000-8000-000000000005","cues":[
                    {"uniqueID":"C0000000-0000-4000-8000-000000000052"}]}]}])")));

    // The full form carries QLab's summary keys.
    const QJsonObject group = data(ws("/runningOrPausedCues"))
                                  .toArray()[0]
                                  .toObject()
                                  .value("cues")
                                  .toArray()[0]
                                  .toObject();
    // The uniqueIDs form has ids alone; without that suffix the entries also carry type, name and
    // number.
    EXPECT_EQ(group.value("type").toString(), "Group");
    EXPECT_EQ(group.value("name").toString(), "Storm");
    EXPECT_EQ(group.value("number").toString(), "5");

    // Flat, and shallow: each cue once, in the order they started.
    const auto flat = json(R"([{"uniqueID":"C0000000-0000-4000-8000-000000000005"},
                               {"uniqueID":"C0000000-0000-4000-8000-000000000051"},
                               {"uniqueID":"C0000000-0000-4000-8000-000000000052"}])");
    // The shallow form leaves out the cue list and keeps the group as an entry beside its
    // children.
    EXPECT_EQ(compact(data(ws("/runningOrPausedCues/uniqueIDs/shallow"))), compact(flat));
    // After this the plain form gives the flat list as well, so a client can be tried against both
    // shapes without changing its query.
    m_fake->setNestedRunningCues(false);
    EXPECT_EQ(compact(data(ws("/runningOrPausedCues/uniqueIDs"))), compact(flat));

    // "/cue/active/…" is answered once for each active cue, in start order.
    send("/cue/active/uniqueID");
    // ask() would take a single reply, and two would be left over for the next query to read.
    const auto replies = m_client.take(3);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].json.value("data").toString().toStdString(), cueId(5));
    EXPECT_EQ(replies[1].json.value("data").toString().toStdString(), cueId(51));
    EXPECT_EQ(replies[2].json.value("data").toString().toStdString(), cueId(52));
}

// As QLab's documentation gives it: every running cue at the top level, cue lists and groups
// with all of their children, running or not.
TEST_F(FakeQLabTest, RunningCuesWithContainersListingAllChildren)
{
    // Chooses the third shape of these answers, apart from the nested and the flat one in the test
    // before. The scenario is the same, so the results can be compared.
    m_fake->setContainersListAllChildren(true);
    ASSERT_TRUE(m_fake->setPlayhead(cueId(5)));
    command(ws("/go"));
    advance(1s);
    send("/cue/5.1/pause");
    // Reads one level and does not descend, so the top-level entries and the children of a
    // container can be checked apart.
    const auto ids = [](const QJsonValue& entries) {
        std::vector<std::string> out;
        for (const QJsonValue& entry : entries.toArray())
            out.push_back(entry.toObject().value("uniqueID").toString().toStdString());
        return out;
    };
    const QJsonArray all = data(ws("/runningOrPausedCues/uniqueIDs")).toArray();
    // Containers come before what they hold: the cue list, then the group, then its two children.
    EXPECT_EQ(ids(all), (std::vector<std::string>{mainList, cueId(5), cueId(51), cueId(52)}));
    const QJsonArray listCues = all[0].toObject().value("cues").toArray();
    // The expected count is taken from the workspace itself, not from what plays: cues of the main
    // list that never started have to be there as well.
    EXPECT_EQ(
        listCues.size(),
        qsizetype(m_fake->workspace().cue(m_fake->workspace().cueLists()[0]).children.size()));
    EXPECT_EQ(ids(all[1].toObject().value("cues")),
              (std::vector<std::string>{cueId(51), cueId(52)}));
    // Running only: the paused rain bed is left out at the top level, not among the children.
    const QJsonArray running = data(ws("/runningCues/uniqueIDs")).toArray();
    // The paused cue 51 is missing here but is still named under its group below, so a client
    // can't take the nested entries as a sign that a cue runs.
    EXPECT_EQ(ids(running), (std::vector<std::string>{mainList, cueId(5), cueId(52)}));
    EXPECT_EQ(ids(running[1].toObject().value("cues")),
              (std::vector<std::string>{cueId(51), cueId(52)}));
}

// Plays through the demo show as one story. Each step builds on the state the steps before it
// left, so they can't be reordered, and one wrong step can make the later ones fail too.
TEST_F(FakeQLabTest, TransportPlaysTheShowInTimeWithAManualClock)
{
    // act changes something or does nothing, then query is asked once. Steps with an empty act
    // look at the same moment from another side.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string query;
        const char* expected; // JSON of the reply's data; nullptr: an error reply
    };
    const std::string active = "/cue/active/";
    // The first GO plays cue 1. The second starts the fade and passes over its follow-on stop cue,
    // so the playhead lands on 4. GO on 4 moves it to 5, from where next gives 6 and previous
    // gives 5 again.
    const Step steps[] = {
        {"GO", [&] { command(ws("/go")); }, active + "name", R"("Preshow music")"},
        {"2.5 s later", [&] { advance(2500ms); }, "/cue/1/actionElapsed", "2.5"},
        {"running", [] {}, active + "isRunning", "true"},
        {"pause", [&] { command(ws("/pause")); }, active + "isPaused", "true"},
        {"paused cue", [] {}, active + "isRunning", "false"},
        {"held while paused", [&] { advance(10s); }, active + "actionElapsed", "2.5"},
        {"resume",
         [&] {
             // The resume must have been handled before time moves on. The ten paused seconds do
             // not count: 2.5 s before the pause and 1 s after it make 3.5.
             command(ws("/resume"));
             advance(1s);
         },
         active + "actionElapsed", "3.5"},
        {"next GO: the fade", [&] { command(ws("/go")); }, "/cue/2/isRunning", "true"},
        {"fade, then its follow-on stop ends the music", [&] { advance(5s); }, active + "name",
         nullptr},
        {"playhead past the stop cue", [] {}, "/cue/playhead/number", R"("4")"},
        {"GO the thunder",
         [&] {
             // 250 ms is still inside the 0.5 s pre-wait, so the action has not begun. The next
             // 750 ms bring the total to 1 s, of which 0.5 s is action; divided by the 12 s
             // duration, that is the 0.041666666666666664 asked for after it.
             command(ws("/go"));
             advance(250ms);
         },
         active + "actionElapsed", "0"}, // in its 0.5 s pre-wait
        {"thunder plays", [&] { advance(750ms); }, active + "actionElapsed", "0.5"},
        {"percent", [] {}, active + "percentActionElapsed", "0.041666666666666664"},
        {"panic", [&] { send(ws("/panic")); }, active + "isPanicking", "true"},
        {"after the panic", [&] { advance(1s); }, active + "name", nullptr},
        {"playhead next", [&] { send(ws("/playhead/next")); }, ws("/cue/playhead/number"),
         R"("6")"},
        {"playhead previous", [&] { send(ws("/playhead/previous")); }, ws("/cue/playhead/number"),
         R"("5")"},
        {"stop",
         [&] {
             // Sent without waiting, since no time has to pass between them; they are handled in
             // this order before the query.
             send(ws("/go"));
             send(ws("/stop"));
         },
         active + "uniqueID", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Goes out on the same socket after the action, so the reply shows its effect even where
        // act used plain send().
        const auto reply = ask(step.query);
        if (step.expected) {
            EXPECT_EQ(reply.json.value("status").toString(), "ok");
            EXPECT_EQ(compact(reply.json.value("data")), compact(json(step.expected)));
        } else {
            // An error is the expected answer when no cue is active: "/cue/active/..." then has no
            // cue to speak for.
            EXPECT_EQ(reply.json.value("status").toString(), "error");
        }
    }
}

TEST_F(FakeQLabTest, SelectLoadAndPlayheadCommands)
{
    // Selecting moves the playhead along, as the two queries below show, so a later GO plays the
    // selected cue.
    send("/select/8");
    send(ws("/cue/8/loadAt"), {Arg::int32(0), Arg::int32(0), Arg::float32(1.5f)});
    EXPECT_EQ(data("/cue/selected/number").toString(), "8");
    EXPECT_EQ(data("/cue/playhead/number").toString(), "8");
    EXPECT_TRUE(data("/cue/8/isLoaded").toBool());
    EXPECT_DOUBLE_EQ(data("/cue/8/actionElapsed").toDouble(), 1.5);

    // hours, minutes and seconds as Vantrel sends them; a time text; seconds alone
    send(ws("/cue/9/loadAt"), {Arg::int32(0), Arg::int32(1), Arg::float32(5.5f)});
    EXPECT_DOUBLE_EQ(data("/cue/9/actionElapsed").toDouble(), 65.5);
    send(ws("/cue/9/loadActionAt"), {Arg::string("0:02:00")});
    EXPECT_DOUBLE_EQ(data("/cue/9/actionElapsed").toDouble(), 120.0);
    send(ws("/cue/4/loadAt"), {Arg::float32(2.5f)});
    EXPECT_DOUBLE_EQ(data("/cue/4/actionElapsed").toDouble(), 2.0); // after its 0.5 s pre-wait

    command(ws("/go")); // plays the selected, loaded doorbell from 1.5 s
    // Playback goes on from the loaded position: 1.5 s and another 0.5 s make 2.0 s. Without the
    // load it would be 0.5 s.
    advance(500ms);
    EXPECT_DOUBLE_EQ(data("/cue/8/actionElapsed").toDouble(), 2.0);

    // The id is part of the address here. Cue 101 belongs to the second list, so moving the
    // playhead to it also changes the current cue list.
    send(ws("/playbackPositionID/" + cueId(101)));
    EXPECT_EQ(data(ws("/currentCueListID")).toString().toStdString(), spotList);
    EXPECT_EQ(data(ws("/playheadID")).toString().toStdString(), cueId(101));
    // With an argument "/playheadID" sets the playhead, without one it asks for it.
    send(ws("/playheadID"), {Arg::string(cueId(4))});
    EXPECT_EQ(data(ws("/playheadID")).toString().toStdString(), cueId(4));
    // This command takes a cue number, and finds S2 in the second list while the playhead stands
    // in the first.
    send(ws("/playhead/S2"));
    EXPECT_EQ(data(ws("/playheadID")).toString().toStdString(), cueId(102));
    // Cue 102 is the last one in its list, so GO leaves the playhead nowhere. The id then reads
    // "none", with no error, while a query addressed to the playhead cue fails.
    send(ws("/go"));
    EXPECT_EQ(data(ws("/playheadID")).toString(), "none"); // past the end of the list
    EXPECT_EQ(ask("/cue/playhead/name").json.value("status").toString(), "error");
}

TEST_F(FakeQLabTest, RecordsEveryMessageWithItsArguments)
{
    // Moves the clock off its starting value, so that the time stamp checked below must have been
    // read from it.
    advance(3s);
    send("/cue/1/custom",
         {Arg::int32(-7), Arg::float32(0.25f), Arg::string("text"), Arg::boolean(true)});
    // Makes sure that the message has been recorded before the records are read, at the price of
    // one more entry in them.
    drain();
    const auto received = m_fake->received();
    ASSERT_EQ(received.size(), 2u); // the message and drain()'s "/workspaces"
    const ReceivedMessage& m = received[0];
    EXPECT_EQ(m.address, "/cue/1/custom");
    // The boolean is carried by its tag alone, T for true, and has no bytes in the argument data;
    // it still counts as an argument.
    EXPECT_EQ(m.typeTags, "ifsT");
    ASSERT_EQ(m.args.size(), 4u);
    EXPECT_EQ(m.args[0].number, -7);
    // 0.25 has an exact binary form, so the way through a 32-bit float loses nothing and equality
    // can be asked for.
    EXPECT_EQ(m.args[1].number, 0.25);
    EXPECT_EQ(m.args[2].text, "text");
    EXPECT_EQ(m.args[3].type, 'T');
    EXPECT_EQ(m.at, m_clock.now());
    EXPECT_EQ(m_fake->receivedAddresses(),
              (std::vector<std::string>{"/cue/1/custom", "/workspaces"}));

    const auto replies = m_fake->replies();
    // "/cue/1/custom" got no answer, so the one reply on record belongs to drain().
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].path, "/reply/workspaces");
    m_fake->clearRecords();
    EXPECT_TRUE(m_fake->received().empty());
    EXPECT_TRUE(m_fake->replies().empty());
}

TEST_F(FakeQLabTest, DropsTheNextRepliesToAnAddress)
{
    // Given without the workspace prefix, the rule still catches the prefixed messages sent next.
    m_fake->dropNextReplies("/cueLists/uniqueIDs/shallow", 2);
    for (int i = 0; i < 3; ++i)
        send(ws("/cueLists/uniqueIDs/shallow"));
    send("/cueLists/uniqueIDs/shallow"); // the suffix matches the bare address too
    const auto replies = drain();
    // Four messages less two drops: the third prefixed one and the bare one get through. The
    // record below has five entries because it also holds the dropped replies and the one to
    // drain()'s own question.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(m_fake->droppedReplyCount(), 2);
    std::vector<bool> dropped;
    for (const SentReply& reply : m_fake->replies())
        dropped.push_back(reply.dropped);
    EXPECT_EQ(dropped, (std::vector<bool>{true, true, false, false, false}));
}

TEST_F(FakeQLabTest, DropsAShareOfRepliesTheSameWayForTheSameSeed)
{
    constexpr int count = 300;
    auto droppedOf = [&](FakeQLab& fake) {
        fake.setReplyDropRate(0.2, 42);
        for (int i = 1; i <= count; ++i) {
            m_client.send(fake.port(), "/cue/1/name");
            if (i % 50 == 0) { // in batches, so that no socket buffer overflows
                // Keeps at most 50 messages under way. The last batch ends at 300, so all of them
                // have been counted when the record is read.
                EXPECT_TRUE(waitUntil([&] { return fake.countReceived("/cue/1/name") == i; }));
            }
        }
        std::vector<bool> dropped;
        for (const SentReply& reply : fake.replies())
            dropped.push_back(reply.dropped);
        return dropped;
    };
    auto other = startFake(m_client.port());
    ASSERT_TRUE(other);
    const auto first = droppedOf(*m_fake);
    const auto second = droppedOf(*other);
    EXPECT_EQ(first, second);
    // A share of 0.2 of 300 is 60. The accepted range is 31 to 89, wide enough for a fair draw to
    // fall in it and narrow enough to catch a rate that is ignored.
    const auto lost = std::count(first.begin(), first.end(), true);
    EXPECT_GT(lost, count / 10);
    EXPECT_LT(lost, count * 3 / 10);

    m_fake->setReplyDropRate(1.0, 1);
    send("/cue/1/name");
    // Drain() can't be used here: at a rate of 1.0 the reply it waits for would be lost as well.
    // The count of received messages, 300 and this one, serves instead.
    EXPECT_TRUE(waitUntil([&] { return m_fake->countReceived("/cue/1/name") == count + 1; }));
    EXPECT_TRUE(m_fake->replies().back().dropped);
}

// Drawn per address, the losses of one address do not depend on the traffic to others.
TEST_F(FakeQLabTest, DropsPerAddressWhateverTheInterleaving)
{
    constexpr int count = 100;
    // With interleaved set, each message to cue 1 is preceded by one to cue 2. Under a single
    // shared draw those would use up random numbers and shift the losses of cue 1.
    auto droppedOf = [&](FakeQLab& fake, bool interleaved) {
        fake.setReplyDropRate(0.2, 7, DropDraw::PerAddress);
        for (int i = 1; i <= count; ++i) {
            if (interleaved)
                m_client.send(fake.port(), "/cue/2/name");
            m_client.send(fake.port(), "/cue/1/name");
            if (i % 25 == 0) {
                EXPECT_TRUE(waitUntil([&] { return fake.countReceived("/cue/1/name") == i; }));
            }
        }
        std::vector<bool> dropped;
        // The replies for cue 2 are filtered out, so both runs give 100 flags for cue 1 and can be
        // compared directly.
        for (const SentReply& reply : fake.replies()) {
            if (reply.requestAddress == "/cue/1/name")
                dropped.push_back(reply.dropped);
        }
        return dropped;
    };
    auto other = startFake(m_client.port());
    ASSERT_TRUE(other);
    const auto alone = droppedOf(*m_fake, false);
    const auto mixed = droppedOf(*other, true);
    EXPECT_EQ(alone, mixed);
    // 20 losses are expected of 100, and 6 to 39 are accepted; the range is wider than for 300
    // messages because a small sample varies more.
    const auto lost = std::count(alone.begin(), alone.end(), true);
    EXPECT_GT(lost, count / 20);
    EXPECT_LT(lost, count * 4 / 10);
}

TEST_F(FakeQLabTest, OverriddenRepliesCarryTheGivenData)
{
    // Kept without the workspace prefix. The override is set with this form and asked for with the
    // prefixed one, so it has to match on the end of the address.
    const std::string children = "/cue_id/" + cueId(5) + "/children/uniqueIDs/shallow";
    // Group 5 names itself as its child, an answer a sound workspace would not give. A client that
    // follows children without a check would go round in circles on it.
    const auto selfListed = json(R"([{"uniqueID":"C0000000-0000-4000-8000-000000000005"}])");
    m_fake->overrideReplyData(children, selfListed);
    const auto reply = ask(ws(children));
    EXPECT_EQ(reply.json.value("status").toString(), "ok");
    EXPECT_EQ(compact(reply.json.value("data")), compact(selfListed));
    // The override replaces the data alone; status and address are still those of the question.
    EXPECT_EQ(reply.json.value("address").toString().toStdString(), ws(children));
    m_fake->clearReplyOverrides();
    EXPECT_EQ(data(ws(children)).toArray().size(), 2);
}

TEST_F(FakeQLabTest, SendsBareJsonTextWhenAskedTo)
{
    // A plain socket is used because the datagram is bare JSON in this form, with no OSC address
    // or type tags around it.
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    m_fake->setReplyPort(socket.localPort());
    m_fake->setReplyForm(ReplyForm::JsonText);
    send("/cue/1/name");
    ASSERT_TRUE(waitUntil([&] { return socket.hasPendingDatagrams(); }));
    const QByteArray datagram = socket.receiveDatagram().data();
    // The JSON object is the one an OSC reply carries as its string argument, so the same keys are
    // found in it.
    const QJsonObject reply = QJsonDocument::fromJson(datagram).object();
    EXPECT_EQ(reply.value("address").toString(), "/cue/1/name");
    EXPECT_EQ(reply.value("data").toString(), "Preshow music");
    EXPECT_EQ(reply.value("workspace_id").toString().toStdString(), workspaceId);
}

TEST(FakeQLabStart, IgnoresOtherMachinesUnlessAllowed)
{
    // This machine's own non-loopback address stands in for another machine.
    QString remoteHost;
    // Without a break the last matching address is taken; which one it is makes no difference to
    // the test.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            remoteHost = address.toString();
    // On a machine with loopback alone there is no address to play the other machine, so the test
    // is skipped, not failed.
    if (remoteHost.isEmpty())
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";

    QString error;
    auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(workspace);
    // Runs the same exchange both ways. The refused case alone would also pass if the message
    // never arrived; the allowed one shows that this route works.
    for (const bool acceptRemote : {false, true}) {
        SCOPED_TRACE(acceptRemote);
        OscTestClient client;
        FakeQLab::Options options;
        options.replyPort = client.port();
        options.acceptRemote = acceptRemote;
        auto fake = FakeQLab::start(*workspace, options, &error);
        ASSERT_TRUE(fake) << error.toStdString();
        client.send(fake->port(), "/go", {}, remoteHost.toStdString());
        client.drain(fake->port()); // from loopback: always handled, and after the first
        EXPECT_EQ(fake->countReceived("/go"), acceptRemote ? 1 : 0);
        // The playback is checked besides the record, so a refused message must neither be counted
        // nor carried out.
        EXPECT_EQ(fake->activeCueIds().size(), acceptRemote ? 1u : 0u);
    }
}

TEST(FakeQLabStart, ReportsAPortThatIsTaken)
{
    QString error;
    auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(workspace);
    auto first = FakeQLab::start(*workspace, {}, &error);
    ASSERT_TRUE(first) << error.toStdString();
    FakeQLab::Options options;
    options.port = first->port();
    // The failure comes back as an empty result and a text that names the port, so the user can
    // see which one to free.
    EXPECT_FALSE(FakeQLab::start(*workspace, options, &error));
    EXPECT_TRUE(error.contains(QString::number(first->port()))) << error.toStdString();
}

// A stand-in told to read slowly, as a busy QLab: what comes faster waits in its receive buffer,
// and what the buffer cannot hold is lost, and counted.
TEST(FakeQLabStart, AStandInThatReadsSlowlyLosesWhatItsBufferCannotHold)
{
    QString error;
    auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(workspace);
    OscTestClient client;
    FakeQLab::Options options;
    options.replyPort = client.port();
    // One read every 20 ms, far slower than the loop below sends, so the messages have to pile up
    // in the receive buffer.
    options.udpReadsPerSecond = 50;
    auto fake = FakeQLab::start(*workspace, options, &error);
    ASSERT_TRUE(fake) << error.toStdString();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i)
        client.send(fake->port(), "/cue/1/name");
    // A real wait, since the reading rate is measured against real time. After 300 ms the limit is
    // 2 + 300 / 20 = 17 messages of the 1000 sent.
    QThread::msleep(300);
    // Never faster than told (two read at once, then one each fiftieth of a second).
    EXPECT_LE(fake->countReceived("/cue/1/name"), 2 + int(clock.elapsed() / 20));
    // The loss count may be unavailable, and then the reading rate is all that is checked.
    if (const auto lost = fake->udpReceiveDrops()) {
        EXPECT_GT(*lost, 0u);
    }
}

// A stand-in whose replies come late, as over a slow link: it reads on meanwhile, and every reply
// comes in order no sooner than the delay after its message; one stopped with replies still
// waiting drops them.
TEST(FakeQLabStart, RepliesComeLateWhileTheStandInReadsOn)
{
    QString error;
    auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(workspace);
    OscTestClient client;
    FakeQLab::Options options;
    options.replyPort = client.port();
    // Longer than the 200 ms of the first take() below and shorter than the 500 ms of the last, so
    // both waits tell something.
    options.replyDelay = std::chrono::milliseconds(300);
    auto fake = FakeQLab::start(*workspace, options, &error);
    ASSERT_TRUE(fake) << error.toStdString();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        client.send(fake->port(), "/cue/1/name");
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return fake->countReceived("/cue/1/name") == 20; }))
        << "read on";
    const auto early = client.take(1, std::chrono::milliseconds(200));
    // On a slow machine the delay may be over before take() returns, so an early reply is accepted
    // if 300 ms have passed since the sending began.
    EXPECT_TRUE(early.empty() || clock.elapsed() >= 300)
        << "a reply came after " << clock.elapsed() << " ms";
    auto replies = early;
    // Asks just for what is still due, so that replies taken early are neither lost nor waited for
    // twice.
    const auto rest = client.take(20 - early.size());
    replies.insert(replies.end(), rest.begin(), rest.end());
    EXPECT_GE(clock.elapsed(), 300);
    ASSERT_EQ(replies.size(), 20u);
    for (const auto& reply : replies)
        EXPECT_EQ(reply.path, "/reply/cue/1/name");

    for (int i = 0; i < 20; ++i)
        client.send(fake->port(), "/cue/1/name");
    // The count goes on from the first round, so 40 means that all twenty new messages have been
    // read. Their replies are then still waiting.
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return fake->countReceived("/cue/1/name") == 40; }));
    fake.reset(); // with twenty replies waiting
    EXPECT_TRUE(client.take(1, std::chrono::milliseconds(500)).empty());
}
