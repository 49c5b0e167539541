// The Vantrel on this computer, found on 127.0.0.1, and the rules for host texts.
#include "uploader/VantrelLocator.h"

#include "FakeVantrel.h"
#include "SenderTestSupport.h"

#include "shared/UserDefaults.h"
#include "support/FreePorts.h"
#include "support/ManualScheduler.h"

#include <QDir>
#include <QHostAddress>
#include "uploader/HttpExchange.h"
#include <QNetworkInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace uploader;
using test::await;
using test::FakeVantrel;
using Answer = FakeVantrel::Answer;

namespace {

// Gives each test a locator wired to a real HTTP client, a defaults file in a temporary folder and
// a clock that moves just when the test moves it.
class VantrelLocatorTest : public ::testing::Test {
protected:
    // Builds a new locator at each call and destroys the one before, so a reference from an
    // earlier call must not be used after a later one. The new one shares the same defaults,
    // client and clock.
    VantrelLocator& locator(int defaultPort = VantrelLocator::defaultPort)
    {
        // The options hold plain pointers to the fixture's members, which therefore have to
        // outlive the locator.
        made = std::make_unique<VantrelLocator>(
            VantrelLocator::Options{&network, &defaults, &timers, defaultPort});
        return *made;
    }

    // The order of these members matters: the defaults file lies inside dir, and the locator comes
    // last so that it is destroyed first, while the objects its options point to still exist.
    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::test::ManualScheduler timers;
    uploader::HttpClient network;
    std::unique_ptr<VantrelLocator> made;
};

// A stored port is added after the default when it lies in 1024 to 65535 and differs from the
// default; otherwise the default stands alone.
TEST_F(VantrelLocatorTest, LoopbackPortsAreTheDefaultThenTheStoredOne)
{
    struct Row {
        const char* name;
        std::optional<qint64> stored;
        QList<int> ports;
    };
    // 70000 and 80 fall outside the range and are ignored, 1024 and 65535 are its accepted ends,
    // and a stored 8787 is not listed twice.
    const Row rows[] = {
        {"absent", std::nullopt, {8787}}, {"8787", 8787, {8787}},
        {"70000", 70000, {8787}},         {"80", 80, {8787}},
        {"9000", 9000, {8787, 9000}},     {"1024", 1024, {8787, 1024}},
        {"65535", 65535, {8787, 65535}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one defaults object, so the absent row has to remove the key rather than
        // rely on nothing having been stored.
        if (row.stored)
            defaults.setInteger(VantrelLocator::portKey, *row.stored);
        else
            defaults.remove(VantrelLocator::portKey);
        // Read afresh at every call.
        EXPECT_EQ(locator().loopbackPorts(), row.ports);
    }
}

// Both fakes really listen, so each row decides by the scripted answers alone which port counts as
// this computer.
TEST_F(VantrelLocatorTest, TheFirstLoopbackPortThatAnswersIsThisComputer)
{
    FakeVantrel first;  // stands on the default port
    FakeVantrel stored; // on the port stored under "uploaderPort"
    defaults.setInteger(VantrelLocator::portKey, stored.port());
    // loopbackTarget gives an optional; the dereference relies on the port of a listening fake
    // being one that it accepts.
    const auto target = [](const FakeVantrel& v) {
        return *VantrelLocator::loopbackTarget(v.port());
    };
    const Answer ready{200, R"({"ok":true})"};

    struct Row {
        const char* name;
        std::optional<Answer> atDefault;
        std::optional<Answer> atStored;
        std::optional<VantrelTarget> expected;
    };
    // A port has to answer with success and a body that ends. The last row has status 200 but
    // announces 2^40 bytes, and no target may come of it.
    const Row rows[] = {
        {"stored port only", std::nullopt, ready, target(stored)},
        {"both: the default wins", ready, ready, target(first)},
        {"404 on both", Answer{404, "{}"}, Answer{404, "{}"}, std::nullopt},
        {"an endless body is no answer",
         Answer{200, {}, Answer::Kind::normal, std::int64_t(1) << 40, false}, std::nullopt,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both fakes are scripted anew in every row. An empty list stands for a port without a
        // ready answer, which must not stop the search: in the first row the stored port is still
        // found.
        first.script("GET", "/api/ready",
                     row.atDefault ? QList<Answer>{*row.atDefault} : QList<Answer>{});
        stored.script("GET", "/api/ready",
                      row.atStored ? QList<Answer>{*row.atStored} : QList<Answer>{});
        // The first fake's own port is passed as the default, so the test does not depend on what
        // listens on 8787.
        const QList<VantrelTarget> found = await(locator(first.port()).loopbackTargets());
        // The result holds one target at most, even when both ports are ready, because the search
        // ends at the first that answers.
        EXPECT_EQ(found,
                  row.expected ? QList<VantrelTarget>{*row.expected} : QList<VantrelTarget>{});
    }
    EXPECT_EQ(target(first).id, QString("127.0.0.1:%1").arg(first.port()));
    EXPECT_EQ(target(first).name, "这台电脑");
    EXPECT_EQ(target(first).uploadURL.toString(),
              QString("http://127.0.0.1:%1/api/waveform").arg(first.port()));
    // The endless answer was dropped after a little of it.
    EXPECT_LT(first.bodyBytesWritten(), 8 << 20);
}

// The probe timeout is 600 ms on the manual clock: after 599 ms the second port is still
// untouched, and 1 ms later the search moves on to it.
TEST_F(VantrelLocatorTest, ASilentPortIsGivenUpAfterItsTimeout)
{
    FakeVantrel silent;
    FakeVantrel stored;
    defaults.setInteger(VantrelLocator::portKey, stored.port());
    silent.answer("GET", "/api/ready", {200, {}, Answer::Kind::silent});
    stored.answer("GET", "/api/ready", {200, "{}"});
    // The future is kept and not awaited here, since it cannot finish until the clock is moved
    // below.
    const auto found = locator(silent.port()).loopbackTargets();
    // The request has to be in before the clock moves, so that the time that passes counts against
    // a probe already under way.
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return silent.requests().size() == 1; }));
    timers.advance(std::chrono::milliseconds(599));
    // Lets pending events run, so that a probe sent too early has a chance to show up in the check
    // that follows.
    QCoreApplication::processEvents();
    // The ports are tried one after another, not side by side; otherwise the stored port would
    // have a request by now.
    EXPECT_TRUE(stored.requests().isEmpty());
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(await(found), QList<VantrelTarget>{*VantrelLocator::loopbackTarget(stored.port())});
}

