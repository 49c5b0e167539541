// The show model's link against the QLab stand-in on real UDP sockets.
#include "support/LinkTestSupport.h"
#include "support/ShowModelFixture.h"

#include "qlab-sim/FakeQLab.h"

#include "shared/OSCMessage.h"

#include "support/TestUtil.h"

#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;
using qlabsim::FakeQLab;

namespace {

const QByteArray workspaceJson = R"({
    "uniqueID": "WS-LINK", "displayName": "  Link Test.qlab5 ",
    "cueLists": [ { "uniqueID": "L1", "name": "Main", "cues": [
        { "uniqueID": "C1", "number": "1", "name": "Intro", "type": "Audio",
          "fileTarget": "/show/intro.wav", "duration": 10 } ] } ] })";

const QStringList statusTexts{"连接失败", "监听器启动失败", "未收到 QLab 回复", "未连接"};

struct QLabLoopbackTest : ShowModelFixture {
    ManualClock showClock;
    std::unique_ptr<FakeQLab> qlab;
    quint16 replyPort = 0;
    OSCManager* model = nullptr;
    QStringList statuses; // status texts written into the active cue name, in order
    Subscription statusLog;

    // A stand-in and a model whose link points at it; `host` is where the model finds it.
    void start(const QString& host = "127.0.0.1", bool acceptRemote = false)
    {
        statusLog.reset();
        manager.reset();
        qlab.reset();
        replyPort = freeUdpPort();
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(workspaceJson, &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        qlab = FakeQLab::start(*workspace,
                               {.port = 0,
                                .replyPort = replyPort,
                                .clock = &showClock,
                                .record = true,
                                .acceptRemote = acceptRemote},
                               &error);
        ASSERT_TRUE(qlab) << error.toStdString();
        model = &build(OSCManager::LinkOptions{replyPort, 3s, {}});
        model->qlabHost = host;
        model->qlabPort = quint16(qlab->port());
        statuses.clear();
        statusLog = model->activeCueName.subscribe([this](const QString& name) {
            if (statusTexts.contains(name))
                statuses << name;
        });
        statuses.clear();
    }

    // Opens the link and waits until its sender is ready (the poll tick runs from then on).
    void connectSender()
    {
        model->reconnect();
        ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); }));
    }

    // Everything the model sent before now has reached the stand-in: a marker sent now from
    // another socket arrives after it.
    void flushToQLab()
    {
        static int markers = 0;
        const std::string marker = "/marker" + std::to_string(++markers);
        QUdpSocket socket;
        socket.writeDatagram(encodeOSCMessage(QString::fromStdString(marker)),
                             QHostAddress::LocalHost, quint16(qlab->port()));
        ASSERT_TRUE(waitUntil([&] { return qlab->countReceived(marker) == 1; }));
    }
};

// A socket that holds a UDP port without letting others share it.
struct PortHolder {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    explicit PortHolder(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHolder() { ::close(fd); }
    bool bound = false;
};

} // namespace

