// The Vantrel on this computer, found on 127.0.0.1, and the rules for host texts.
#include "uploader/VantrelLocator.h"

#include "FakeVantrel.h"
#include "SenderTestSupport.h"

#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace uploader;
using test::await;
using test::FakeVantrel;
using Answer = FakeVantrel::Answer;

namespace {

class VantrelLocatorTest : public ::testing::Test {
protected:
    VantrelLocator& locator(int defaultPort = VantrelLocator::defaultPort)
    {
        made = std::make_unique<VantrelLocator>(
            VantrelLocator::Options{&network, &defaults, &timers, defaultPort});
        return *made;
    }

    QTemporaryDir dir;
    vantrel::UserDefaults defaults{dir.filePath("defaults.json")};
    vantrel::test::ManualScheduler timers;
    QNetworkAccessManager network;
    std::unique_ptr<VantrelLocator> made;
};

TEST_F(VantrelLocatorTest, LoopbackPortsAreTheDefaultThenTheStoredOne)
{
    struct Row {
        const char* name;
        std::optional<qint64> stored;
        QList<int> ports;
    };
    const Row rows[] = {
        {"absent", std::nullopt, {8787}}, {"8787", 8787, {8787}},
        {"70000", 70000, {8787}},         {"80", 80, {8787}},
        {"9000", 9000, {8787, 9000}},     {"1024", 1024, {8787, 1024}},
        {"65535", 65535, {8787, 65535}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            defaults.setInteger(VantrelLocator::portKey, *row.stored);
        else
            defaults.remove(VantrelLocator::portKey);
        // Read afresh at every call.
        EXPECT_EQ(locator().loopbackPorts(), row.ports);
    }
}

TEST_F(VantrelLocatorTest, TheFirstLoopbackPortThatAnswersIsThisComputer)
{
    FakeVantrel first;  // stands on the default port
    FakeVantrel stored; // on the port stored under "uploaderPort"
    defaults.setInteger(VantrelLocator::portKey, stored.port());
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
    const Row rows[] = {
        {"stored port only", std::nullopt, ready, target(stored)},
        {"both: the default wins", ready, ready, target(first)},
        {"404 on both", Answer{404, "{}"}, Answer{404, "{}"}, std::nullopt},
        {"an endless body still answers 200",
         Answer{200, {}, Answer::Kind::normal, std::int64_t(1) << 40, false}, std::nullopt,
         target(first)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        first.script("GET", "/api/ready",
                     row.atDefault ? QList<Answer>{*row.atDefault} : QList<Answer>{});
        stored.script("GET", "/api/ready",
                      row.atStored ? QList<Answer>{*row.atStored} : QList<Answer>{});
        const QList<VantrelTarget> found = await(locator(first.port()).loopbackTargets());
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

TEST_F(VantrelLocatorTest, ASilentPortIsGivenUpAfterItsTimeout)
{
    FakeVantrel silent;
    FakeVantrel stored;
    defaults.setInteger(VantrelLocator::portKey, stored.port());
    silent.answer("GET", "/api/ready", {200, {}, Answer::Kind::silent});
    stored.answer("GET", "/api/ready", {200, "{}"});
    const auto found = locator(silent.port()).loopbackTargets();
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return silent.requests().size() == 1; }));
    timers.advance(std::chrono::milliseconds(599));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stored.requests().isEmpty());
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(await(found), QList<VantrelTarget>{*VantrelLocator::loopbackTarget(stored.port())});
}

TEST(VantrelLocatorHosts, NormalizesHostTexts)
{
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
        EXPECT_EQ(VantrelLocator::normalizedHost(VantrelLocator::normalizedHost(text)), key)
            << text;
    }
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress("192.168.1.20")), "192.168.1.20");
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress("fe80::1%lo")), "fe80::1%lo");
    EXPECT_EQ(VantrelLocator::hostText(QHostAddress()), "");
}

TEST(VantrelLocatorHosts, RecognisesThisComputersAddresses)
{
    const QSet<QString> local = VantrelLocator::localAddresses();
    EXPECT_TRUE(local.contains("127.0.0.1"));
    EXPECT_TRUE(local.contains("::1"));
    EXPECT_TRUE(local.contains("localhost"));
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        EXPECT_TRUE(local.contains(VantrelLocator::normalizedHost(address.toString())))
            << address.toString().toStdString();

    const QSet<QString> scoped{"fe80::abcd:1", "192.168.7.7"};
    EXPECT_TRUE(VantrelLocator::isLocalHost("FE80::ABCD:1%EN0", scoped));
    EXPECT_TRUE(VantrelLocator::isLocalHost("[fe80::abcd:1%en1]", scoped));
    EXPECT_TRUE(VantrelLocator::isLocalHost(" 192.168.7.7 ", scoped));
    EXPECT_TRUE(VantrelLocator::isLocalHost("LOCALHOST", {}));
    EXPECT_TRUE(VantrelLocator::isLocalHost("::1", {}));
    EXPECT_FALSE(VantrelLocator::isLocalHost("192.168.7.8", scoped));
    EXPECT_FALSE(VantrelLocator::isLocalHost("", scoped));
}

} // namespace