// The normalized text is the key by which hosts are compared, so different spellings of one host
// must come out equal.
TEST(VantrelLocatorHosts, NormalizesHostTexts)
{
    // The first row loses its blanks, brackets, port, zone and capitals and leaves "fe80::1". An
    // opening bracket without a closing one is not taken apart, so "[abc" stays whole.
    const std::pair<const char*, const char*> rows[] = {
        {" [FE80::1%en0]:8787 ", "fe80::1"},
        {"[abc", "[abc"},
        {"Studio-Mac.LOCAL", "studio-mac.local"},
        {"fe80::1%eth0", "fe80::1"},
        {"\t10.0.0.5\n", "10.0.0.5"},
        {"[::1]", "::1"},
        {"", ""},
    };
    for (const auto& [text, key] : rows) {
        EXPECT_EQ(VantrelLocator::normalizedHost(text), key) << text;
        // Normalizing twice changes nothing more, so a key may safely pass through the function
        // again.
        EXPECT_EQ(VantrelLocator::normalizedHost(VantrelLocator::normalizedHost(text)), key)
            << text;
    }
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress("192.168.1.20")), "192.168.1.20");
    // Unlike normalizedHost, hostText keeps the zone, because a link-local IPv6 address cannot be
    // reached without knowing its interface. A null address gives an empty text.
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress("fe80::1%lo")), "fe80::1%lo");
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress()), "");
}

