// Vantrel as a user runs it: the built program and the built QLab stand-in as two processes,
// linked over loopback UDP, the status page read over HTTP. Nothing of either runs in here.
// The replies go to a free port (VANTREL_QLAB_REPLY_PORT, qlab-sim --reply-port), not QLab's
// 53001, so a Vantrel that follows a QLab on this machine meanwhile keeps its replies.
#include "shared/UserDefaults.h"
#include "support/ChildProgram.h"
#include "support/FreePorts.h"
#include "support/TestUtil.h"
#include "timeline/TimelineMarkStore.h"
#include "vantrel/web/WebTestSupport.h"

#include "shared/OSCMessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <utility>

using namespace vantrel;
using test::ChildProgram;
using test::httpGet;
using test::httpPost;
using test::waitUntil;

namespace {

// The programs are sanitizer builds in the test build: their start takes seconds, not ms.
constexpr int startTimeoutMs = 30000;
constexpr int followTimeoutMs = 15000;

QJsonObject status(quint16 port)
{
    return QJsonDocument::fromJson(httpGet(port, "/api/status").body).object();
}

// The stand-in serving the demo workspace on a port of its choice, its replies sent to
// `replyPort`; `extra` arguments after those. It prints only what gets no reply unless
// `everyQuery` (then its output had better go to a file: a pipe that fills while a test waits
// on a request blocks it, and it stops reading QLab's port).
QStringList standInArguments(const QString& replyPort, const QStringList& extra = {},
                             const QString& workspace = QStringLiteral(QLAB_SIM_DEMO_WORKSPACE),
                             bool everyQuery = false)
{
    QStringList own{"--workspace", workspace, "--port", "0", "--reply-port", replyPort};
    if (!everyQuery)
        own.append("--quiet-queries");
    return own + extra;
}

// Of a stand-in's output that prints every query: the queries it read, and the program's full
// poll ticks (those that asked about the playing cues: each asks about the next cue once). A
// tick in which the program judged QLab behind asks less, and is not counted: on a loaded
// machine the program's own late reading makes answers look late.
qsizetype queriesRead(const QString& output)
{
    static const QRegularExpression query("^[0-9.]+  127\\.0\\.0\\.1:[0-9]+  /",
                                          QRegularExpression::MultilineOption);
    return output.count(query);
}
qsizetype pollTicksRead(const QString& output)
{
    return output.count(QLatin1String("/cue/playhead/valuesForKeys"));
}

// The datagrams the stand-in said its full receive buffer lost, in all.
int datagramsLostInAll(const QString& output)
{
    const QRegularExpression lost(
        "datagrams lost in the full UDP receive buffer \\((\\d+) in all\\)");
    int inAll = 0;
    for (auto it = lost.globalMatch(output); it.hasNext();)
        inAll = it.next().captured(1).toInt();
    return inAll;
}

// Lets `ms` pass while the children's output is read and their events run.
void keepReading(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The UDP port the stand-in listens on, once it has said so; 0 when it did not in time.
quint16 listeningPort(ChildProgram& qlab)
{
    const QRegularExpression listening("listening on UDP port (\\d+)");
    QRegularExpressionMatch match;
    if (!waitUntil([&] { return (match = listening.match(qlab.output())).hasMatch(); },
                   startTimeoutMs))
        return 0;
    return quint16(match.captured(1).toUInt());
}

// A settings file in `home` that serves the status page on `webPort` and names the stand-in at
// `qlabPort` as QLab, and the environment that starts Vantrel on it, offscreen, with the
// stand-in's replies taken on `replyPort`.
QProcessEnvironment programOnStandIn(const QTemporaryDir& home, quint16 webPort, quint16 qlabPort,
                                     const QString& replyPort)
{
    {
        UserDefaults defaults(home.filePath("defaults.json"));
        defaults.setBool("httpServiceEnabled", true);
        defaults.setInteger("httpServicePort", webPort);
        defaults.setString("qlabHost", "127.0.0.1");
        defaults.setInteger("qlabPort", qlabPort);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VANTREL_DEFAULTS_FILE", home.filePath("defaults.json"));
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("VANTREL_QLAB_REPLY_PORT", replyPort);
    return environment;
}

// Vantrel following the stand-in, its status page on a port it could have. A port chosen free
// is let go before the program takes it, and a test running beside this one may take it in
// between (an outgoing connection's port, say): the program then says that its web service
// "cannot listen", and starts again on another. `environment` adds to programOnStandIn's.
class Program {
public:
    static constexpr int portAttempts = 5;

    Program(const QTemporaryDir& home, quint16 qlabPort, const QString& replyPort,
            const QList<std::pair<QString, QString>>& environment = {})
    {
        for (int attempt = 1; attempt <= portAttempts; ++attempt) {
            m_webPort = test::freeTcpPort();
            QProcessEnvironment e = programOnStandIn(home, m_webPort, qlabPort, replyPort);
            for (const auto& [name, value] : environment)
                e.insert(name, value);
            m_child = std::make_unique<ChildProgram>(QStringLiteral(VANTREL_EXECUTABLE),
                                                     QStringList(), e);
            const auto cannotListen = [this] {
                return m_child->output().contains("cannot listen");
            };
            waitUntil(
                [&] {
                    return cannotListen() || httpGet(m_webPort, "/api/ready", {}).status == 200;
                },
                startTimeoutMs);
            if (!cannotListen()) {
                m_started = httpGet(m_webPort, "/api/ready", {}).status == 200;
                return;
            }
            m_earlier += m_child->output();
            m_child.reset();
        }
    }

    // Whether its page answers; else output() says why.
    bool started() const { return m_started; }
    quint16 webPort() const { return m_webPort; }
    // Its output, after the attempts' before it.
    QString output() { return m_earlier + (m_child ? m_child->output() : QString()); }
    void write(const QByteArray& line) { m_child->write(line); }
    bool isRunning() const { return m_child && m_child->isRunning(); }

private:
    std::unique_ptr<ChildProgram> m_child;
    quint16 m_webPort = 0;
    bool m_started = false;
    QString m_earlier;
};

} // namespace

TEST(ProgramWithQLabSimTest, TheStatusPageShowsTheCueTheStandInPlays)
{
    const QString replyPort = QString::number(test::freeUdpPort());
    ChildProgram qlab(QStringLiteral(QLAB_SIM_PROGRAM), standInArguments(replyPort));
    const quint16 qlabPort = listeningPort(qlab);
    ASSERT_NE(qlabPort, 0) << qlab.output().toStdString();

    // A settings file of its own: the page served, QLab's address the stand-in's.
    QTemporaryDir home;
    Program vantrel(home, qlabPort, replyPort);
    ASSERT_TRUE(vantrel.started()) << vantrel.output().toStdString();
    const quint16 webPort = vantrel.webPort();
    EXPECT_EQ(status(webPort)["connected"], false);

    // The page's connect button, then the stand-in's playhead on the page.
    EXPECT_EQ(httpPost(webPort, "/api/connect", {}).status, 204);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonObject json = status(webPort);
            return json["connected"] == true && json["next"]["name"] == "Preshow music";
        },
        followTimeoutMs))
        << QJsonDocument(status(webPort)).toJson().toStdString() << vantrel.output().toStdString();

    // GO typed at the stand-in's console: the page shows the cue playing.
    qlab.write("go");
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonObject json = status(webPort);
            return json["playingStatus"] == "play" && json["playing"][0]["name"] == "Preshow music";
        },
        followTimeoutMs))
        << QJsonDocument(status(webPort)).toJson().toStdString() << qlab.output().toStdString();

    EXPECT_TRUE(vantrel.isRunning());
    EXPECT_TRUE(qlab.isRunning());
}

