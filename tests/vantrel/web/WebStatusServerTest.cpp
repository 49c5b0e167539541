// The web service as the program runs it: settings, listener lifecycle, and requests that reach
// a real show model on the main thread.
#include "web/WebStatusServer.h"

#include "web/StatusSnapshot.h"
#include "web/WebListener.h"

#include "WebTestSupport.h"

#include "support/WebServiceFixture.h"

#include "waveform/WaveformStore.h"

#include "shared/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;
using test::httpGet;
using test::httpPost;
using test::waitUntil;

namespace {

// The upload body for the uploader test. The inventory later returns its fingerprint string
// unchanged under "intro.wav", the path's last component without "/show/".
const QByteArray oneWaveform =
    R"({"paths":["/show/intro.wav"],"duration":12.5,"stereo":false,"left":[0.1,0.5,0.2],)"
    R"("fingerprint":"1000|1700000000"})";

class WebStatusServerTest : public test::WebServiceFixture {};

} // namespace

TEST_F(WebStatusServerTest, ReadsItsSettingsAtConstruction)
{
    // Each port is a QVariant, so that a row can store an integer, a double or a text under the
    // same key, or leave the key absent.
    struct Row {
        const char* name;
        QVariant port; // invalid: nothing stored
        quint16 expected;
    };
    // 1023 and 1024 sit on either side of the lowest accepted port, and 65535 is the highest.
    // 70000 would become 4464 if it were narrowed to 16 bits unchecked, so expecting 8787 proves
    // the range test comes first. A text is refused even when it spells a valid number, while a
    // double without a fraction is taken.
    const Row rows[] = {
        {"nothing", QVariant(), 8787},        {"80", 80, 8787},
        {"70000", 70000, 8787},               {"a text", QString("9000"), 8787},
        {"1023", 1023, 8787},                 {"1024", 1024, 1024},
        {"65535", 65535, 65535},              {"9000", 9000, 9000},
        {"a whole double", 9001.0, 9001},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so a port stored by one row cannot reach the next.
        test::ShowModelHolder holder;
        if (row.port.isValid())
            holder.store.setValue(WebStatusServer::portKey, row.port);
        WebStatusServer service(holder.store);
        EXPECT_EQ(service.port(), row.expected);
        EXPECT_FALSE(service.isEnabled());
        EXPECT_FALSE(service.isRunning());
        EXPECT_EQ(service.lastError(), std::nullopt);
        EXPECT_TRUE(service.addresses().isEmpty());
        // Reading writes nothing back.
        EXPECT_EQ(holder.store.value(WebStatusServer::portKey), row.port);
    }

    test::ShowModelHolder holder;
    // Stored before the server is built, because the constructor is what reads the switch.
    holder.store.setBool(WebStatusServer::enabledKey, true);
    WebStatusServer enabled(holder.store);
    EXPECT_TRUE(enabled.isEnabled());
}

TEST_F(WebStatusServerTest, ListensOnlyOnceAttached)
{
    makeServer();
    // Gives anything the constructor may have queued for the main thread a chance to run, so the
    // checks below don't pass merely because they came too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(listeningPort(), 0);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->manager(), nullptr);

    attachAndWait();
    EXPECT_EQ(server->manager(), model);
    EXPECT_EQ(listeningPort(), server->port());
    EXPECT_EQ(server->lastError(), std::nullopt);
    // The machine's IPv4 addresses, without the loopback interface's.
    EXPECT_EQ(server->addresses(), WebListener::lanAddresses());
    EXPECT_FALSE(server->addresses().contains("127.0.0.1"));

    // A second attach (another main window, the settings window) opens nothing new.
    server->attach(*model);
    // Still the same port, and still answering: the repeated attach neither moved nor closed the
    // listener.
    EXPECT_EQ(listeningPort(), server->port());
    EXPECT_EQ(httpGet(server->port(), "/api/ready").status, 200);
}