TEST_F(QLabLoopbackTest, LinkStatesAndTexts)
{
    struct Row {
        const char* name;
        std::function<void(QLabLoopbackTest&)> act;
        bool connected;
        QStringList statuses;
    };
    const Row rows[] = {
        {"silent peer",
         [](QLabLoopbackTest& t) {
             t.qlab->setReplyDropRate(1.0, 1);
             t.connectSender();
             t.model->requestWorkspaces();
             t.scheduler.advance(2900ms);
             runPostedWork();
             EXPECT_TRUE(t.statuses.isEmpty());
             t.scheduler.advance(100ms);
             runPostedWork();
             // Nothing leaves the machine afterwards.
             t.model->send("/after");
             t.scheduler.advance(1s);
             t.flushToQLab();
             EXPECT_EQ(t.qlab->countReceived("/workspaces", qlabsim::Transport::Udp), 1);
             EXPECT_EQ(t.qlab->countReceived("/after"), 0);
         },
         false,
         {"未收到 QLab 回复"}},
        {"any reply",
         [](QLabLoopbackTest& t) {
             t.connectSender();
             t.model->requestWorkspaces();
             ASSERT_TRUE(waitUntil([&] { return t.model->isConnected.get(); }));
         },
         true,
         {}},
        {"reconnect while connected keeps the workspace",
         [](QLabLoopbackTest& t) {
             t.connectSender();
             t.model->send("/cue/playhead/name");
             ASSERT_TRUE(waitUntil([&] { return t.model->dataCache().workspaceId.has_value(); }));
             ASSERT_TRUE(waitUntil([&] { return t.model->isConnected.get(); }));
             t.model->reconnect();
             EXPECT_FALSE(t.model->isConnected);
             EXPECT_EQ(t.model->dataCache().workspaceId, "WS-LINK");
             ASSERT_TRUE(waitUntil([&] { return t.model->link().isPolling(); }));
             t.model->requestWorkspaces();
             ASSERT_TRUE(waitUntil([&] { return t.model->isConnected.get(); }));
         },
         true,
         {}},
        {"disconnect twice",
         [](QLabLoopbackTest& t) {
             t.connectSender();
             t.model->requestWorkspaces();
             ASSERT_TRUE(waitUntil([&] { return t.model->isConnected.get(); }));
             t.model->disconnect();
             t.model->disconnect();
             EXPECT_EQ(t.model->playheadCueName.get(), "未连接");
             t.model->send("/after");
             t.flushToQLab();
             EXPECT_EQ(t.qlab->countReceived("/after"), 0);
         },
         false,
         {"未连接", "未连接"}},
        {"reply port taken",
         [](QLabLoopbackTest& t) {
             PortHolder holder(t.replyPort);
             ASSERT_TRUE(holder.bound);
             t.connectSender();
             // The queries still go out; no answer can come back.
             t.model->requestWorkspaces();
             t.flushToQLab();
             EXPECT_EQ(t.qlab->countReceived("/workspaces", qlabsim::Transport::Udp), 1);
             t.scheduler.advance(3s);
             runPostedWork();
         },
         false,
         {"监听器启动失败", "未收到 QLab 回复"}},
        {"unresolvable host",
         [](QLabLoopbackTest& t) {
             t.model->qlabHost = "no-such-host.invalid";
             t.model->reconnect();
             ASSERT_TRUE(waitUntil([&] { return !t.statuses.isEmpty(); }, 15000));
             t.model->send("/after");
             t.scheduler.advance(3s);
             runPostedWork();
         },
         false,
         {"连接失败"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        row.act(*this);
        EXPECT_EQ(model->isConnected.get(), row.connected);
        EXPECT_EQ(statuses, row.statuses);
    }
}

// A reply names the workspace; its name comes from QLab's workspace list, and requests about
// cues go to that workspace from then on.
TEST_F(QLabLoopbackTest, WorkspaceNameAndAddressPrefix)
{
    start();
    EXPECT_EQ(model->workspaceAddress("/go"), "/go");
    connectSender(); // the first poll goes out at once; its replies name the workspace
    ASSERT_TRUE(waitUntil([&] { return model->workspaceDisplayName.get() == "Link Test"; }));
    EXPECT_GE(qlab->countReceived("/workspaces"), 1);
    EXPECT_EQ(qlab->countReceived("/workspace/WS-LINK/workspaces"), 0); // always bare

    model->send(model->workspaceAddress("/go"));
    ASSERT_TRUE(waitUntil([&] { return qlab->countReceived("/workspace/WS-LINK/go") == 1; }));
    EXPECT_EQ(qlab->countReceived("/go"), 0);
}

// Replies count only from the QLab machine: a datagram from another address, even one shaped
// like a QLab reply, changes nothing.
TEST_F(QLabLoopbackTest, DatagramFromAForeignAddressIsIgnored)
{
    const auto lanAddress = nonLoopbackIPv4();
    if (!lanAddress)
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    start(lanAddress->toString(), true);
    connectSender();

    QUdpSocket stranger;
    stranger.bind(QHostAddress::LocalHost, 0);
    stranger.writeDatagram(R"({"workspace_id":"EVIL","status":"error"})", QHostAddress::LocalHost,
                           replyPort);
    model->requestWorkspaces(); // answered from the QLab machine's address
    ASSERT_TRUE(waitUntil([&] { return model->isConnected.get(); }));
    // Both came to the one reply socket, the stranger's first. A workspace taken from it would
    // have been asked for its cue lists.
    runPostedWork();
    flushToQLab();
    for (const std::string& address : qlab->receivedAddresses())
        EXPECT_FALSE(QString::fromStdString(address).contains("EVIL")) << address;
    EXPECT_NE(model->dataCache().workspaceId, "EVIL");
}
