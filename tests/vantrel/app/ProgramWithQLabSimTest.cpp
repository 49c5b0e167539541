// Vantrel as a user runs it: the built program and the built QLab stand-in as two processes,
// linked over loopback UDP, the status page read over HTTP. Nothing of either runs in here.
// The replies go to a free port (VANTREL_QLAB_REPLY_PORT, qlab-sim --reply-port), not QLab's
// 53001, so a Vantrel that follows a QLab on this machine meanwhile keeps its replies.
#include "shared/UserDefaults.h"
#include "support/FreePorts.h"
#include "timeline/TimelineMarkStore.h"
#include "support/TestUtil.h"
#include "vantrel/web/WebTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using test::httpGet;
using test::httpPost;
using test::waitUntil;

namespace {

// The programs are sanitizer builds in the test build: their start takes seconds, not ms.
constexpr int startTimeoutMs = 30000;
constexpr int followTimeoutMs = 15000;

// A child process that collects its output and is killed, whatever happens, when it goes.
class ChildProgram {
public:
    ChildProgram(const QString& path, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, arguments);
    }
    ~ChildProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    void write(const QByteArray& line) { m_process.write(line + '\n'); }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

QJsonObject status(quint16 port)
{
    return QJsonDocument::fromJson(httpGet(port, "/api/status").body).object();
}

} // namespace

TEST(ProgramWithQLabSimTest, TheStatusPageShowsTheCueTheStandInPlays)
{
    const QString replyPort = QString::number(test::freeUdpPort());
    ChildProgram qlab(QStringLiteral(QLAB_SIM_PROGRAM),
                      {"--workspace", QStringLiteral(QLAB_SIM_DEMO_WORKSPACE), "--port", "0",
                       "--reply-port", replyPort, "--quiet-queries"});
    const QRegularExpression listening("listening on UDP port (\\d+)");
    QRegularExpressionMatch match;
    ASSERT_TRUE(waitUntil([&] { return (match = listening.match(qlab.output())).hasMatch(); },
                          startTimeoutMs))
        << qlab.output().toStdString();

    // A settings file of its own: the page served, QLab's address the stand-in's.
    QTemporaryDir home;
    const quint16 webPort = test::freeTcpPort();
    {
        UserDefaults defaults(home.filePath("defaults.json"));
        defaults.setBool("httpServiceEnabled", true);
        defaults.setInteger("httpServicePort", webPort);
        defaults.setString("qlabHost", "127.0.0.1");
        defaults.setInteger("qlabPort", match.captured(1).toInt());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VANTREL_DEFAULTS_FILE", home.filePath("defaults.json"));
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("VANTREL_QLAB_REPLY_PORT", replyPort);
    ChildProgram vantrel(QStringLiteral(VANTREL_EXECUTABLE), {}, environment);

    ASSERT_TRUE(
        waitUntil([&] { return httpGet(webPort, "/api/ready", {}).status == 200; }, startTimeoutMs))
        << vantrel.output().toStdString();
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

// Two Vantrels on one settings file (VANTREL_DEFAULTS_FILE): what each changes stays in the
// file, whatever the other saves afterwards. The changes come through the programs' test
// command input: a flag as the timeline's flag editor adds it, the Window menu's show mode.
TEST(ProgramWithQLabSimTest, TwoProgramsOnOneSettingsFileKeepEachOthersChanges)
{
    QTemporaryDir home;
    const QString file = home.filePath("defaults.json");
    UserDefaults(file).setInteger("httpServicePort", test::freeTcpPort()); // not 8787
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
    const auto stored = [&file] {
        UserDefaults defaults(file);
        TimelineMarkStore marks(defaults);
        QStringList found{defaults.text("showMode").value_or("(none)")};
        for (const TimelineFlagMark& flag : marks.flags())
            found.append(QString::number(flag.time));
        return found;
    };
    const auto storedSoon = [&](const QStringList& expected) {
        return waitUntil([&] { return stored() == expected; }, followTimeoutMs);
    };

    ASSERT_TRUE(run(first, "flag 12.5")) << first.output().toStdString();
    ASSERT_TRUE(storedSoon({"(none)", "12.5"})) << stored().join(", ").toStdString();
    ASSERT_TRUE(run(second, "show-mode performance")) << second.output().toStdString();
    EXPECT_TRUE(storedSoon({"performance", "12.5"})) << stored().join(", ").toStdString();
    // The first still shows rehearsal and its own flags; its next save keeps the other's mode.
    ASSERT_TRUE(run(first, "flag 30")) << first.output().toStdString();
    EXPECT_TRUE(storedSoon({"performance", "12.5", "30"})) << stored().join(", ").toStdString();

    EXPECT_TRUE(first.isRunning());
    EXPECT_TRUE(second.isRunning());
}