// The switch governs the page, its status and its timer, which answer 404 while it is off. The
// readiness check and the waveform requests answer either way, so turning the page off must not
// close the listener.
TEST_F(WebStatusServerTest, ServesTheUploaderWhileThePageIsOff)
{
    makeServer();
    attachAndWait();
    const quint16 port = server->port();

    EXPECT_EQ(httpGet(port, "/api/ready").body, R"({"ok":true})");
    EXPECT_EQ(httpGet(port, "/").status, 404);
    EXPECT_EQ(httpGet(port, "/api/status").status, 404);
    EXPECT_EQ(httpPost(port, "/api/timer", R"({"action":"start"})").status, 404);
    EXPECT_EQ(httpPost(port, "/api/waveform/batch", oneWaveform).body, R"({"ok":true})");
    EXPECT_EQ(httpGet(port, "/api/waveform/inventory").body,
              R"({"files":{"intro.wav":"1000|1700000000"}})");

    // The switch serves the page at once, on the same listener, and is saved.
    server->isEnabled = true;
    EXPECT_EQ(show.store.exactBool(WebStatusServer::enabledKey), true);
    // The setting is saved by the time the assignment returns, but the effect on requests is
    // polled for, so the test doesn't depend on when the listener takes it up.
    ASSERT_TRUE(waitUntil([&] { return httpGet(port, "/").status == 200; }));
    EXPECT_EQ(httpGet(port, "/api/status").status, 200);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(listeningPort(), port);

    server->isEnabled = false;
    EXPECT_EQ(show.store.exactBool(WebStatusServer::enabledKey), false);
    ASSERT_TRUE(waitUntil([&] { return httpGet(port, "/").status == 404; }));
    EXPECT_EQ(httpGet(port, "/api/ready").status, 200);
}

// An assigned port is treated differently from a stored one: 80 assigned here becomes 1024,
// whereas 80 found in the settings at construction gives the default 8787.
TEST_F(WebStatusServerTest, RaisesALowPortTo1024)
{
    makeServer();
    std::vector<quint16> seen;
    // Whatever the subscription reports while it is being made is dropped by the clear below, so
    // the list holds only what the assignment causes.
    const Subscription log = server->port.subscribe([&](quint16 p) { seen.push_back(p); });
    seen.clear();

    server->port = 80;
    EXPECT_EQ(server->port(), 1024);
    EXPECT_EQ(show.store.integer(WebStatusServer::portKey, 0, 65535), 1024);
    EXPECT_EQ(seen, (std::vector<quint16>{1024})) << "later observers never see the low port";
}

// A change takes two steps: the listener closes without any scheduler time passing, then the new
// port opens after 350 ms on the web scheduler. Between them the server is not running and has no
// addresses.
TEST_F(WebStatusServerTest, APortChangeReopensTheListenerLater)
{
    makeServer();
    attachAndWait();
    const quint16 oldPort = server->port();
    const quint16 newPort = test::freeTcpPort();

    server->port = newPort;
    EXPECT_EQ(show.store.integer(WebStatusServer::portKey, 0, 65535), newPort);
    ASSERT_TRUE(waitUntil([&] { return !server->isRunning(); }));
    EXPECT_EQ(listeningPort(), 0);
    EXPECT_TRUE(server->addresses().isEmpty());
    // Status 0 stands for no HTTP answer at all, unlike a 404, which would mean that something
    // still listens there.
    EXPECT_EQ(httpGet(oldPort, "/api/ready").status, 0) << "the old port is closed at once";

    // Time moves only by these calls, so 349 ms and then 1 ms pin the delay to exactly 350 ms.
    advanceWeb(349ms);
    EXPECT_EQ(listeningPort(), 0);
    advanceWeb(1ms);
    EXPECT_EQ(listeningPort(), newPort);
    ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
    EXPECT_EQ(httpGet(newPort, "/api/ready").status, 200);
}

