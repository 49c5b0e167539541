// The qlab-sim program against liblo's own command-line tools as real OSC peers: oscsend asks,
// oscdump listens on the reply port and prints what QLab's replies look like on the wire.
#include "SlipTcpPeer.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

using vantrel::test::SlipTcpPeer;
using vantrel::test::waitUntil;

namespace {

// Collects a process's output as it comes.
class Program {
public:
    // Returns without waiting for the process. A program that fails to start shows up later, as
    // output that does not come. The channels stay separate so that error text is read on its own
    // and does not mix into output().
    Program(const QString& path, const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(path, arguments);
    }
    ~Program()
    {
        // A failed ASSERT leaves the test early, so a child may still be running here; it is
        // killed and given up to 5 s to go.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    QString output()
    {
        // QProcess hands over each byte once. Collecting them in m_output lets callers search
        // everything printed since the start, as often as they like.
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    // Searches all output so far, so text printed before the call counts too. It cannot tell a
    // second printing of the same text from the first.
    bool waitForOutput(const QString& text)
    {
        return waitUntil([&] { return output().contains(text); });
    }

private:
    QProcess m_process;
    QString m_output;
};

int freeUdpPort()
{
    QUdpSocket probe;
    // Binding to port 0 lets the system choose a free port. The probe closes on return, which
    // leaves the port for oscdump to bind. A result of 0 means that the bind failed.
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// The JSON argument of the last line oscdump printed for a reply path.
QJsonObject dumpedReply(const QString& dump, const QString& path)
{
    QJsonObject found;
    for (const QString& line : dump.split('\n')) {
        // The space before the path and the " s " after it keep a path from matching as part of a
        // longer one, and accept only replies with a single string argument.
        const int at = line.indexOf(' ' + path + " s \"");
        if (at < 0)
            continue;
        // The JSON holds quotes of its own and is printed between two more, so the text runs from
        // the first quote after the path to the last one on the line.
        const int start = line.indexOf('"', at) + 1;
        found = QJsonDocument::fromJson(line.mid(start, line.lastIndexOf('"') - start).toUtf8())
                    .object();
    }
    // Empty when no line matched or the last match was not a JSON object; a caller's value()
    // checks then fail on missing fields.
    return found;
}

} // namespace

TEST(QLabSimProgram, AnswersOscsendInQLabsReplyFormAndTakesConsoleCommands)
{
    const QString oscsend = QStandardPaths::findExecutable("oscsend");
    const QString oscdump = QStandardPaths::findExecutable("oscdump");
    ASSERT_FALSE(oscsend.isEmpty() || oscdump.isEmpty())
        << "liblo-tools (oscsend, oscdump) is needed";

    const int dumpPort = freeUdpPort();
    ASSERT_NE(dumpPort, 0);
    // -L makes oscdump write line by line although its output is a pipe; otherwise replies could
    // sit in its buffer while the test waits.
    Program dump(oscdump, {"-L", QString::number(dumpPort)});
    // Port 0 leaves the choice of port to the program; the test reads the actual one from the
    // "listening" line.
    Program sim(QLAB_SIM_PROGRAM, {"--workspace", QLAB_SIM_DEMO_WORKSPACE, "--port", "0",
                                   "--reply-port", QString::number(dumpPort)});
    ASSERT_TRUE(sim.waitForOutput("listening on UDP port ")) << sim.output().toStdString();
    const auto match = QRegularExpression("listening on UDP port (\\d+)").match(sim.output());
    const QString simPort = match.captured(1);
    EXPECT_TRUE(sim.output().contains("workspace \"Demo Show.qlab5\""))
        << sim.output().toStdString();

    // Ask until oscdump, which may still be starting, shows the answer.
    auto askUntilAnswered = [&](const QString& address, const QString& replyPath) {
        // A UDP reply sent before oscdump listens is lost, so one query is not enough: each round
        // sends again and then watches the dump for 300 ms, for 10 s in all. The dump keeps old
        // lines, so a path asked a second time would count as answered at once; each path is asked
        // only once here.
        return waitUntil(
            [&] {
                QProcess::execute(oscsend, {"127.0.0.1", simPort, address});
                return waitUntil([&] { return dump.output().contains(' ' + replyPath + ' '); },
                                 300);
            },
            10000);
    };

    ASSERT_TRUE(askUntilAnswered("/workspaces", "/reply/workspaces"))
        << dump.output().toStdString();
    const QJsonObject workspaces = dumpedReply(dump.output(), "/reply/workspaces");
    EXPECT_EQ(workspaces.value("address").toString(), "/workspaces");
    EXPECT_EQ(workspaces.value("status").toString(), "ok");
    EXPECT_EQ(workspaces.value("data").toArray().at(0).toObject().value("displayName").toString(),
              "Demo Show.qlab5");

    // GO typed at the console plays the first cue; QLab's active cue is then the preshow music.
    sim.process().write("go\n");
    // Waiting for this line puts the GO before the query. Console input and OSC arrive by
    // different ways, so their order is not given otherwise.
    ASSERT_TRUE(sim.waitForOutput("running 1 \"Preshow music\"")) << sim.output().toStdString();
    ASSERT_TRUE(askUntilAnswered("/cue/active/name", "/reply/cue/active/name"));
    const QJsonObject active = dumpedReply(dump.output(), "/reply/cue/active/name");
    EXPECT_EQ(active.value("data").toString(), "Preshow music");
    EXPECT_EQ(active.value("workspace_id").toString(), "9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12");

    // Commands are printed as they arrive.
    QProcess::execute(
        oscsend, {"127.0.0.1", simPort, "/workspace/9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12/pause"});
    EXPECT_TRUE(sim.waitForOutput("/workspace/9E2B7C54-1D3A-4F6B-8C21-7A5D3E9F0B12/pause"));
    EXPECT_TRUE(sim.output().contains("/cue/active/name  (1 reply)"));

    sim.process().terminate(); // SIGTERM ends it cleanly
    EXPECT_TRUE(sim.process().waitForFinished(5000));
    // Qt reports CrashExit for a process that a signal ended, so NormalExit with code 0 shows that
    // the program caught SIGTERM and left by itself.
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
}

TEST(QLabSimProgram, RefusesAWorkspaceItCannotRead)
{
    Program sim(QLAB_SIM_PROGRAM, {"--workspace", "/nonexistent/show.json", "--port", "0"});
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    // The program has to give up at startup by itself, with code 2 and the path it could not read
    // in its error text.
    EXPECT_EQ(sim.process().exitCode(), 2);
    EXPECT_TRUE(
        QString::fromUtf8(sim.process().readAllStandardError()).contains("/nonexistent/show.json"));
}

TEST(QLabSimProgram, AnswersOverTcpAndTakesWorkspaceEditsAtTheConsole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString otherPath = dir.filePath("other.json");
    QFile other(otherPath);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(R"({"uniqueID": "WS-OTHER", "displayName": "Other.qlab5", "cueLists": [
        {"uniqueID": "L-1", "cues": [{"uniqueID": "Q-1", "type": "Audio"}]}]})");
    // Closing flushes the JSON to disk, so that the program finds the whole file when "open" is
    // typed below.
    other.close();