TEST(VantrelLocatorHosts, RecognisesThisComputersAddresses)
{
    const QSet<QString> local = VantrelLocator::localAddresses();
    EXPECT_TRUE(local.contains("127.0.0.1"));
    EXPECT_TRUE(local.contains("::1"));
    EXPECT_TRUE(local.contains("localhost"));
    // Interface addresses can print with a zone such as "%eth0", so they are normalized before the
    // lookup; the set holds normalized keys.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        EXPECT_TRUE(local.contains(VantrelLocator::normalizedHost(address.toString())))
            << address.toString().toStdString();

    // A fixed set takes the place of the machine's own addresses, which makes the outcomes below
    // independent of the network the test runs in.
    const QSet<QString> scoped{"fe80::abcd:1", "192.168.7.7"};
    EXPECT_TRUE(VantrelLocator::isLocalHost("FE80::ABCD:1%EN0", scoped));
    EXPECT_TRUE(VantrelLocator::isLocalHost("[fe80::abcd:1%en1]", scoped));
    EXPECT_TRUE(VantrelLocator::isLocalHost(" 192.168.7.7 ", scoped));
    // With an empty set these two still count as local, so the loopback names are recognised
    // without being listed.
    EXPECT_TRUE(VantrelLocator::isLocalHost("LOCALHOST", {}));
    EXPECT_TRUE(VantrelLocator::isLocalHost("::1", {}));
    EXPECT_FALSE(VantrelLocator::isLocalHost("192.168.7.8", scoped));
    // An empty host is not local, even though nothing in it contradicts the set.
    EXPECT_FALSE(VantrelLocator::isLocalHost("", scoped));
}

} // namespace

namespace {

// Locations as the test scripts them, counting every attempt.
class ScriptedResolver : public ServiceResolver {
public:
    // Notes the name first and answers after, so that failed attempts are counted too. The future
    // is already finished when returned, and a name missing from the chosen table gives an empty
    // optional.
    QFuture<std::optional<LocatedService>> locate(const ServiceRecord& record,
                                                  bool ipv4Only) override
    {
        (ipv4Only ? ipv4Attempts : anyAttempts) << record.name;
        const auto& table = ipv4Only ? ipv4 : any;
        return QtFuture::makeReadyFuture(table.contains(record.name)
                                             ? std::optional(table.value(record.name))
                                             : std::optional<LocatedService>());
    }
    // Two tables let a test make a service reachable by the second attempt alone, by leaving its
    // name out of this one.
    QHash<QString, LocatedService> ipv4;
    QHash<QString, LocatedService> any;
    QStringList ipv4Attempts;
    QStringList anyAttempts;
};

// Drops the callback it is given, so no browse event ever arrives by itself; the tests hand
// records straight to the monitor.
class NoBrowser : public BrowseBackend {
public:
    void start(std::function<void(const Event&)>) override {}
};

// Adds scripted service resolution and, where a test creates one, a browse monitor to the base
// fixture.
class VantrelTargetForTest : public VantrelLocatorTest {
protected:
    // Takes the monitor's pointer as it is at this moment, so a test that needs a monitor has to
    // create it before this call. Without one the locator gets null.
    VantrelLocator& locatorWith(int defaultPort)
    {
        made = std::make_unique<VantrelLocator>(VantrelLocator::Options{
            &network, &defaults, &timers, defaultPort, &resolver, monitor.get()});
        return *made;
    }
    // Runs one record through a new locator and waits for the outcome, so nothing a former locator
    // held can affect the next call.
    std::optional<VantrelTarget> targetOf(const QString& name)
    {
        return await(locatorWith(VantrelLocator::defaultPort)
                         .target(ServiceRecord{name, "_vantrel._tcp", "local", "lo"}));
    }