// The expected times fit six retries whose waits grow by 250 ms, at 0.25, 0.75, 1.5, 2.5, 3.75 and
// 5.25 s. A port freed at 1 s is therefore picked up at 1.5 s, and one that stays taken gives its
// error at 5.25 s.
TEST_F(WebStatusServerTest, RetriesAPortInUseSixTimes)
{
    struct Row {
        const char* name;
        std::chrono::milliseconds releasedAfter; // the holder lets go then
        std::chrono::milliseconds runningAt;     // 0: never; its error shows at 5.25 s
    };
    const Row rows[] = {
        {"freed after a second", 1000ms, 1500ms},
        {"held throughout", 10000ms, 0ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Listening on port 0 lets the system pick a free port, which stays taken for as long as
        // this object lives.
        auto holder = std::make_unique<QTcpServer>();
        ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, 0));
        makeServer(holder->serverPort());
        server->attach(*model);
        // The empty call returns once the queue's earlier work is done, so the first attempt to
        // listen has failed before the clock starts moving.
        server->queue().sync([] {});

        std::chrono::milliseconds now{0};
        // The loop stops one 10 ms step short of the deciding moment, at 1490 ms or 5240 ms, and
        // the single step after it must bring the change.
        const auto until = row.runningAt.count() ? row.runningAt : 5250ms;
        while (now < until - 10ms) {
            advanceWeb(10ms);
            now += 10ms;
            // The equality needs a release time that is a multiple of the 10 ms step. The second
            // row's 10000 ms lies beyond the loop's end, so that port is never released.
            if (now == row.releasedAfter)
                holder.reset();
            ASSERT_EQ(listeningPort(), 0) << "at " << now.count() << " ms";
        }
        // Delivers an error that may already be queued for the main thread; without this, a
        // premature one would go unnoticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(server->lastError(), std::nullopt) << "no error while retries remain";
        EXPECT_FALSE(server->isRunning());

        advanceWeb(10ms);
        if (row.runningAt.count()) {
            EXPECT_NE(listeningPort(), 0);
            ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
            EXPECT_EQ(server->lastError(), std::nullopt);
        } else {
            ASSERT_TRUE(waitUntil([&] { return server->lastError().has_value(); }));
            EXPECT_TRUE(server->lastError()->contains("in use")) << server->lastError()->toStdString();
            EXPECT_FALSE(server->isRunning());
            EXPECT_TRUE(server->addresses().isEmpty());
            advanceWeb(10s);
            EXPECT_EQ(listeningPort(), 0) << "nothing restarts a failed listener by itself";
        }
        // The server goes before the next row makes its own, and before the port's holder leaves
        // scope.
        server.reset();
    }
}

