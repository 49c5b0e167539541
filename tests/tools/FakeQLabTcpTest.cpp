// QLab's TCP transport in the stand-in, and workspace edits made while it runs.
#include "qlab-sim/FakeQLab.h"

#include "SlipTcpPeer.h"
#include "support/TestUtil.h"

#include "shared/Clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::qlabsim;
using vantrel::test::SlipTcpPeer;
using vantrel::test::waitUntil;

namespace {

// This must be the uniqueID stored in the demo workspace file. The tests compare it with the
// answers and build "/workspace/<id>/..." addresses from it.
const std::string demoWorkspaceId = "9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12";

// The tail has to be the last twelve digits of the id, zeros included: "000000000051" gives
// C0000000-0000-4000-8000-000000000051.
std::string demoCue(const char* tail)
{
    return std::string("C0000000-0000-4000-8000-") + tail;
}

// The ids of a "/cueLists" answer, depth first.
void collectCueIds(const QJsonArray& cues, std::vector<std::string>& ids)
{
    // Each id is pushed before its children are visited, so a group precedes its members. A cue
    // without "cues" yields an empty array, which ends the recursion.
    for (const QJsonValue& cue : cues) {
        ids.push_back(cue.toObject().value("uniqueID").toString().toStdString());
        collectCueIds(cue.toObject().value("cues").toArray(), ids);
    }
}

// Searches the whole tree, so a cue nested in a group counts as listed. An answer without "data"
// reads as an empty array and gives false, so a check that a cue is absent means something only
// beside one that finds another cue.
bool listsCue(const SlipTcpPeer::Reply& cueLists, const std::string& id)
{
    std::vector<std::string> ids;
    collectCueIds(cueLists.json.value("data").toArray(), ids);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class FakeQLabTcpTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use m_fake and
    // m_peer without checking them.
    void SetUp() override
    {
        QString error;
        auto workspace = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        FakeQLab::Options options;
        options.clock = &m_clock;
        m_fake = FakeQLab::start(std::move(*workspace), options, &error);
        ASSERT_TRUE(m_fake) << error.toStdString();
        ASSERT_TRUE(m_peer.connectTo(m_fake->port()));
    }

    // Whether a message goes unanswered: a "/workspaces" sent after it is answered first.
    bool unanswered(const std::string& address)
    {
        // No timeout is needed to prove silence: both messages travel on one connection and are
        // answered in order, so a reply to the first would be the one that take(1) returns.
        m_peer.ask(address);
        m_peer.ask("/workspaces");
        const auto replies = m_peer.take(1);
        return replies.size() == 1 && replies[0].path == "/reply/workspaces";
    }

    ManualClock m_clock;
    std::unique_ptr<FakeQLab> m_fake;
    SlipTcpPeer m_peer;
};

} // namespace

TEST_F(FakeQLabTcpTest, AnswersSlipFramedOscOnTheConnectionItCameOn)
{
    // Two messages in the double-END form, the second cut in two writes.
    const QByteArray second = slipEncode(SlipTcpPeer::oscMessage("/cueLists/shallow"));
    // The first write holds one whole frame and seven bytes of the next. The receiver has to
    // answer the whole one and keep the fragment until the second write completes it.
    m_peer.write(slipEncode(SlipTcpPeer::oscMessage("/workspaces")) + second.first(7));
    m_peer.write(second.sliced(7));
    const auto replies = m_peer.take(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].path, "/reply/workspaces");
    EXPECT_EQ(replies[0].json.value("data").toArray().at(0).toObject().value("uniqueID"),
              QString::fromStdString(demoWorkspaceId));
    EXPECT_EQ(replies[1].path, "/reply/cueLists/shallow");
    EXPECT_EQ(replies[1].json.value("workspace_id"), QString::fromStdString(demoWorkspaceId));
    EXPECT_EQ(replies[1].json.value("data").toArray().size(), 2);
    // 0xC0 is the SLIP END byte. Finding it at both ends of the raw stream shows that the replies
    // use the double-END form as well.
    EXPECT_EQ(m_peer.raw().front(), char(0xC0));
    EXPECT_EQ(m_peer.raw().back(), char(0xC0));

    const auto received = m_fake->received();
    ASSERT_EQ(received.size(), 2u);
    for (const ReceivedMessage& message : received) {
        EXPECT_EQ(message.transport, Transport::Tcp);
        EXPECT_EQ(message.sourceHost, "127.0.0.1");
        // Over TCP the recorded source port is the client end of the connection, not a configured
        // reply port.
        EXPECT_EQ(message.sourcePort, m_peer.socket().localPort());
    }

    // A packet that is no OSC message is passed over; the connection goes on.
    m_peer.write(slipEncode("not an OSC message"));
    EXPECT_EQ(m_peer.request("/workspaces").path, "/reply/workspaces");
    EXPECT_EQ(m_fake->tcpConnectionCount(), 1);
}

