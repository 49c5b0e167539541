/*
 * Tests how BonjourAdvertiser shapes a service name and whether a real browser sees the service it
 * registers. The first test is pure string work; the second needs a running daemon and the
 * avahi-browse tool, and is skipped or fails without them. There the advertiser is created,
 * started, stopped and destroyed on one SerialQueue, its callback hands the outcome to the test
 * thread under a mutex, and the test then polls avahi-browse until the service appears and, after
 * stop, disappears.
 */
#include "web/BonjourAdvertiser.h"

#include "support/TestUtil.h"

#include "shared/SerialQueue.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

using namespace vantrel;
using vantrel::test::waitUntil;

TEST(BonjourAdvertiserTest, CutsTheServiceNameToWholeCharacters)
{
    const QString han = QString::fromUtf8("漢"); // 3 bytes in UTF-8
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // one character of 18 bytes
    // A service name is one DNS label of at most 63 bytes, and the cut may not split a character.
    // 22 han characters take 66 bytes, so 21 remain; 50 letters plus the family make 68 bytes, so
    // the family goes as a whole, while 45 plus 18 is exactly 63 and stays.
    const std::pair<QString, QString> rows[] = {
        {QString(70, u'a'), QString(63, u'a')},
        {QString(63, u'a'), QString(63, u'a')},
        {"Stage/Left Mac", "Stage Left Mac"},
        {"", "Vantrel"},
        {han.repeated(21), han.repeated(21)},
        {han.repeated(22), han.repeated(21)},
        {QString(50, u'a') + family, QString(50, u'a')},
        {QString(45, u'a') + family, QString(45, u'a') + family},
    };
    for (const auto& [host, name] : rows) {
        SCOPED_TRACE(host.toStdString());
        EXPECT_EQ(BonjourAdvertiser::serviceName(host), name);
        EXPECT_LT(BonjourAdvertiser::serviceName(host).toUtf8().size(), 64);
    }
}

namespace {

// The resolved "_vantrel._tcp" services that avahi-browse lists, one line each:
// =;interface;protocol;name;type;domain;host;address;port;txt
QList<QList<QByteArray>> browse()
{
    QProcess browser;
    browser.start("avahi-browse", {"-rpt", "_vantrel._tcp"});
    // Also false when the tool cannot be started, so the result is then an empty list.
    if (!browser.waitForFinished(20000))
        return {};
    QList<QList<QByteArray>> services;
    for (const QByteArray& line : browser.readAllStandardOutput().split('\n'))
        if (line.startsWith("=;"))
            services.append(line.split(';'));
    return services;
}

bool listed(const QString& name, quint16 port)
{
    // The size check guards the read of fields[8]. A semicolon in the txt data only adds fields
    // after the port and shifts none of those compared.
    for (const auto& fields : browse())
        if (fields.size() > 8 && fields[3] == name.toUtf8() && fields[4] == "_vantrel._tcp" &&
            fields[8] == QByteArray::number(port))
            return true;
    return false;
}

} // namespace

// Real Bonjour: needs avahi-daemon reached over D-Bus. scripts/bonjour-test-env.sh runs one in a
// network namespace of its own and sets VANTREL_BONJOUR_REQUIRED, which turns a missing daemon
// from a skip into a failure.
TEST(BonjourAdvertiserTest, IsSeenByARealBrowserWithItsPort)
{
    const bool required = qEnvironmentVariableIsSet("VANTREL_BONJOUR_REQUIRED");
    if (QStandardPaths::findExecutable("avahi-browse").isEmpty()) {
        if (required)
            FAIL() << "avahi-browse (package avahi-utils) is not installed";
        GTEST_SKIP() << "avahi-browse (package avahi-utils) is not installed";
    }

    SerialQueue queue("vantrel.web");
    std::unique_ptr<BonjourAdvertiser> advertiser;
    std::mutex mutex;
    std::optional<BonjourAdvertiser::Outcome> outcome;
    // The process id keeps runs on one network from claiming the same name; a clash could make the
    // daemon rename the service, and the name check below would fail.
    const QString name = QStringLiteral("vantrel-test-%1").arg(::getpid());
    const quint16 port = 18787;
    bool asked = false;
    int error = 0;
    queue.sync([&] {
        advertiser = std::make_unique<BonjourAdvertiser>();
        // The callback writes to locals of this test through references, so the advertiser must
        // not outlive them.
        asked = advertiser->start(name, "_vantrel._tcp", port, [&](const auto& result) {
            std::lock_guard lock(mutex);
            outcome = result;
        });
        // Read in the same queue block as start, so that nothing else on the queue comes between
        // them.
        error = advertiser->lastError();
    });
    // start returned false, so there is no outcome to wait for.
    if (!asked) {
        queue.sync([&] { advertiser.reset(); });
        const std::string why = "no Bonjour daemon answers (DNSServiceRegister error " +
                                std::to_string(error) +
                                "); run the test under scripts/bonjour-test-env.sh";
        if (required)
            FAIL() << why;
        GTEST_SKIP() << why;
    }

    // A true result from start only means that the request was made; whether the name was
    // registered comes later through the callback.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }, 15000));
    EXPECT_TRUE(outcome->registered) << "error " << outcome->error;
    EXPECT_EQ(outcome->name, name);
    EXPECT_TRUE(waitUntil([&] { return listed(name, port); }, 20000));

    queue.sync([&] { advertiser->stop(); });
    EXPECT_TRUE(waitUntil([&] { return !listed(name, port); }, 20000));
    // Destroys the advertiser on its queue while the mutex and outcome used by its callback still
    // exist; both are declared after it and would otherwise be gone first.
    queue.sync([&] { advertiser.reset(); });
}