    Program sim(QLAB_SIM_PROGRAM, {"--workspace", QLAB_SIM_DEMO_WORKSPACE, "--port", "0"});
    ASSERT_TRUE(sim.waitForOutput("listening on TCP port ")) << sim.output().toStdString();
    const int port =
        QRegularExpression("listening on TCP port (\\d+)").match(sim.output()).captured(1).toInt();
    SlipTcpPeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    // Asks afresh on each call and turns the whole answer into text, so a cue's ID is found at
    // whatever depth it is nested.
    auto listedIds = [&] {
        return QJsonDocument(peer.request("/cueLists").json.value("data").toArray()).toJson();
    };
    ASSERT_TRUE(listedIds().contains("C0000000-0000-4000-8000-000000000004"));

    // A cue removed by its number at the console leaves the next answer.
    sim.process().write("remove 4\n");
    // Polls, because the console line and the TCP request reach the program separately and a
    // request may be answered before the removal.
    EXPECT_TRUE(
        waitUntil([&] { return !listedIds().contains("C0000000-0000-4000-8000-000000000004"); }));
    EXPECT_TRUE(listedIds().contains("C0000000-0000-4000-8000-000000000007"));

    sim.process().write("close\n");
    ASSERT_TRUE(sim.waitForOutput("no workspace open"));
    // With no workspace open the query is still answered, with an empty list.
    EXPECT_EQ(peer.request("/workspaces").json.value("data"), QJsonArray());