TEST_F(FakeQLabTcpTest, TheDropRateLosesUdpRepliesOnlyAndRulesLoseBoth)
{
    // TCP delivers what was sent; the UDP losses are FakeQLabTest's.
    m_fake->setReplyDropRate(1.0, 1);
    // A rate of 1.0 would lose any reply it applied to, so a single answer is enough to show that
    // TCP is exempt.
    EXPECT_EQ(m_peer.request("/workspaces").path, "/reply/workspaces");
    EXPECT_EQ(m_fake->droppedReplyCount(), 0);

    // A rule stands for a QLab that does not answer, whatever the transport.
    m_fake->dropNextReplies("/cue/playhead/name", 1);
    // The rule covers one reply and is used up here, which is why the same question is answered
    // two lines further down.
    EXPECT_TRUE(unanswered("/cue/playhead/name"));
    EXPECT_EQ(m_fake->droppedReplyCount(), 1);
    EXPECT_EQ(m_peer.request("/cue/playhead/name").path, "/reply/cue/playhead/name");
}

TEST_F(FakeQLabTcpTest, AFramePastTheLimitClosesTheConnection)
{
    m_peer.write(QByteArray(1, char(0xC0)) + QByteArray(1024 * 1024 + 1, 'a'));
    // The disconnect may already have been processed during the write. waitForDisconnected()
    // returns false on an unconnected socket, so the state is looked at first.
    EXPECT_TRUE(m_peer.socket().state() == QAbstractSocket::UnconnectedState ||
                m_peer.socket().waitForDisconnected(5000));
    EXPECT_TRUE(waitUntil([&] { return m_fake->tcpConnectionCount() == 0; }));

    // Others are served as before.
    SlipTcpPeer next;
    ASSERT_TRUE(next.connectTo(m_fake->port()));
    EXPECT_EQ(next.request("/workspaces").path, "/reply/workspaces");
}

TEST_F(FakeQLabTcpTest, RemovedCuesLeaveTheAnswersAndTheirTargets)
{
    const std::string cueLists = "/cueLists";
    // Cue 2 is the fade and its target is cue 1, so the answer is the target's number, "1", until
    // that cue is removed.
    const std::string fadeTarget = "/cue_id/" + demoCue("000000000002") + "/cueTargetNumber";
    EXPECT_EQ(m_peer.request(fadeTarget).json.value("data"), "1");

    // A group goes with the cues inside it.
    ASSERT_TRUE(m_fake->removeCue(demoCue("000000000005")));
    // One answer serves all five checks: group 5 and its children 51 and 52 are gone, while the
    // neighbours 4 and 6 show that nothing else went with them.
    const auto lists = m_peer.request(cueLists);
    EXPECT_FALSE(listsCue(lists, demoCue("000000000005")));
    EXPECT_FALSE(listsCue(lists, demoCue("000000000051")));
    EXPECT_FALSE(listsCue(lists, demoCue("000000000052")));
    EXPECT_TRUE(listsCue(lists, demoCue("000000000004")));
    EXPECT_TRUE(listsCue(lists, demoCue("000000000006")));

    // The fade that acted on a removed cue has no target any more.
    ASSERT_TRUE(m_fake->removeCue(demoCue("000000000001")));
    // The fade itself still exists, so its missing target reads as an empty string with no error;
    // asking for the removed cue by its id is an error.
    EXPECT_EQ(m_peer.request(fadeTarget).json.value("data"), "");
    EXPECT_EQ(m_peer.request("/cue_id/" + demoCue("000000000001") + "/name").json.value("status"),
              "error");

    QString error;
    EXPECT_FALSE(m_fake->removeCue("NO-SUCH-CUE", &error));
    EXPECT_TRUE(error.contains("NO-SUCH-CUE")) << error.toStdString();
    // The demo has two cue lists. The first removal is allowed, the second would leave the
    // workspace without a list and is refused, so one list remains at the end.
    ASSERT_TRUE(m_fake->removeCue("A0000000-0000-4000-8000-000000000002"));
    EXPECT_FALSE(m_fake->removeCue("A0000000-0000-4000-8000-000000000001", &error));
    EXPECT_TRUE(error.contains("cue list")) << error.toStdString();
    EXPECT_EQ(m_peer.request("/cueLists/shallow").json.value("data").toArray().size(), 1);
}