// The location-memory markers as an operator uses them: GO, a marker, STOP. While the cue
// plays a click on the marker sends nothing (the row is locked); after STOP it sends the
// marker's select and load commands.
// Then again with a fifth of the stand-in's replies lost.
namespace {

void playStopAndClick(const char* lost)
{
    const QString replyPort = QString::number(test::freeUdpPort());
    ChildProgram qlab(QStringLiteral(QLAB_SIM_PROGRAM),
                      standInArguments(replyPort, {"--drop-rate", lost, "--seed", "48"}));
    const quint16 qlabPort = listeningPort(qlab);
    ASSERT_NE(qlabPort, 0) << qlab.output().toStdString();

    QTemporaryDir home;
    Program vantrel(home, qlabPort, replyPort, {{"VANTREL_TEST_COMMANDS", "1"}});
    ASSERT_TRUE(vantrel.started()) << vantrel.output().toStdString();
    const quint16 webPort = vantrel.webPort();
    ASSERT_EQ(httpPost(webPort, "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject json = status(webPort);
            return json["next"]["name"] == "Preshow music";
        },
        followTimeoutMs))
        << QJsonDocument(status(webPort)).toJson().toStdString();

    const auto run = [&](const QString& command) {
        const qsizetype done = vantrel.output().count("Vantrel: test command done: " + command);
        vantrel.write(command.toUtf8());
        return waitUntil(
            [&] { return vantrel.output().count("Vantrel: test command done: " + command) > done; },
            startTimeoutMs);
    };
    // The stand-in prints each command it gets (its queries are left out): the marker's select
    // and load commands since a point of its output.
    const auto commandsSince = [&](qsizetype from) {
        return qlab.output().mid(from).count(
            QRegularExpression("/select/1\\b|/cue/1/load(Action)?At\\b"));
    };
    const auto loadedSince = [&](qsizetype from) {
        return qlab.output().mid(from).contains(QRegularExpression("/cue/1/load(Action)?At\\b"));
    };