    sim.process().write(("open " + otherPath + "\n").toUtf8());
    ASSERT_TRUE(sim.waitForOutput("workspace \"Other.qlab5\" (WS-OTHER)"));
    EXPECT_EQ(
        peer.request("/workspaces").json.value("data").toArray().at(0).toObject().value("uniqueID"),
        "WS-OTHER");

    sim.process().write("remove NOPE\n");
    // The refusal goes to the error channel, so waitForOutput() would not see it.
    EXPECT_TRUE(waitUntil([&] {
        return QString::fromUtf8(sim.process().readAllStandardError())
            .contains("cannot remove NOPE");
    }));
}

namespace {

// The drop marks of the stand-in's lines for `count` "/workspaces" queries sent over UDP, in
// order: 'x' for a lost reply, '.' for one that went out.
QString dropPattern(const QStringList& dropArguments, int count)
{
    // Each call starts a new program, so its drop sequence begins afresh from the seed. TCP is
    // off, as only UDP queries are sent.
    Program sim(QLAB_SIM_PROGRAM, QStringList{"--workspace", QLAB_SIM_DEMO_WORKSPACE, "--port", "0",
                                              "--reply-port", "0", "--no-tcp"} +
                                      dropArguments);
    // Returned as text, so that a caller's comparison fails and prints what the program said.
    if (!sim.waitForOutput("listening on UDP port "))
        return "no start: " + sim.output();
    const quint16 port = quint16(
        QRegularExpression("listening on UDP port (\\d+)").match(sim.output()).captured(1).toInt());
    QUdpSocket client;
    // An OSC message padded to multiples of four: 11 characters and a NUL make 12 bytes, the empty
    // type tag "," and three NULs make 4 more. The length is given because QByteArray would
    // otherwise stop at the first NUL.
    const QByteArray query("/workspaces\0,\0\0\0", 16);
    for (int i = 0; i < count; ++i)
        client.writeDatagram(query, QHostAddress::LocalHost, port);
    // Group 1 takes part only when the line reports a dropped reply; that is what tells 'x' from
    // '.' below.
    const QRegularExpression line("/workspaces  \\(1 reply(, 1 dropped)?\\)");
    QString pattern;
    // The result is not checked here: if lines are missing at the timeout, the pattern comes out
    // shorter than count and the caller's comparison fails.
    waitUntil([&] { return sim.output().count(line) == count; });
    for (auto it = line.globalMatch(sim.output()); it.hasNext();)
        pattern += it.next().hasCaptured(1) ? 'x' : '.';
    return pattern;
}

} // namespace

TEST(QLabSimProgram, LosesRepliesAtTheDropRateTheSameWayForOneSeed)
{
    EXPECT_EQ(dropPattern({"--drop-rate", "1"}, 3), "xxx");
    EXPECT_EQ(dropPattern({}, 3), "...");

    // The exact pattern is not fixed, only that both marks occur and that a second run repeats it.
    // With 24 independent draws at 0.5, one mark alone would come up about twice in 2^24 runs.
    const QString half = dropPattern({"--drop-rate", "0.5", "--seed", "7"}, 24);
    ASSERT_EQ(half.size(), 24) << half.toStdString();
    EXPECT_TRUE(half.contains('x') && half.contains('.')) << half.toStdString();
    EXPECT_EQ(dropPattern({"--drop-rate", "0.5", "--seed", "7"}, 24), half);
}

TEST(QLabSimProgram, RefusesADropRateOrSeedOutOfRange)
{
    // The rates lie just outside 0 to 1 or are no usable number; "nan" needs its own case because
    // every ordered comparison with NaN is false. 4294967296 is 2^32, one more than an unsigned
    // 32-bit seed can hold.
    const QStringList refused[] = {
        {"--drop-rate", "1.5"},   {"--drop-rate", "-0.1"}, {"--drop-rate", "nan"},
        {"--drop-rate", "often"}, {"--seed", "-1"},        {"--seed", "4294967296"},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Program sim(QLAB_SIM_PROGRAM,
                    QStringList{"--workspace", QLAB_SIM_DEMO_WORKSPACE, "--port", "0"} + arguments);
        ASSERT_TRUE(sim.process().waitForFinished(10000));
        EXPECT_EQ(sim.process().exitCode(), 2);
        // The error has to name the option, which is the first argument of each pair.
        EXPECT_TRUE(
            QString::fromUtf8(sim.process().readAllStandardError()).contains(arguments.first()));
    }
}