TEST_F(WebStatusServerTest, AnswersTheStatusOfTheShowModel)
{
    show.store.setBool(WebStatusServer::enabledKey, true);
    makeServer();
    attachAndWait();
    model->playheadCueName = "Finale";
    model->playheadCueTargetNumber = QString("10");

    const auto first = httpGet(server->port(), "/api/status");
    ASSERT_EQ(first.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(first.body).object();
    EXPECT_EQ(json["next"].toObject()["name"], "Finale");
    // The page gets the cue number with a "#" in front: "10" in the model becomes "#10".
    EXPECT_EQ(json["next"].toObject()["number"], "#10");
    EXPECT_EQ(first.header("ETag"), entityTag(first.body).toUtf8());

    // Sends the tag back exactly as received. A 304 needs the snapshot to be unchanged between the
    // two requests, its time of day included, since the tag is computed from the body.
    const auto again =
        httpGet(server->port(), "/api/status", "If-None-Match: " + first.header("ETag") + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.isEmpty());
    EXPECT_EQ(again.header("ETag"), first.header("ETag"));

    // With the show model gone the page gets the empty snapshot.
    show.manager.reset();
    // Compared byte for byte, so a trace of the "Finale" cue set above would fail it.
    EXPECT_EQ(httpGet(server->port(), "/api/status").body, encodeSnapshot(emptySnapshot()));
}

TEST_F(WebStatusServerTest, RunsTheStopwatchFromThePage)
{
    show.store.setBool(WebStatusServer::enabledKey, true);
    makeServer();
    attachAndWait();
    const quint16 port = server->port();

    // Actions are case-sensitive, and 204 is the answer even to an unknown action or a body that
    // isn't JSON. The status therefore says nothing about the effect, and the tests look at the
    // model instead.
    EXPECT_EQ(httpPost(port, "/api/timer", R"({"action":"Start"})").status, 204);
    EXPECT_EQ(httpPost(port, "/api/timer", "not json").status, 204);
    // A command wrongly passed on would run here; without this the next check could pass just
    // because it was still queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isTimerRunning());

    EXPECT_EQ(httpPost(port, "/api/timer", R"({"action":"start"})").status, 204);
    // The start must have reached the model before the clock advances, or the 2.5 s would not be
    // counted in full.
    ASSERT_TRUE(waitUntil([&] { return model->isTimerRunning(); }));
    show.scheduler.advance(2500ms); // the stopwatch's clock, and the UI tick that reads it
    EXPECT_EQ(httpPost(port, "/api/timer", R"({"action":"stop"})").status, 204);
    ASSERT_TRUE(waitUntil([&] { return !model->isTimerRunning(); }));
    EXPECT_DOUBLE_EQ(model->timerElapsedTime(), 2.5);
    EXPECT_EQ(QJsonDocument::fromJson(httpGet(port, "/api/status").body)["timer"].toObject()["label"],
              "00:00:02.5");

    EXPECT_EQ(httpPost(port, "/api/timer", R"({"action":"reset"})").status, 204);
    ASSERT_TRUE(waitUntil([&] { return model->timerElapsedTime() == 0; }));
}

TEST_F(WebStatusServerTest, AnswersEveryPollerThatWaitedForTheMainThread)
{
    show.store.setBool(WebStatusServer::enabledKey, true);
    makeServer();
    attachAndWait();

    // The requests arrive while the main thread is busy; they wait for it together (as many as
    // one client address may have open).
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // The socket waits in this loop don't run the main thread's event loop, so no snapshot can be
    // built until all sixteen requests have been sent.
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(clients.back()->waitForConnected());
        clients.back()->write("GET /api/status HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(clients.back()->waitForBytesWritten());
    }
    QByteArray first;
    for (auto& client : clients) {
        QByteArray answer;
        // The server closes the connection after its answer, which marks the end of the body.
        // Waiting also runs the main thread's events, which lets the snapshot be built.
        ASSERT_TRUE(waitUntil([&] {
            answer += client->readAll();
            return client->state() == QAbstractSocket::UnconnectedState;
        }));
        answer += client->readAll();
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(100).constData();
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        if (first.isEmpty())
            first = body;
        // Every waiting request must get the same bytes as the first.
        EXPECT_EQ(body, first);
    }
}

TEST_F(WebStatusServerTest, GoesAwayWithRequestsStillWaitingForTheMainThread)
{
    show.store.setBool(WebStatusServer::enabledKey, true);
    makeServer();
    attachAndWait();

    // The main thread runs no events below, so the snapshots these wait for are never built.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(clients.back()->waitForConnected());
        clients.back()->write("GET /api/status HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(clients.back()->waitForBytesWritten());
    }
    // Polled without running the main thread's events.
    QDeadlineTimer deadline(5000);
    int accepted = 0;
    while (accepted < 8 && !deadline.hasExpired()) {
        // The count is read on the server's own queue, where connections are handled, and the loop
        // sleeps instead of processing events, which would let the requests be answered.
        server->queue().sync([&] { accepted = server->connectionCount(); });
        QThread::msleep(1);
    }
    ASSERT_EQ(accepted, 8);

    // This runs on the very thread the eight requests are waiting for, so destruction must drop
    // them; waiting for their answers here would never end.
    server.reset();
    for (auto& client : clients) {
        ASSERT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_TRUE(client->readAll().isEmpty()) << "closed unanswered";
    }
}

// Real Bonjour, as BonjourAdvertiserTest: scripts/bonjour-test-env.sh runs it beside an
// avahi-daemon of its own; elsewhere it skips when no daemon answers.
TEST_F(WebStatusServerTest, AdvertisesTheListenerByBonjour)
{
    // With this variable set, a missing tool or daemon fails the test instead of skipping it, so a
    // run meant to cover Bonjour can't pass without doing so.
    const bool required = qEnvironmentVariableIsSet("VANTREL_BONJOUR_REQUIRED");
    if (QStandardPaths::findExecutable("avahi-browse").isEmpty()) {
        if (required)
            FAIL() << "avahi-browse (package avahi-utils) is not installed";
        GTEST_SKIP() << "avahi-browse (package avahi-utils) is not installed";
    }
    // On every address, as it is advertised. A port found free can be taken by a test running
    // beside this one before the listener binds it, and the listener's own retries wait on this
    // test's scheduler: another port then.
    WebStatusServer::Options options;
    options.defaults = &show.store;
    options.waveformStore = &waveforms;
    options.webScheduler = &webScheduler;
    // The port is stored before each server is built, since construction reads it. The new server
    // exists briefly beside the failed one it replaces, which is harmless because it listens only
    // once attached.
    for (int attempt = 0; attempt < 3 && !(server && server->isRunning()); ++attempt) {
        show.store.setInteger(WebStatusServer::portKey, test::freeTcpPort());
        server = std::make_unique<WebStatusServer>(options);
        server->attach(*model);
        waitUntil([&] { return server->isRunning(); });
    }
    ASSERT_TRUE(server->isRunning());
    bool advertising = false;
    server->queue().sync([&] { advertising = server->isAdvertising(); });
    if (!advertising) {
        const std::string why = "no Bonjour daemon answers; run the test under "
                                "scripts/bonjour-test-env.sh";
        if (required)
            FAIL() << why;
        GTEST_SKIP() << why;
    }

    // =;interface;protocol;name;type;domain;host;address;port;txt
    const auto listed = [](quint16 port) {
        // The options resolve each service, print it in parsable form and exit after the current
        // list instead of browsing on.
        QProcess browser;
        browser.start("avahi-browse", {"-rpt", "_vantrel._tcp"});
        if (!browser.waitForFinished(20000))
            return false;
        for (const QByteArray& line : browser.readAllStandardOutput().split('\n')) {
            // Only lines starting with "=" are resolved entries that carry a port. It is the ninth
            // field, index 8, hence the size check before it is read.
            const QList<QByteArray> fields = line.split(';');
            if (line.startsWith("=;") && fields.size() > 8 && fields[4] == "_vantrel._tcp" &&
                fields[8] == QByteArray::number(port))
                return true;
        }
        return false;
    };
    const quint16 oldPort = server->port();
    EXPECT_TRUE(waitUntil([&] { return listed(oldPort); }, 20000));

    // A port change withdraws the advertisement with the listener and brings both back.
    const quint16 newPort = test::freeTcpPort();
    server->port = newPort;
    ASSERT_TRUE(waitUntil([&] { return !server->isRunning(); }));
    server->queue().sync([&] { advertising = server->isAdvertising(); });
    EXPECT_FALSE(advertising);
    // The same 350 ms reopening delay as for any port change; real time passing would not bring
    // the listener back.
    advanceWeb(350ms);
    ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
    // Both conditions must hold in one poll, since the daemon may list the new port before it has
    // dropped the old one.
    EXPECT_TRUE(waitUntil([&] { return listed(newPort) && !listed(oldPort); }, 20000));
}