    // GO lands on any phase of the idle poll cadence; three rounds take it to more than one.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        qlab.write("go");
        ASSERT_TRUE(waitUntil(
            [&] {
                const QJsonObject json = status(webPort);
                // (A marker takes the cue's number as it is known when added: the first
                // waits for it.)
                return json["playingStatus"] == "play" &&
                       (round > 0 || (json["playing"][0]["name"] == "Preshow music" &&
                                      json["playing"][0]["number"] == "#1"));
            },
            followTimeoutMs))
            << QJsonDocument(status(webPort)).toJson().toStdString();
        if (round == 0) {
            ASSERT_TRUE(run("marker-add")) << vantrel.output().toStdString();
        }

        // Playing: the marker is locked, click after click.
        const qsizetype beforePlayingClicks = qlab.output().size();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(run("marker-click 1")) << vantrel.output().toStdString();
            QThread::msleep(100);
        }
        EXPECT_EQ(commandsSince(beforePlayingClicks), 0) << qlab.output().toStdString();

        // Stopped: the next clicks send the marker's select, load and select again.
        qlab.write("stop");
        QElapsedTimer sinceStop;
        sinceStop.start();
        const qsizetype beforeStoppedClicks = qlab.output().size();
        // (Right after the stop, while a lost reply still lists the stopped cue, the load goes
        // into the cue's action, or follows a panic 0.12 s later: a click waits for it.)
        EXPECT_TRUE(waitUntil(
            [&] {
                if (!loadedSince(beforeStoppedClicks)) {
                    run("marker-click 1");
                    QThread::msleep(250);
                }
                // select, load, select
                return loadedSince(beforeStoppedClicks) && commandsSince(beforeStoppedClicks) >= 3;
            },
            followTimeoutMs))
            << vantrel.output().toStdString() << qlab.output().toStdString();
        // A second on a quiet machine; the sanitizer build on a loaded CI machine gets more.
        EXPECT_LT(sinceStop.elapsed(), 5000);

        // The loaded cue stopped too, and nothing shown playing, before the next GO.
        QThread::msleep(250);
        qlab.write("stop");
        ASSERT_TRUE(
            waitUntil([&] { return status(webPort)["playingStatus"] == "idle"; }, followTimeoutMs))
            << QJsonDocument(status(webPort)).toJson().toStdString();
    }
    EXPECT_TRUE(vantrel.isRunning());
}

} // namespace

TEST(ProgramWithQLabSimTest, AfterStopAMarkerLoadsItsCueAgain)
{
    for (const char* lost : {"0", "0.2"}) {
        SCOPED_TRACE(lost);
        playStopAndClick(lost);
        if (HasFatalFailure())
            return;
    }
}

