/*
 * Checks how the show model takes in bytes from QLab: which datagrams complete the handshake,
 * which give a workspace id, and how that id shapes later requests. Datagrams built here as bare
 * JSON or as OSC packets go straight into handleDatagram; the posted work then has to run before
 * the model's state and the messages caught by the fake sender are compared. The tables run many
 * rows against one model, so each row first resets the state it depends on.
 */
#include "LinkTestSupport.h"
#include "ShowModelFixture.h"

#include "show/OSCMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Compact output starts directly with the opening brace, so a row that wants leading white space
// has to add it itself.
QByteArray jsonText(const QJsonObject& reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// QLab's usual reply: "/reply" + the address, the reply object as its one string argument.
QByteArray oscReply(const QString& address, const QJsonObject& reply)
{
    return encodeOSCStringMessage("/reply" + address, QString::fromUtf8(jsonText(reply)));
}

// Address and tags are written as OSC strings, but the arguments are appended as given. The caller
// must encode and pad them to suit the tags, which also allows packets with a tag the parser
// doesn't know.
QByteArray oscPacket(const QString& address, const QString& tags, const QByteArray& arguments = {})
{
    QByteArray packet;
    appendOSCString(address, packet);
    appendOSCString(tags, packet);
    return packet + arguments;
}

// The show model over fake senders: the test makes the sender ready and reads what it sent.
struct ReplyIntakeTest : ShowModelFixture {
    FakeSenders senders;
    OSCManager* model = nullptr;

    void SetUp() override
    {
        // GoogleTest creates a new fixture for each test, so only the rows within one test share
        // this model.
        model = &build(OSCManager::LinkOptions{freeUdpPort(), 3s, senders.factory()});
    }
    // A fresh link whose sender is ready and which has heard nothing yet.
    SenderProbe& openFresh()
    {
        // Disconnecting comes first because a reconnect alone keeps the workspace id, and an id
        // from one row would then show up in the next.
        model->disconnect();
        model->reconnect();
        // The state goes to the newest sender, the one the reconnect made, so this must follow the
        // reconnect.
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
    // Four zero bytes are the int32 argument 0, and the JSON follows as a padded string. The ",is"
    // row uses both; the ",xs" row drops the first four bytes, so its JSON must be found with the
    // unknown tag taking up no argument bytes.
    QByteArray intThenJson = QByteArray(4, '\0');
    appendOSCString(R"({"workspace_id":"W5","status":"ok"})", intThenJson);

    struct Row {
        const char* name;
        QByteArray datagram;
        bool isReply;
        // Empty means the cache must still hold no id after the datagram, even where the datagram
        // counts as a reply.
        std::optional<QString> workspaceId;
    };
    // An id with a slash is refused because it becomes part of later addresses: "W/cue/1" would
    // give "/workspace/W/cue/1/go". Literals with embedded zero bytes pass their length, since
    // they would otherwise end at the first zero.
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
        {"number before the JSON argument", oscPacket("/reply/cue/active/name", ",is", intThenJson),
         true, "W5"},
        {"unknown tag before the JSON argument", oscPacket("/reply/x", ",xs", intThenJson.mid(4)),
         true, "W5"},
        {"OSC address without type tags", QByteArray("/cue\0\0\0\0", 8), true, {}},
        {"OSC with an empty address", QByteArray("\0\0\0\0,\0\0\0", 8), false, {}},
        {"three bytes", QByteArray("/a\0", 3), false, {}},
        {"not UTF-8, so not JSON", "{\xff \"status\":\"ok\"}", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SenderProbe& sender = openFresh();
        model->handleDatagram(row.datagram);
        runPostedWork();
        EXPECT_EQ(model->isConnected.get(), row.isReply);
        EXPECT_EQ(model->dataCache().workspaceId, row.workspaceId);
        // A named workspace is followed by a request for the workspace list.
        const auto sent = sender.sentMessages();
        // Comparing the two truth values checks both directions: a row without an id must not end
        // with this request either. The emptiness test guards back().
        EXPECT_EQ(!sent.empty() && sent.back() == encodeOSCMessage("/workspaces"),
                  row.workspaceId.has_value());
    }
}

TEST_F(ReplyIntakeTest, WorkspaceListGivesTheDisplayName)
{
    // The wanted workspace is second, so taking the first entry would show "Other". Its name also
    // has to lose the outer spaces and the ".qlab5" ending.
    const QJsonArray list{QJsonObject{{"uniqueID", "W0"}, {"displayName", "Other"}},
                          QJsonObject{{"uniqueID", "W1"}, {"displayName", " Main Show.qlab5 "}}};
    struct Row {
        const char* name;
        QByteArray datagram;
        QString shown;
    };
    // "/workspacesX" must not match as a mere prefix, and a reply object without an address has to
    // be recognised by its OSC address.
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
        // The list replies carry no workspace_id, so the id to look up is put in the cache
        // directly.
        model->updateDataCache([](CueDataCache& cache) { cache.workspaceId = "W1"; });
        // A known name tells an ignored reply from an applied one, and keeps an earlier row's
        // "Main Show" from passing for this row's result.
        model->workspaceDisplayName = "Before";
        model->handleDatagram(row.datagram);
        runPostedWork();
        EXPECT_EQ(model->workspaceDisplayName.get(), row.shown);
    }
}

// Every reply that names the workspace asks for the list again, also for the same workspace;
// and from then on requests about cues carry the workspace's prefix.
TEST_F(ReplyIntakeTest, NamedWorkspaceAddressesLaterRequests)
{
    SenderProbe& sender = openFresh();
    EXPECT_EQ(model->workspaceAddress("/go"), "/go");
    const QByteArray reply =
        oscReply("/cue/playhead/name", {{"workspace_id", "W7"}, {"data", "x"}});
    model->handleDatagram(reply);
    model->handleDatagram(reply);
    runPostedWork();
    // The whole list is compared, so the two requests must also be the only messages sent since
    // the link opened.
    EXPECT_EQ(sender.sentMessages(), (std::vector<QByteArray>{encodeOSCMessage("/workspaces"),
                                                              encodeOSCMessage("/workspaces")}));
    EXPECT_EQ(model->workspaceAddress("/go"), "/workspace/W7/go");
    EXPECT_EQ(model->workspaceAddress("/cue/active/uniqueID"), "/workspace/W7/cue/active/uniqueID");

    // A reconnect keeps the workspace; a disconnect forgets it.
    model->reconnect();
    EXPECT_EQ(model->workspaceAddress("/go"), "/workspace/W7/go");
    model->disconnect();
    EXPECT_EQ(model->workspaceAddress("/go"), "/go");
}