    ScriptedResolver resolver;
    NoBrowser browser;
    std::unique_ptr<VantrelBrowseMonitor> monitor;
};

// A service becomes a target when it is located, its port is acceptable and its ready probe
// succeeds. One located at this computer's address turns into the loopback target instead.
TEST_F(VantrelTargetForTest, ABrowsedServiceBecomesATarget)
{
    FakeVantrel local;
    FakeVantrel elsewhere(QHostAddress("127.0.0.2")); // not one of this computer's addresses
    local.answer("GET", "/api/ready", {200, "{}"});
    elsewhere.answer("GET", "/api/ready", {200, "{}"});
    resolver.ipv4["Stage Left"] = {"127.0.0.1", local.port()};
    resolver.ipv4["Booth"] = {"127.0.0.2", elsewhere.port()};
    resolver.ipv4[""] = {"127.0.0.2", elsewhere.port()};
    // Port 1023 lies just below the lowest accepted one, so this service is refused although it
    // was located.
    resolver.ipv4["Low"] = {"127.0.0.2", 1023};
    resolver.any["Late"] = {"127.0.0.2", elsewhere.port()};

    // The service name is dropped here: the result equals the loopback target, name included.
    EXPECT_EQ(targetOf("Stage Left"), VantrelLocator::loopbackTarget(local.port()));
    const QString id = QString("127.0.0.2:%1").arg(elsewhere.port());
    const QUrl upload(QString("http://127.0.0.2:%1/api/waveform").arg(elsewhere.port()));
    EXPECT_EQ(targetOf("Booth"), (VantrelTarget{id, "Booth", upload}));
    // A service without a name is shown by its host.
    EXPECT_EQ(targetOf(""), (VantrelTarget{id, "127.0.0.2", upload}));
    EXPECT_EQ(targetOf("Low"), std::nullopt);
    EXPECT_EQ(targetOf("Nowhere"), std::nullopt);
    // Not located over IPv4: tried once more over any protocol.
    EXPECT_EQ(targetOf("Late"), (VantrelTarget{id, "Late", upload}));
    // Only names not found over IPv4 get the second attempt. "Low" is absent because it was
    // located and then refused for its port.
    EXPECT_EQ(resolver.anyAttempts, (QStringList{"Nowhere", "Late"}));

    // Being located is not enough: the same service stops being a target once its ready probe gets
    // a 404.
    elsewhere.answer("GET", "/api/ready", {404, "{}"});
    EXPECT_EQ(targetOf("Booth"), std::nullopt);
}

// The same Vantrel is reached through the default port and through a browsed record, and must be
// listed once, as the loopback target.
TEST_F(VantrelTargetForTest, ThisComputerFoundBothWaysIsOneTarget)
{
    FakeVantrel local;
    local.answer("GET", "/api/ready", {200, "{}"});
    resolver.ipv4["Vantrel on this Mac"] = {"127.0.0.1", local.port()};
    // Monitor and locator need each other. The lambda reads made only when a record is resolved,
    // so the monitor can be created first and the locator can then take its pointer.
    monitor = std::make_unique<VantrelBrowseMonitor>(VantrelBrowseMonitor::Options{
        &browser, [this](const ServiceRecord& r) { return made->target(r); }, &timers, nullptr});
    VantrelLocator& found = locatorWith(local.port());
    // The locator has to exist by now, since resolving these records calls it through the lambda.
    monitor->handleResults({ServiceRecord{"Vantrel on this Mac", "_vantrel._tcp", "local", "lo"}});
    EXPECT_EQ(await(found.findTargets()),
              QList<VantrelTarget>{*VantrelLocator::loopbackTarget(local.port())});
}

// With no browse result the search waits 2000 ms before settling for the loopback target: it is
// still open after 1950 ms and ends after 50 more.
TEST_F(VantrelTargetForTest, WithoutBrowseResultsThisComputerComesAfterTwoSeconds)
{
    FakeVantrel local;
    local.answer("GET", "/api/ready", {200, "{}"});
    // The first-result wait on a clock of its own, so that stepping it times out no probe.
    vantrel::test::ManualScheduler browseTimers;
    monitor = std::make_unique<VantrelBrowseMonitor>(VantrelBrowseMonitor::Options{
        &browser, [this](const ServiceRecord& r) { return made->target(r); }, &browseTimers,
        nullptr});
    auto finding = locatorWith(local.port()).findTargets();
    // Once the loopback probe has arrived, what keeps the search open is the wait for browse
    // results.
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return local.requests().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finding.isFinished());
    browseTimers.advance(std::chrono::milliseconds(1950));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finding.isFinished());
    browseTimers.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(await(finding), QList<VantrelTarget>{*VantrelLocator::loopbackTarget(local.port())});
}

} // namespace

