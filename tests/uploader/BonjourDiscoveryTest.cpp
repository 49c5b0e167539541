// Discovery through dns_sd and a real avahi-daemon. scripts/bonjour-test-env.sh runs one in a
// network namespace of its own (addresses 198.18.0.1 and .2) and sets VANTREL_BONJOUR_REQUIRED,
// which turns a missing daemon from a skip into a failure.
#include "uploader/DnssdBrowser.h"
#include "uploader/VantrelBrowseMonitor.h"
#include "uploader/VantrelLocator.h"

#include "FakeVantrel.h"
#include "SenderTestSupport.h"

#include "dnssd/DnssdOperation.h"

#include "shared/SerialQueue.h"
#include "shared/UserDefaults.h"
#include "support/FreePorts.h"

#include <QElapsedTimer>
#include "uploader/HttpExchange.h"
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace uploader;
using test::FakeVantrel;

namespace {

// Advertisements of our own, made on a queue as the web service makes its own.
class Advertisements {
public:
    // The operations were made on the queue, so they are also destroyed there. sync waits for
    // that, and the vector is empty by the time the members themselves go.
    ~Advertisements()
    {
        queue.sync([this] { operations.clear(); });
    }
    // Returns whether the registration was accepted; if not, error holds the code and nothing is
    // kept. sync finishes before add returns, which is what lets the lambda write to the local
    // flag and use the arguments by reference. The advertisement lives as long as its entry in
    // operations.
    bool add(const QString& name, quint16 port)
    {
        bool made = false;
        queue.sync([&] {
            auto op = vantrel::dnssd::registerService(name, "_vantrel._tcp", port, {}, &error);
            made = op != nullptr;
            if (op)
                operations.push_back(std::move(op));
        });
        return made;
    }
    vantrel::SerialQueue queue{QStringLiteral("test.advertise")};
    std::vector<std::unique_ptr<vantrel::dnssd::Operation>> operations;
    int error = 0;
};

// Discovery as the program runs it: dns_sd browsing and resolving, the monitor and the locator,
// with nothing on the loopback ports unless the test says.
struct Discovery {
    // Monitor and locator need each other: the locator takes the monitor's address, and the
    // monitor asks the locator to turn a record into a target. The lambda therefore captures this
    // and looks the locator up at each call, as the pointer is not yet set when the monitor is
    // built.
    explicit Discovery(int defaultPort = vantrel::test::freeTcpPort(),
                       std::chrono::milliseconds retry = std::chrono::seconds(5))
        : browser(QStringLiteral("_vantrel._tcp"), retry)
        , monitor({&browser, [this](const ServiceRecord& r) { return locator->target(r); }})
        , locator(std::make_unique<VantrelLocator>(VantrelLocator::Options{
              &network, &defaults, nullptr, defaultPort, &resolver, &monitor}))
    {
    }
    QList<VantrelTarget> find() { return test::await(locator->findTargets()); }

    // The order of these members matters: defaults takes its path from dir, and the locator, built
    // last, is handed the addresses of those above it.
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    uploader::HttpClient network;
    DnssdBrowser browser;
    DnssdResolver resolver;
    VantrelBrowseMonitor monitor;
    std::unique_ptr<VantrelLocator> locator;
};

// True inside the network namespace of the test script, where a service can be bound to an address
// other than loopback.
bool hasTestAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address == QHostAddress("198.18.0.1"))
            return true;
    return false;
}

TEST(BonjourDiscovery, FindsThisComputerAndAServiceOnOneAddressOnly)
{
    const bool required = qEnvironmentVariableIsSet("VANTREL_BONJOUR_REQUIRED");
    Advertisements advertised;
    FakeVantrel everywhere(QHostAddress::Any);
    everywhere.answer("GET", "/api/ready", {200, "{}"});
    // The process id keeps runs on the same network from seeing each other's services under one
    // name.
    const QString name = QString("vantrel-uploader-test-%1").arg(::getpid());
    if (!advertised.add(name, everywhere.port())) {
        const std::string why = "no Bonjour daemon answers (error " +
                                std::to_string(advertised.error) +
                                "); run the test under scripts/bonjour-test-env.sh";
        if (required)
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    std::unique_ptr<FakeVantrel> booth;
    if (hasTestAddress()) {
        booth = std::make_unique<FakeVantrel>(QHostAddress("198.18.0.1"));
        booth->answer("GET", "/api/ready", {200, "{}"});
        ASSERT_TRUE(advertised.add("Booth " + name, booth->port()));
    }

    // The locator's default port is a free one with nothing behind it, so the service on
    // everywhere's port can be found only through its advertisement. It must still come back as
    // the loopback target, not under one of the machine's addresses.
    Discovery discovery;
    const VantrelTarget here = *VantrelLocator::loopbackTarget(everywhere.port());
    QList<VantrelTarget> found;
    // Browse results arrive over time, so whole searches are repeated until a single one holds
    // both services.
    const bool all = vantrel::test::waitUntil(
        [&] {
            found = discovery.find();
            // The booth is matched by id alone here; name and URL are compared afterwards, so a
            // wrong one fails there instead of using up the 30 s.
            const bool boothFound =
                !booth || std::any_of(found.begin(), found.end(), [&](const VantrelTarget& t) {
                    return t.id == QString("198.18.0.1:%1").arg(booth->port());
                });
            return found.contains(here) && boothFound;
        },
        30000);
    EXPECT_TRUE(all);
    EXPECT_EQ(here.name, "这台电脑");
    if (booth) {
        const VantrelTarget expected{
            QString("198.18.0.1:%1").arg(booth->port()), "Booth " + name,
            QUrl(QString("http://198.18.0.1:%1/api/waveform").arg(booth->port()))};
        EXPECT_TRUE(found.contains(expected));
    }
}

} // namespace

