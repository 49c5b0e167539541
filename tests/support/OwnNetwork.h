#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

// For tests that need what only a network of their own gives: more addresses on the loopback
// interface, or host names that resolve to it. The test runs itself again, alone, in namespaces
// of its own (a network namespace with only a loopback interface, and a mount namespace when it
// brings its own /etc/hosts), made by unshare as root or in a user namespace of ours; nothing
// changes outside them. A test begins
//
//     if (!test::inOwnNetwork())
//         return test::runInOwnNetwork();
//
// and then does its work in the run inside.
namespace vantrel::test {

inline bool inOwnNetwork()
{
    return qEnvironmentVariableIsSet("VANTREL_TEST_OWN_NETWORK");
}

// Runs the current test again in its own network, /etc/hosts holding hosts when it is given,
// and expects it to pass there. Skips where no namespace can be made.
inline void runInOwnNetwork(const QByteArray& hosts = {})
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QStringList args;
    if (::geteuid() != 0)
        args << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    args << QStringLiteral("--net");
    QTemporaryFile hostsFile;
    if (!hosts.isEmpty()) {
        // unshare makes the new mounts private: the file shows only inside.
        EXPECT_TRUE(hostsFile.open());
        hostsFile.write(hosts);
        hostsFile.flush();
        args << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
             << QStringLiteral("mount --bind \"$0\" /etc/hosts && exec \"$@\"")
             << hostsFile.fileName();
    }
    args << QCoreApplication::applicationFilePath() << filter;

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_TEST_OWN_NETWORK"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"), args);
    if (!run.waitForStarted())
        GTEST_SKIP() << "unshare is missing";
    ASSERT_TRUE(run.waitForFinished(240000));
    const QByteArray output = run.readAll();
    if (run.exitCode() != 0 && output.startsWith("unshare:"))
        GTEST_SKIP() << "no namespace of our own here: " << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Inside: brings the loopback interface up, with these IPv6 addresses besides ::1.
inline void raiseLoopback(const QStringList& ipv6Addresses = {})
{
    QByteArray commands = "link set lo up\n";
    for (const QString& address : ipv6Addresses)
        commands += "addr add " + address.toLatin1() + "/128 dev lo nodad\n";
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), {QStringLiteral("-batch"), QStringLiteral("-")});
    ip.write(commands);
    ip.closeWriteChannel();
    ASSERT_TRUE(ip.waitForFinished(30000));
    ASSERT_EQ(ip.exitCode(), 0) << ip.readAll().toStdString();
}

} // namespace vantrel::test