namespace {

// Counts the entries of /proc/self/fd, so it works on Linux alone. QDir::System is needed because
// sockets and pipes appear there as links whose targets are not files.
int openDescriptors()
{
    return int(QDir("/proc/self/fd")
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

// A resolution is reused for 45 seconds: at 44 a query opens no connection, at 45 it probes the
// service again.
TEST_F(VantrelTargetForTest, AReusedResolutionOpensNoConnection)
{
    FakeVantrel booth(QHostAddress("127.0.0.2"));
    booth.answer("GET", "/api/ready", {200, "{}"});
    resolver.ipv4["Booth"] = {"127.0.0.2", booth.port()};
    monitor = std::make_unique<VantrelBrowseMonitor>(VantrelBrowseMonitor::Options{
        &browser, [this](const ServiceRecord& r) { return made->target(r); }, &timers, nullptr});
    // Called to fill made, which the monitor's lambda dereferences.
    VantrelLocator& found = locatorWith(vantrel::test::freeTcpPort());
    monitor->handleResults({ServiceRecord{"Booth", "_vantrel._tcp", "local", "lo"}});
    // The manual clock runs nothing by itself, so due work is run between asking and waiting;
    // awaiting at once could wait for work that never starts.
    const auto query = [&] {
        auto targets = monitor->targets();
        timers.runDue();
        return await(targets);
    };
    ASSERT_EQ(query().size(), 1);
    // Later counts are compared with this one, so the connections of the first query do not
    // matter.
    const int accepted = booth.acceptCount();
    timers.advance(std::chrono::seconds(44));
    EXPECT_EQ(query().size(), 1);
    EXPECT_EQ(booth.acceptCount(), accepted);
    timers.advance(std::chrono::seconds(1));
    EXPECT_EQ(query().size(), 1);
    EXPECT_EQ(booth.acceptCount(), accepted + 1);
    (void)found;
}

// However many services are announced, a query resolves a bounded number of them and its probes
// must not leave a socket behind for each.
TEST_F(VantrelTargetForTest, AThousandServicesLeaveNoSocketOpen)
{
    FakeVantrel booth(QHostAddress("127.0.0.2"));
    // With a 404 every probe fails, so the test covers the path on which no target is made.
    booth.answer("GET", "/api/ready", {404, "{}"});
    QList<ServiceRecord> many;
    for (int i = 0; i < 1000; ++i) {
        many << ServiceRecord{QString("Vantrel %1").arg(i), "_vantrel._tcp", "local", "lo"};
        resolver.ipv4[many.back().name] = {"127.0.0.2", booth.port()};
    }
    monitor = std::make_unique<VantrelBrowseMonitor>(VantrelBrowseMonitor::Options{
        &browser, [this](const ServiceRecord& r) { return made->target(r); }, &timers, nullptr});
    VantrelLocator& locator = locatorWith(vantrel::test::freeTcpPort());
    // The network access manager's own thread and pipes come with its first request.
    await(locator.probeReady(booth.uploadURL(), std::chrono::seconds(5)));
    // The warm-up connection must be closed before the baseline is taken, or it would hide one
    // leaked descriptor.
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return booth.openConnections() == 0; }));
    const int before = openDescriptors();
    monitor->handleResults(many);
    auto targets = monitor->targets();
    timers.runDue();
    EXPECT_EQ(await(targets), QList<VantrelTarget>());
    // The query stops at its limit although 1000 records are waiting, and no record is tried twice
    // over IPv4.
    EXPECT_EQ(resolver.ipv4Attempts.size(), VantrelBrowseMonitor::maxRecordsPerQuery);
    // One probe per resolved record, plus the warm-up; under load Qt's network stack may retry a
    // probe once on a fresh connection when the peer closed the one it meant to reuse.
    EXPECT_GE(booth.acceptCount(), VantrelBrowseMonitor::maxRecordsPerQuery + 1);
    EXPECT_LE(booth.acceptCount(), 2 * (VantrelBrowseMonitor::maxRecordsPerQuery + 1));
    // Qt may keep up to six connections a host in its cache until they expire (all records here
    // share one host and port); on a loaded machine some are opened for probes that time out
    // before their request is written. A socket kept per record would be dozens more.
    constexpr int cachedConnectionsPerHost = 6;
    EXPECT_TRUE(vantrel::test::waitUntil(
        [&] { return booth.openConnections() <= cachedConnectionsPerHost; }, 20000));
    // The result is left unused on purpose: this only gives the descriptors time to fall back, and
    // the check below allows for cached connections.
    vantrel::test::waitUntil([&] { return openDescriptors() <= before; }, 20000);
    EXPECT_LE(openDescriptors(), before + cachedConnectionsPerHost);
}

} // namespace