namespace {

// With -c avahi-daemon starts nothing and exits with 0 when a daemon is already running.
bool daemonRuns()
{
    return QProcess::execute("avahi-daemon", {"-c"}) == 0;
}

TEST(BonjourDiscovery, BrowsesAgainWhenTheDaemonComesBack)
{
    const QString conf = qEnvironmentVariable("VANTREL_AVAHI_CONF");
    if (conf.isEmpty()) {
        if (qEnvironmentVariableIsSet("VANTREL_BONJOUR_REQUIRED"))
            FAIL() << "VANTREL_AVAHI_CONF is not set";
        GTEST_SKIP() << "needs the daemon of scripts/bonjour-test-env.sh, which it restarts";
    }
    Advertisements advertised;
    FakeVantrel everywhere(QHostAddress::Any);
    everywhere.answer("GET", "/api/ready", {200, "{}"});
    const QString name = QString("vantrel-restart-test-%1").arg(::getpid());
    ASSERT_TRUE(advertised.add(name, everywhere.port()));

    Discovery discovery;
    const VantrelTarget here = *VantrelLocator::loopbackTarget(everywhere.port());
    const auto found = [&] { return discovery.find().contains(here); };
    // The service must be seen once before the restart, so that finding it later shows a browse
    // that recovered, not one that started late.
    ASSERT_TRUE(vantrel::test::waitUntil(found, 20000));

    // These registrations belong to the daemon about to stop. They are dropped on their queue, as
    // in the destructor, and the service is registered anew further down.
    advertised.queue.sync([&] { advertised.operations.clear(); });
    QProcess::execute("avahi-daemon", {"-k"});
    // The kill may return before the old daemon has gone, and a new one cannot start beside it.
    ASSERT_TRUE(vantrel::test::waitUntil([] { return !daemonRuns(); }, 10000));
    ASSERT_EQ(
        QProcess::execute("avahi-daemon", {"-f", conf, "-D", "--no-drop-root", "--no-chroot"}), 0);
    // The new daemon may not take registrations at once. A refused attempt keeps nothing, so
    // trying again leaves a single advertisement.
    ASSERT_TRUE(
        vantrel::test::waitUntil([&] { return advertised.add(name, everywhere.port()); }, 10000));
    QElapsedTimer again;
    again.start();
    // The same Discovery is asked again, so its browser has to start over by itself. 10 s leave
    // room for the 5 s retry interval and for resolving after it.
    EXPECT_TRUE(vantrel::test::waitUntil(found, 10000));
    EXPECT_LT(again.elapsed(), 10000);
}

} // namespace

namespace {

// A Qt message handler is a plain function without captures, so the lines it keeps need a place
// outside the test.
QStringList logged;

void keepLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logged << text;
}

// Without a daemon (outside the test namespace): this computer is still found, after the
// first-result wait, and the missing daemon is logged once, not at every pass.
TEST(DiscoveryWithoutDaemon, FindsThisComputerAndLogsOnce)
{
    {
        // The probe has a scope of its own, so its queue is gone before the test proper starts.
        // Only the result of registering counts; nothing has to listen on the port.
        Advertisements probe;
        if (probe.add("vantrel-daemon-probe", 9))
            GTEST_SKIP() << "a Bonjour daemon answers here";
    }
    FakeVantrel here;
    here.answer("GET", "/api/ready", {200, "{}"});
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    {
        // Two passes of at least 1.9 s each leave room for about a dozen retries at 300 ms, so a
        // message per retry would show in the count. The scope ends before the old handler
        // returns, which keeps messages from the teardown in the log as well.
        Discovery discovery(here.port(), std::chrono::milliseconds(300));
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(discovery.find(),
                      QList<VantrelTarget>{*VantrelLocator::loopbackTarget(here.port())});
            // The lower bound holds for the second pass too: without a daemon no first result ever
            // comes, so each pass waits its full time.
            EXPECT_GE(clock.elapsed(), 1900);
            EXPECT_LT(clock.elapsed(), 4000);
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged.filter("Bonjour").size(), 1) << logged.join('\n').toStdString();
}

} // namespace
