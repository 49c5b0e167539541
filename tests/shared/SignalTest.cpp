/*
 * Starts real programs as child processes, sends them SIGTERM or SIGINT and checks that they exit
 * normally with code 0 instead of dying from the signal. A signal that arrives before the handler
 * is installed would kill the child, so each test first waits for a sign of readiness: a line of
 * output from the probe, or the caught-signals mask in /proc for the others. Each run gets its own
 * temporary folder through the child's environment, so no settings carry over.
 */
#include "shared/UserDefaults.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using vantrel::test::waitUntil;

namespace {

// True once the process has a handler installed for SIGTERM (bit 15 of SigCgt).
bool catchesSigterm(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    // A process that has already ended may have no status file; the caller then keeps polling
    // until its timeout.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal and signal n is bit n - 1 counted from zero. For SIGTERM, 15, a
        // mask of 4002 shifted right by 14 gives 1.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

struct Program {
    const char* name;
    const char* path;
};

} // namespace

TEST(TerminationSignals, ProbeQuitsCleanlyAndWritesPendingSettings)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        QProcess probe;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_DEFAULTS_FILE", dir.path() + "/defaults.json");
        probe.setProcessEnvironment(environment);
        probe.start(SIGNAL_PROBE_PATH);
        ASSERT_TRUE(probe.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return probe.canReadLine() || probe.waitForReadyRead(50); }, 10000));

        ::kill(pid_t(probe.processId()), signal);
        ASSERT_TRUE(probe.waitForFinished(10000));
        // Qt reports a child killed by a signal as CrashExit.
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(vantrel::UserDefaults(dir.path() + "/defaults.json").value("quit"), "clean");
    }
}

TEST(TerminationSignals, BothProgramsQuitCleanly)
{
    const Program programs[] = {
#ifdef VANTREL_PATH
        {"vantrel", VANTREL_PATH},
#endif
#ifdef UPLOADER_PATH
        {"vantrel-uploader", UPLOADER_PATH},
#endif
    };
    if (std::size(programs) == 0)
        GTEST_SKIP() << "programs not built";
    for (const auto& program : programs) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(program.name) + " signal " + std::to_string(signal));
            QTemporaryDir dir;
            QProcess process;
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert("VANTREL_DEFAULTS_FILE", dir.path() + "/defaults.json");
            // Lets a program with windows start on a machine without a display.
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            environment.insert("XDG_CONFIG_HOME", dir.path());
            process.setProcessEnvironment(environment);
            process.start(program.path);
            ASSERT_TRUE(process.waitForStarted());
            ASSERT_TRUE(waitUntil([&] { return catchesSigterm(process.processId()); }, 20000));

            ::kill(pid_t(process.processId()), signal);
            ASSERT_TRUE(process.waitForFinished(20000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        }
    }
}