// Two Vantrels on one settings file (VANTREL_DEFAULTS_FILE): what each changes stays in the
// file, whatever the other saves afterwards. The changes come through the programs' test
// command input: flags and text marks as the timeline's editors add and delete them, the
// Window menu's show mode. Then one quits on SIGTERM while a lock a kill left is in the way.
TEST(ProgramWithQLabSimTest, TwoProgramsOnOneSettingsFileKeepEachOthersChanges)
{
    QTemporaryDir home;
    const QString file = home.filePath("defaults.json");
    {
        UserDefaults seed(file);
        seed.setInteger("httpServicePort", test::freeTcpPort());   // not 8787
        TimelineMarkStore(seed).addFlag({QUuid::createUuid(), 1}); // a flag both load
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VANTREL_DEFAULTS_FILE", file);
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("VANTREL_TEST_COMMANDS", "1");
    ChildProgram first(QStringLiteral(VANTREL_EXECUTABLE), {}, environment);
    ChildProgram second(QStringLiteral(VANTREL_EXECUTABLE), {}, environment);
    const auto says = [](ChildProgram& program, const QString& line) {
        return waitUntil([&] { return program.output().contains(line); }, startTimeoutMs);
    };
    // Both have read the file before either changes anything.
    ASSERT_TRUE(says(first, "Vantrel: reading test commands")) << first.output().toStdString();
    ASSERT_TRUE(says(second, "Vantrel: reading test commands")) << second.output().toStdString();

    const auto run = [&](ChildProgram& program, const QString& command) {
        program.write(command.toUtf8());
        return says(program, "Vantrel: test command done: " + command);
    };
    // The show mode, then "F" and each flag's time, then "T" and each text mark's time.
    const auto stored = [&file] {
        UserDefaults defaults(file);
        TimelineMarkStore marks(defaults);
        QStringList found{defaults.text("showMode").value_or("(none)"), "F"};
        for (const TimelineFlagMark& flag : marks.flags())
            found.append(QString::number(flag.time));
        found.append("T");
        for (const TimelineTextMark& text : marks.texts())
            found.append(QString::number(text.time));
        return found;
    };
    const auto storedSoon = [&](const QStringList& expected) {
        return waitUntil([&] { return stored() == expected; }, followTimeoutMs);
    };

    // In turn, each a flag and a text mark; neither's save drops the other's.
    ASSERT_TRUE(run(first, "flag 12.5")) << first.output().toStdString();
    ASSERT_TRUE(storedSoon({"(none)", "F", "1", "12.5", "T"})) << stored().join(", ").toStdString();
    ASSERT_TRUE(run(second, "flag 40")) << second.output().toStdString();
    ASSERT_TRUE(run(first, "text 5")) << first.output().toStdString();
    ASSERT_TRUE(run(second, "text 6")) << second.output().toStdString();
    ASSERT_TRUE(run(second, "show-mode performance")) << second.output().toStdString();
    ASSERT_TRUE(run(first, "flag 30")) << first.output().toStdString();
    EXPECT_TRUE(storedSoon({"performance", "F", "1", "12.5", "30", "40", "T", "5", "6"}))
        << stored().join(", ").toStdString();

    // A removal in one stays, also after the other, which still shows the mark, saves again.
    ASSERT_TRUE(run(second, "delete-flag 1")) << second.output().toStdString();
    ASSERT_TRUE(run(first, "delete-text 5")) << first.output().toStdString();
    ASSERT_TRUE(run(first, "flag 60")) << first.output().toStdString();
    ASSERT_TRUE(run(second, "text 7")) << second.output().toStdString();
    EXPECT_TRUE(storedSoon({"performance", "F", "12.5", "30", "40", "60", "T", "6", "7"}))
        << stored().join(", ").toStdString();

    // An empty lock file, as a kill between making and writing it leaves: the first program's
    // changes wait for it, and a SIGTERM meanwhile still writes them before the program ends.
    {
        QFile lock(file + ".lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(run(first, "show-mode performance")) << first.output().toStdString();
    ASSERT_TRUE(run(first, "show-mode rehearsal")) << first.output().toStdString();
    ASSERT_TRUE(run(first, "flag 70")) << first.output().toStdString();
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(first.terminate(followTimeoutMs)) << first.output().toStdString();
    EXPECT_LT(quitting.elapsed(), 5000);
    EXPECT_EQ(stored(),
              (QStringList{"rehearsal", "F", "12.5", "30", "40", "60", "70", "T", "6", "7"}))
        << first.output().toStdString();

    EXPECT_TRUE(second.isRunning());
}

// The show edited in QLab after the timeline read it, under the same workspace id: cue 3 taken
// out, 5a to 5c put in, and 11 replaced by a new cue with the same number. A new cue that plays
// gets a row of its own within seconds (the timeline reads the show again), and no row ever
// shows another cue as playing meanwhile: 5b plays first, then, within the seconds in which the
// timeline does not read the show again, the new 11, which the old row 11 must not take for its
// own (the main window and the status page name the new cue).
namespace {

QJsonObject showCue(const QString& id, const QString& number, const QString& name,
                    double duration = 30)
{
    return QJsonObject{{"uniqueID", id},
                       {"number", number},
                       {"name", name},
                       {"type", "Audio"},
                       {"duration", duration},
                       {"fileTarget", "/Volumes/Show Drive/音效 Sound Effects/" + number + ".wav"}};
}

QString writeShow(const QTemporaryDir& dir, const QString& name, const QJsonArray& cues)
{
    const QJsonObject workspace{
        {"uniqueID", "E0000000-0000-4000-8000-0000000000E1"},
        {"displayName", "Edited Show.qlab5"},
        {"cueLists", QJsonArray{QJsonObject{{"uniqueID", "E0000000-0000-4000-8000-0000000000C1"},
                                            {"name", "Main Cue List"},
                                            {"cues", cues}}}}};
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(workspace).toJson()) < 0)
        return {};
    return path;
}

QString originalId(int number)
{
    return QStringLiteral("A0000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0'));
}

// Cues 1 to 12; with `inserted`, 3 taken out and 5a to 5c put in after 5; with `replaced`, 11
// replaced by a new cue of 20 s under the same number.
QJsonArray showCues(bool inserted, bool replaced)
{
    QJsonArray cues;
    for (int n = 1; n <= 12; ++n) {
        const QString number = QString::number(n);
        if (n == 3 && inserted)
            continue;
        if (n == 11 && replaced)
            cues.append(showCue("B0000000-0000-4000-8000-000000000011", "11",
                                "NEW CUE ELEVEN 新的十一", 20));
        else
            cues.append(showCue(originalId(n), number,
                                n == 11 ? "Phone ring living room 客厅电话铃" : "Cue " + number));
        if (n == 5 && inserted) {
            for (const QString letter : {"a", "b", "c"})
                cues.append(showCue("B0000000-0000-4000-8000-00000000005" + letter, "5" + letter,
                                    "Inserted 5" + letter));
        }
    }
    return cues;
}

} // namespace

TEST(ProgramWithQLabSimTest, AfterTheShowIsEditedNoRowShowsAnotherCueAsPlaying)
{
    QTemporaryDir files;
    const QString originalPath = writeShow(files, "original.json", showCues(false, false));
    const QString insertedPath = writeShow(files, "inserted.json", showCues(true, false));
    const QString replacedPath = writeShow(files, "replaced.json", showCues(true, true));
    ASSERT_FALSE(originalPath.isEmpty() || insertedPath.isEmpty() || replacedPath.isEmpty());
    const QString newEleven = "B0000000-0000-4000-8000-000000000011";
    const QString new5b = "B0000000-0000-4000-8000-00000000005b";

    const QString replyPort = QString::number(test::freeUdpPort());
    ChildProgram qlab(QStringLiteral(QLAB_SIM_PROGRAM),
                      standInArguments(replyPort, {}, originalPath));
    const quint16 qlabPort = listeningPort(qlab);
    ASSERT_NE(qlabPort, 0) << qlab.output().toStdString();
    QTemporaryDir home;
    Program vantrel(home, qlabPort, replyPort, {{"VANTREL_TEST_COMMANDS", "1"}});
    ASSERT_TRUE(vantrel.started()) << vantrel.output().toStdString();
    const quint16 webPort = vantrel.webPort();
    ASSERT_EQ(httpPost(webPort, "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil([&] { return status(webPort)["connected"] == true; }, followTimeoutMs))
        << QJsonDocument(status(webPort)).toJson().toStdString();

    // What the timeline's rows show, as the program writes it.
    const QString liveLine = "Vantrel: timeline live: ";
    const auto timeline = [&]() -> QJsonObject {
        const qsizetype done = vantrel.output().count("test command done: timeline-live");
        vantrel.write("timeline-live");
        if (!waitUntil(
                [&] { return vantrel.output().count("test command done: timeline-live") > done; },
                startTimeoutMs))
            return {};
        const QString output = vantrel.output();
        const qsizetype from = output.lastIndexOf(liveLine) + liveLine.size();
        return QJsonDocument::fromJson(output.mid(from, output.indexOf('\n', from) - from).toUtf8())
            .object();
    };
    const auto liveIn = [](const QJsonObject& shown, const QString& id) {
        for (const QJsonValue& row : shown["live"].toArray()) {
            if (row["id"] == id)
                return row.toObject();
        }
        return QJsonObject();
    };
    ASSERT_TRUE(waitUntil([&] { return timeline()["rows"] == 12; }, followTimeoutMs))
        << vantrel.output().toStdString();

    // The edit in QLab, and a cue started there (over OSC, as QLab's own GO on it would).
    const auto open = [&](const QString& path) {
        const qsizetype opened = qlab.output().count("qlab-sim: workspace");
        qlab.write(("open " + path).toUtf8());
        return waitUntil([&] { return qlab.output().count("qlab-sim: workspace") > opened; },
                         startTimeoutMs);
    };
    QUdpSocket osc;
    const auto start = [&](const QString& number) {
        return osc.writeDatagram(encodeOSCMessage("/cue/" + number + "/start"),
                                 QHostAddress::LocalHost, qlabPort) > 0;
    };
    // Looks at the timeline until the cue started as `number` plays in its own row (`id`), and
    // keeps every look in which a row of that number but another cue shows as playing.
    QJsonObject shown;
    QStringList wrong;
    const auto watch = [&](const QString& number, const QString& id) {
        return waitUntil(
            [&] {
                shown = timeline();
                for (const QJsonValue& row : shown["live"].toArray()) {
                    if (row["number"] == number && row["id"] != id)
                        wrong.append(QJsonDocument(shown).toJson(QJsonDocument::Compact));
                }
                return !liveIn(shown, id).isEmpty();
            },
            followTimeoutMs);
    };

    // 3 out, 5a to 5c in: 5b plays in a row of its own once the show is read again.
    ASSERT_TRUE(open(insertedPath)) << qlab.output().toStdString();
    ASSERT_TRUE(start("5b"));
    ASSERT_TRUE(watch("5b", new5b))
        << QJsonDocument(shown).toJson().toStdString() << vantrel.output().toStdString();
    EXPECT_EQ(liveIn(shown, new5b)["row"], 6);
    EXPECT_EQ(shown["rows"], 14);

    // 11 replaced at once: the old row 11 never shows the new cue, its own row does once the
    // timeline may read the show again (a few seconds after the last reading).
    ASSERT_TRUE(open(replacedPath)) << qlab.output().toStdString();
    ASSERT_TRUE(start("11"));
    const bool ownRow = watch("11", newEleven);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join("\n").toStdString();
    ASSERT_TRUE(ownRow) << QJsonDocument(shown).toJson().toStdString()
                        << vantrel.output().toStdString();
    EXPECT_EQ(shown["rows"], 14);
    const QJsonObject eleven = liveIn(shown, newEleven);
    EXPECT_EQ(eleven["row"], 13); // 1, 2, 4, 5, 5a, 5b, 5c, 6 … 10, then 11
    EXPECT_EQ(eleven["number"], "11");
    EXPECT_EQ(eleven["name"], "NEW CUE ELEVEN 新的十一");
    EXPECT_EQ(status(webPort)["playing"][0]["name"], "NEW CUE ELEVEN 新的十一");
    EXPECT_TRUE(vantrel.isRunning());
}

namespace {

// What the program has sent QLab since it started (its "link-traffic" test command); -1 when
// it did not say.
qint64 datagramsSent(Program& vantrel)
{
    const QString line = "Vantrel: link traffic: sent ";
    const qsizetype before = vantrel.output().count(line);
    vantrel.write("link-traffic");
    if (!waitUntil([&] { return vantrel.output().count(line) > before; }, startTimeoutMs))
        return -1;
    const QString output = vantrel.output();
    const qsizetype from = output.lastIndexOf(line) + line.size();
    return output.mid(from, output.indexOf(' ', from) - from).toLongLong();
}

// Polls the page until `done` holds of it; how many full poll ticks the stand-in had read from
// `since` (a size of its output) when the last request that found it not done began: no look
// after that many found it not done. -1 when it never was. (Counted in the program's own ticks,
// so a loaded machine, which makes them late, does not count against it.)
int ticksUntil(ChildProgram& qlab, quint16 webPort, qsizetype since,
               const std::function<bool(const QJsonObject&)>& done, QJsonObject& shown)
{
    qsizetype lastMiss = since;
    const bool came = waitUntil(
        [&] {
            const qsizetype askedAt = qlab.output().size();
            shown = status(webPort);
            if (done(shown))
                return true;
            lastMiss = askedAt;
            return false;
        },
        followTimeoutMs);
    return came ? int(pollTicksRead(qlab.output().mid(since, lastMiss - since))) : -1;
}

// Whether the page's playing cues, ready, carry every name of `names`.
bool namesAll(const QJsonObject& shown, const QSet<QString>& names)
{
    QSet<QString> seen;
    for (const QJsonValue& cue : shown["playing"].toArray())
        seen.insert(cue["name"].toString());
    return shown["playingReady"] == true && seen.contains(names);
}

// Stems of two minutes numbered `prefix` + 1.. `count`, named in Chinese and Latin, some of them
// long; their names go into `names`.
QJsonArray stemCues(int count, const QString& prefix, QSet<QString>& names)
{
    QJsonArray stems;
    for (int i = 1; i <= count; ++i) {
        const QString name = i % 2 ? QString("雨声 Rain stem %1").arg(i)
                                   : QString("Ambience 城市夜景 %1").arg(i).repeated(3);
        names.insert(name);
        stems.append(QJsonObject{{"number", prefix + QString::number(i)},
                                 {"name", name},
                                 {"type", "Audio"},
                                 {"duration", 120}});
    }
    return stems;
}

} // namespace

// A group of a hundred cues started at once, as a show fires its stems: the page names every
// one within two seconds of poll ticks (four with a fifth of the replies lost), and QLab (the
// stand-in) is never flooded: over seconds of playing on, the program stays within its budget
// of questions a tick and never sends much more than the stand-in reads, however slowly a loaded
// machine lets the stand-in read. (How fast, on a Release build, is bench/many-cues.sh's.)
TEST(ProgramWithQLabSimTest, AHundredCuesStartedAtOnceAreAllNamedOnThePage)
{
    QSet<QString> names;
    const QJsonArray stems = stemCues(100, "1.", names);
    const QJsonArray cues{QJsonObject{{"number", "1"},
                                      {"name", "Stems"},
                                      {"type", "Group"},
                                      {"groupMode", "all"},
                                      {"cues", stems}}};
    QTemporaryDir files;
    const QString path = writeShow(files, "stems.json", cues);
    ASSERT_FALSE(path.isEmpty());

    for (const char* lost : {"0", "0.2"}) {
        SCOPED_TRACE(lost);
        const QString replyPort = QString::number(test::freeUdpPort());
        ChildProgram qlab(
            QStringLiteral(QLAB_SIM_PROGRAM),
            standInArguments(replyPort, {"--drop-rate", lost, "--seed", "63"}, path, true),
            QProcessEnvironment::systemEnvironment(),
            files.filePath(QString("sim-%1.log").arg(lost)));
        const quint16 qlabPort = listeningPort(qlab);
        ASSERT_NE(qlabPort, 0) << qlab.output().toStdString();
        QTemporaryDir home;
        Program vantrel(home, qlabPort, replyPort, {{"VANTREL_TEST_COMMANDS", "1"}});
        ASSERT_TRUE(vantrel.started()) << vantrel.output().toStdString();
        const quint16 webPort = vantrel.webPort();
        ASSERT_EQ(httpPost(webPort, "/api/connect", {}).status, 204);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QJsonObject json = status(webPort);
                return json["next"]["name"] == "Stems";
            },
            followTimeoutMs))
            << QJsonDocument(status(webPort)).toJson().toStdString();

        const qsizetype atGo = qlab.output().size();
        qlab.write("go");
        QElapsedTimer sinceGo;
        sinceGo.start();
        QJsonObject shown;
        const int ticks = ticksUntil(
            qlab, webPort, atGo, [&](const QJsonObject& json) { return namesAll(json, names); },
            shown);
        std::cout << "all 100 named " << sinceGo.elapsed() << " ms and " << ticks
                  << " poll ticks after GO (replies lost: " << lost << ")\n";
        EXPECT_GE(ticks, 0) << QJsonDocument(shown).toJson().toStdString();
        EXPECT_LE(ticks, std::string(lost) == "0" ? 20 : 40);

        // Playing on for a few seconds: still every one of them, and QLab never flooded.
        const qint64 sentBefore = datagramsSent(vantrel);
        const qsizetype readBefore = queriesRead(qlab.output());
        QElapsedTimer playingOn;
        playingOn.start();
        keepReading(3000);
        const qint64 sent = datagramsSent(vantrel) - sentBefore;
        const qint64 ticksOn = playingOn.elapsed() / 100 + 1; // at most, 0.1 s apart
        const qsizetype read = queriesRead(qlab.output()) - readBefore;
        EXPECT_TRUE(namesAll(status(webPort), names))
            << QJsonDocument(shown).toJson().toStdString();
        ASSERT_GE(sentBefore, 0) << vantrel.output().toStdString();
        std::cout << "playing on: " << sent << " datagrams sent in " << ticksOn
                  << " poll ticks at most, " << read << " read by the stand-in, "
                  << datagramsLostInAll(qlab.output()) << " lost in its buffer in all\n";
        // A budget of 40 questions a tick, and what each tick asks besides (the next cue, the
        // waveform preload's dozen): a poll without the budget asks a hundred cues' hundreds.
        EXPECT_LE(sent, ticksOn * 80);
        // What the stand-in did not read is what its buffer holds or lost: a flood loses
        // thousands; a program that keeps within what the stand-in reads leaves at most the
        // last second's share unanswered before it asks less.
        EXPECT_LT(sent - read, 600) << qlab.output().right(4000).toStdString();
        EXPECT_TRUE(vantrel.isRunning());
    }
}

// A bed plays in a list of five hundred cues, QLab listing the running cues in the form its
// documentation gives (a running list carries all of its children, idle ones too, and they say
// they are idle): a GO that starts a group of forty stems has all forty on the page within two
// seconds of poll ticks, and the single cues after it, started one at a time, each within half a
// second.
TEST(ProgramWithQLabSimTest, CuesStartedUnderABedAreOnThePageAtOnce)
{
    QSet<QString> stemNames;
    const QJsonArray stems = stemCues(40, "s", stemNames);
    QJsonArray cues{
        QJsonObject{{"number", "bed"}, {"name", "Bed 底噪"}, {"type", "Audio"}, {"duration", 600}},
        QJsonObject{{"number", "g40"},
                    {"name", "Stems"},
                    {"type", "Group"},
                    {"groupMode", "all"},
                    {"cues", stems}}};
    const auto singleName = [](int i) { return QString("Spot 效果 %1").arg(i); };
    for (int i = 1; i <= 458; ++i)
        cues.append(QJsonObject{{"number", QString("x%1").arg(i)},
                                {"name", singleName(i)},
                                {"type", "Audio"},
                                {"duration", 120}});
    QTemporaryDir files;
    const QString path = writeShow(files, "bed.json", cues);
    ASSERT_FALSE(path.isEmpty());

    const QString replyPort = QString::number(test::freeUdpPort());
    ChildProgram qlab(QStringLiteral(QLAB_SIM_PROGRAM),
                      standInArguments(replyPort, {"--containers-list-all-children"}, path, true),
                      QProcessEnvironment::systemEnvironment(), files.filePath("sim.log"));
    const quint16 qlabPort = listeningPort(qlab);
    ASSERT_NE(qlabPort, 0) << qlab.output().toStdString();
    QTemporaryDir home;
    Program vantrel(home, qlabPort, replyPort);
    ASSERT_TRUE(vantrel.started()) << vantrel.output().toStdString();
    const quint16 webPort = vantrel.webPort();
    ASSERT_EQ(httpPost(webPort, "/api/connect", {}).status, 204);
    ASSERT_TRUE(waitUntil([&] { return status(webPort)["connected"] == true; }, followTimeoutMs))
        << QJsonDocument(status(webPort)).toJson().toStdString();

    // GO at the stand-in's console, as the operator runs the show: the bed, the group, then the
    // cues after it one by one. (A command over UDP could be lost in the full receive buffer of a
    // stand-in that a loaded machine keeps off the processor.)
    QJsonObject shown;
    qlab.write("go");
    ASSERT_GE(ticksUntil(
                  qlab, webPort, qlab.output().size(),
                  [](const QJsonObject& json) { return namesAll(json, {"Bed 底噪"}); }, shown),
              0)
        << QJsonDocument(shown).toJson().toStdString();
    keepReading(5000); // the list's idle children have said so

    const qsizetype atGo = qlab.output().size();
    QElapsedTimer sinceGo;
    sinceGo.start();
    qlab.write("go");
    const int groupTicks = ticksUntil(
        qlab, webPort, atGo, [&](const QJsonObject& json) { return namesAll(json, stemNames); },
        shown);
    std::cout << "all 40 named " << sinceGo.elapsed() << " ms and " << groupTicks
              << " poll ticks after their GO\n";
    EXPECT_GE(groupTicks, 0) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_LE(groupTicks, 20);

    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const qsizetype atStart = qlab.output().size();
        sinceGo.restart();
        qlab.write("go");
        const int ticks = ticksUntil(
            qlab, webPort, atStart,
            [&](const QJsonObject& json) { return namesAll(json, {singleName(i)}); }, shown);
        std::cout << "x" << i << " named " << sinceGo.elapsed() << " ms and " << ticks
                  << " poll ticks after its start\n";
        EXPECT_GE(ticks, 0) << QJsonDocument(shown).toJson().toStdString();
        EXPECT_LE(ticks, 5);
    }
    EXPECT_TRUE(namesAll(status(webPort), stemNames));
    EXPECT_TRUE(vantrel.isRunning());
}

// A web port another program holds: the program says so on its output, so that whoever started
// it can tell why its page never answers (and start it on another).
TEST(ProgramWithQLabSimTest, AProgramWhosePageCannotListenSaysSo)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    QTemporaryDir home;
    ChildProgram vantrel(
        QStringLiteral(VANTREL_EXECUTABLE), {},
        programOnStandIn(home, holder.serverPort(), 53000, QString::number(test::freeUdpPort())));
    const QString expected =
        QString("the web service cannot listen on port %1").arg(holder.serverPort());
    EXPECT_TRUE(waitUntil([&] { return vantrel.output().contains(expected); }, startTimeoutMs))
        << vantrel.output().toStdString();
    EXPECT_TRUE(vantrel.isRunning());
}