TEST_F(FakeQLabTcpTest, AReplacedOrClosedWorkspaceAnswersAsQLabThen)
{
    // A name whose UTF-8 holds the SLIP escape byte 0xDB travels escaped.
    QString error;
    auto other = Workspace::fromJson(R"({"uniqueID": "WS-2", "displayName": "Other.qlab5",
        "cueLists": [{"uniqueID": "L-1", "cues": [
            {"uniqueID": "Q-1", "type": "Audio", "name": "\u06C0 rain",
             "fileTarget": "/show/rain.wav"}]}]})",
                                     &error);
    ASSERT_TRUE(other) << error.toStdString();
    m_fake->replaceWorkspace(std::move(*other));

    const auto workspaces = m_peer.request("/workspaces").json.value("data").toArray();
    ASSERT_EQ(workspaces.size(), 1);
    EXPECT_EQ(workspaces.at(0).toObject().value("displayName"), "Other.qlab5");
    // The old id now names a workspace that is not open, and such messages get silence, not an
    // error.
    EXPECT_TRUE(unanswered("/workspace/" + demoWorkspaceId + "/cueLists"));
    EXPECT_EQ(m_peer.request("/cue_id/Q-1/name").json.value("data"),
              QString::fromUtf8("\u06C0 rain"));
    EXPECT_TRUE(m_peer.raw().contains(QByteArray("\xDB\xDD\x80", 3)));

    m_fake->closeWorkspace();
    EXPECT_FALSE(m_fake->hasOpenWorkspace());
    const auto none = m_peer.request("/workspaces");
    EXPECT_EQ(none.json.value("status"), "ok");
    // With nothing open, "/workspaces" still succeeds and carries an empty array, so a client can
    // tell a closed workspace from a dead connection.
    EXPECT_EQ(none.json.value("data"), QJsonArray());
    EXPECT_TRUE(unanswered("/cueLists"));
    EXPECT_TRUE(unanswered("/workspace/WS-2/cueLists"));
}

// Writes the demo workspace as JSON, parses that text and compares the two field by field. A field
// that toJson() or fromJson() leaves out shows up here if the demo gives it a value other than its
// default.
TEST(SimWorkspaceJson, ReadsBackAsTheSameWorkspace)
{
    QString error;
    const auto demo = Workspace::fromFile(QLAB_SIM_DEMO_WORKSPACE, &error);
    ASSERT_TRUE(demo) << error.toStdString();
    const auto again =
        Workspace::fromJson(QJsonDocument(demo->toJson()).toJson(QJsonDocument::Compact), &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->uniqueID(), demo->uniqueID());
    EXPECT_EQ(again->displayName(), demo->displayName());
    EXPECT_EQ(again->cueLists(), demo->cueLists());
    // Fatal, because the loop indexes both vectors with one counter. Comparing by index also
    // requires the cue order to survive.
    ASSERT_EQ(again->cues().size(), demo->cues().size());
    for (std::size_t i = 0; i < demo->cues().size(); ++i) {
        const SimCue& a = demo->cues()[i];
        const SimCue& b = again->cues()[i];
        SCOPED_TRACE(a.uniqueID);
        EXPECT_EQ(b.uniqueID, a.uniqueID);
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.fileTarget, a.fileTarget);
        EXPECT_EQ(b.cueTarget, a.cueTarget);
        // The times are compared for equality, without a tolerance, so neither direction may round
        // them.
        EXPECT_EQ(b.duration, a.duration);
        EXPECT_EQ(b.startTime, a.startTime);
        EXPECT_EQ(b.endTime, a.endTime);
        EXPECT_EQ(b.preWait, a.preWait);
        EXPECT_EQ(b.postWait, a.postWait);
        EXPECT_EQ(b.continueMode, a.continueMode);
        EXPECT_EQ(b.groupMode, a.groupMode);
        EXPECT_EQ(b.armed, a.armed);
        EXPECT_EQ(b.infiniteLoop, a.infiniteLoop);
        EXPECT_EQ(b.children, a.children);
    }
}
