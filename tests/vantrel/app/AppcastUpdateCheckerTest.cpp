/*
 * Runs the update checker against a local HTTP server, with a hand-driven clock and dialogs that
 * only record what they were asked to show. A test serves a feed, starts a checker, moves the
 * clock to trigger the automatic check or asks for one, then waits for the request to finish and
 * compares the record. Automatic checks speak up only for a newer version, while a check that was
 * asked for always reports its outcome. Separate tests cover which feed addresses are accepted and
 * how the real message box shows an update.
 */
#include "platform/AppcastUpdateChecker.h"

#include "platform/UpdateDialogs.h"

#include "LocalHttpServer.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// What the checker showed, kept outside the checker that owns the presenter.
struct Shown {
    std::vector<AppcastItem> updates;
    int upToDate = 0;
    QStringList failures;
    // Comparing this with 1 next to one specific count proves that no other kind of dialog
    // appeared.
    std::size_t total() const { return updates.size() + upToDate + failures.size(); }
};

// Stands in for the real dialogs and writes to a record owned by the test. The checker owns this
// object, so the record must outlive the checker.
class RecordingDialogs final : public UpdateDialogs {
public:
    explicit RecordingDialogs(Shown& shown) : m_shown(shown) {}
    void showUpdateAvailable(const AppcastItem& update, const QString&) override { m_shown.updates.push_back(update); }
    void showUpToDate(const QString&) override { ++m_shown.upToDate; }
    void showCheckFailed(const QString& reason) override { m_shown.failures.append(reason); }

private:
    Shown& m_shown;
};

// Builds a feed with a fixed 1.1.0 item followed by one of the given version. The first arg() call
// fills in the version wherever %1 stands, and the second fills in the port for %2. With "1.1.9"
// neither item is newer than the 1.2.0 that the fixture claims to run.
QByteArray sampleFeed(const char* newestVersion, quint16 port)
{
    // The enclosure points at the local server: a request for it would show a download.
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Vantrel</title>
    <item>
      <title>Vantrel 1.1</title>
      <sparkle:version>1.1.0</sparkle:version>
      <enclosure url="http://127.0.0.1:%2/vantrel-1.1.tar.gz" length="10" type="application/octet-stream"/>
    </item>
    <item>
      <title>Vantrel %1</title>
      <sparkle:version>%1</sparkle:version>
      <sparkle:releaseNotesLink>https://example.com/notes/%1.html</sparkle:releaseNotesLink>
      <enclosure url="http://127.0.0.1:%2/vantrel-%1.tar.gz" length="10" type="application/octet-stream"/>
    </item>
  </channel>
</rss>)")
        .arg(QString::fromLatin1(newestVersion))
        .arg(port)
        .toUtf8();
}

// The server, clock and record belong to the fixture, so they outlive the checkers that tests hold
// in local variables.
struct AppcastUpdateCheckerTest : ::testing::Test {
    test::LocalHttpServer server;
    test::ManualScheduler scheduler;
    Shown shown;

    std::unique_ptr<AppcastUpdateChecker> makeChecker(const QString& path = "/appcast.xml")
    {
        AppcastUpdateChecker::Settings settings;
        settings.feedUrl = QUrl(server.url(path));
        settings.currentVersion = "1.2.0";
        // The local server speaks plain http, which the checker refuses without this setting.
        settings.allowsLoopbackHttp = true;
        settings.maximumFeedBytes = 64 * 1024;
        return std::make_unique<AppcastUpdateChecker>(settings, std::make_unique<RecordingDialogs>(shown),
                                                      scheduler);
    }

    // Waits for the checks asked of the server so far to finish.
    bool settle(AppcastUpdateChecker& checker, int requests)
    {
        // Both conditions are needed. The server records a path before it sends the reply, so the
        // count alone would be reached while the checker is still reading. The count must match
        // exactly: one request too many makes this fail as well.
        return test::waitUntil([&] { return int(server.requestedPaths().size()) == requests && !checker.isChecking(); });
    }
};

} // namespace

TEST_F(AppcastUpdateCheckerTest, ANewerVersionShowsItsDialogAndNothingIsDownloaded)
{
    server.serve("/appcast.xml", sampleFeed("1.3.0", server.port()));
    auto checker = makeChecker();
    ASSERT_TRUE(checker->startUpdaterController());
    EXPECT_TRUE(checker->hasUpdater());

    scheduler.advance(10s); // the automatic check shortly after start
    ASSERT_TRUE(settle(*checker, 1));
    ASSERT_EQ(shown.updates.size(), 1u);
    EXPECT_EQ(shown.updates[0].version, "1.3.0");
    EXPECT_EQ(shown.updates[0].releaseNotesLink, QUrl("https://example.com/notes/1.3.0.html"));
    EXPECT_EQ(shown.total(), 1u);

    checker->checkForUpdates(); // asked for: the same dialog
    ASSERT_TRUE(settle(*checker, 2));
    EXPECT_EQ(shown.updates.size(), 2u);
    // The server records whatever path it is asked for, so two feed requests and nothing else
    // means that no enclosure was fetched.
    EXPECT_EQ(server.requestedPaths(), (QStringList{"/appcast.xml", "/appcast.xml"}));
}

TEST_F(AppcastUpdateCheckerTest, TheSameOrAnOlderVersionShowsNothingUnlessAskedFor)
{
    // "1.2" has to count as equal to the running 1.2.0, and "1.1.9" as older.
    for (const char* newest : {"1.2.0", "1.2", "1.1.9"}) {
        SCOPED_TRACE(newest);
        // Assigned in place, so the recording dialogs, which refer to this object, write to the
        // emptied record.
        shown = {};
        server.serve("/appcast.xml", sampleFeed(newest, server.port()));
        auto checker = makeChecker();
        ASSERT_TRUE(checker->startUpdaterController());
        // The server keeps its list of requests across the rows, so the expected counts start from
        // what is already there.
        const int before = server.requestedPaths().size();

        scheduler.advance(10s);
        ASSERT_TRUE(settle(*checker, before + 1));
        EXPECT_EQ(shown.total(), 0u);

        checker->checkForUpdates();
        ASSERT_TRUE(settle(*checker, before + 2));
        EXPECT_EQ(shown.upToDate, 1);
        EXPECT_EQ(shown.total(), 1u);
    }
}

TEST_F(AppcastUpdateCheckerTest, BadAnswersNeverCrashAndReachOnlyAnOperatorWhoAsked)
{
    // The body that is too large has more than 200 * 1024 = 204800 bytes, against the fixture's
    // limit of 64 * 1024 = 65536.
    const struct {
        const char* name;
        QByteArray body;
        int status;
    } rows[] = {
        {"malformed", "<rss><channel><item><title>cut off", 200},
        {"not a feed", "<html><body>Sign in</body></html>", 200},
        {"no versions", R"(<rss version="2.0"><channel><item><title>x</title></item></channel></rss>)", 200},
        {"too large", QByteArray(200 * 1024, ' ') + sampleFeed("9.0", 1), 200},
        {"server error", "", 500},
        {"missing", "", 404},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        shown = {};
        // Each row gets a path of its own, so it cannot be answered with the body of an earlier
        // row. "not a feed" becomes "/not-a-feed.xml".
        const QString path = QStringLiteral("/%1.xml").arg(QString::fromLatin1(row.name).replace(' ', '-'));
        // Nothing is registered for this row, so the server's own answer for unknown paths is
        // used.
        if (row.status != 404)
            server.serve(path, row.body, row.status);
        auto checker = makeChecker(path);
        ASSERT_TRUE(checker->startUpdaterController());
        const int before = server.requestedPaths().size();

        scheduler.advance(10s);
        ASSERT_TRUE(settle(*checker, before + 1));
        // The automatic check fails silently: nobody asked, so nobody is disturbed.
        EXPECT_EQ(shown.total(), 0u);

        checker->checkForUpdates();
        ASSERT_TRUE(settle(*checker, before + 2));
        EXPECT_EQ(shown.failures.size(), 1);
        EXPECT_EQ(shown.total(), 1u);
    }
}

TEST_F(AppcastUpdateCheckerTest, AutomaticChecksFollowTheFlagAndTheIntervalSinceTheLastCheck)
{
    server.serve("/appcast.xml", sampleFeed("1.2.0", server.port()));
    auto checker = makeChecker();
    checker->setUpdateCheckInterval(60); // raised to the one-hour minimum
    EXPECT_EQ(checker->updateCheckInterval(), 3600);
    ASSERT_TRUE(checker->startUpdaterController());

    scheduler.advance(10s); // t = 10 s: the check after start
    ASSERT_TRUE(settle(*checker, 1));
    scheduler.advance(3599s);
    // At t = 3609 s one second is still missing from the hour since the check at 10 s. A check
    // begun too early would show as a second request.
    ASSERT_TRUE(settle(*checker, 1));
    scheduler.advance(1s); // t = 3610 s
    ASSERT_TRUE(settle(*checker, 2));

    scheduler.advance(1800s);
    // Asked for at t = 5410 s, which puts the next automatic check at 5410 + 3600 = 9010 s instead
    // of 7210 s.
    checker->checkForUpdates(); // a check asked for moves the next automatic one
    ASSERT_TRUE(settle(*checker, 3));
    scheduler.advance(1800s);
    // t = 7210 s, when the check would have been due without the one asked for.
    ASSERT_TRUE(settle(*checker, 3));
    scheduler.advance(1800s);
    ASSERT_TRUE(settle(*checker, 4));

    checker->setAutomaticallyChecksForUpdates(false);
    scheduler.advance(24h);
    // Switching checks off must also take back the timer already set, not just ignore it when it
    // fires.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    ASSERT_TRUE(settle(*checker, 4));

    // NaN compares false with everything, so a plain minimum check could let it through. The
    // interval must stay at its last value.
    checker->setUpdateCheckInterval(std::nan(""));
    EXPECT_EQ(checker->updateCheckInterval(), 3600);
    checker->setAutomaticallyChecksForUpdates(true); // long overdue: checks at once
    // Runs what is due without moving the clock, which shows that the overdue check does not wait
    // for another interval.
    scheduler.runDue();
    ASSERT_TRUE(settle(*checker, 5));
}

TEST_F(AppcastUpdateCheckerTest, StartingWithChecksOffMakesNoAutomaticCheck)
{
    server.serve("/appcast.xml", sampleFeed("9.0", server.port()));
    auto checker = makeChecker();
    ASSERT_TRUE(checker->startUpdaterController());
    // No time has passed since the start, so the first check is still waiting and has to be
    // cancelled by this call.
    checker->setAutomaticallyChecksForUpdates(false); // as the update manager does right after start
    scheduler.advance(48h);
    // Gives a request that had been sent after all a chance to reach the server.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_EQ(shown.total(), 0u);
}

TEST(AppcastUpdateCheckerUrlTest, OnlyHttpsFeedsAreReadOutsideTests)
{
    const struct {
        const char* url;
        bool inProduction;
        bool inTests; // loopback http allowed
    } rows[] = {
        {"https://updates.example.com/appcast.xml", true, true},
        {"http://updates.example.com/appcast.xml", false, false},
        {"http://127.0.0.1:8080/appcast.xml", false, true},
        {"http://localhost/appcast.xml", false, true},
        {"http://[::1]/appcast.xml", false, true},
        {"http://10.0.0.1/appcast.xml", false, false},
        {"file:///tmp/appcast.xml", false, false},
        {"ftp://example.com/appcast.xml", false, false},
        {"https:///appcast.xml", false, false},
        {"", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(AppcastUpdateChecker::isAcceptableFeedUrl(QUrl(row.url), false), row.inProduction);
        EXPECT_EQ(AppcastUpdateChecker::isAcceptableFeedUrl(QUrl(row.url), true), row.inTests);
    }

    // A feed it will not read gives no controller and no checks.
    test::ManualScheduler scheduler;
    Shown shown;
    AppcastUpdateChecker::Settings settings;
    settings.feedUrl = QUrl("http://127.0.0.1:9/appcast.xml");
    settings.currentVersion = "1.0";
    // The loopback permission was left at its default, so this http address is refused. The clock
    // and the record are declared earlier and therefore outlive the checker.
    AppcastUpdateChecker checker(settings, std::make_unique<RecordingDialogs>(shown), scheduler);
    EXPECT_FALSE(checker.startUpdaterController());
    EXPECT_FALSE(checker.hasUpdater());
    // Asking for a check after a refused start must do nothing: no request under way and no
    // failure dialog.
    checker.checkForUpdates();
    scheduler.advance(48h);
    EXPECT_FALSE(checker.isChecking());
    EXPECT_EQ(shown.total(), 0u);
}

TEST(UpdateDialogsTest, TheUpdateBoxShowsFeedTextsPlainWithTheReleaseNotesButton)
{
    const struct {
        const char* notes;
        bool hasNotesButton;
    } rows[] = {{"https://example.com/notes.html", true}, {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notes);
        AppcastItem update;
        update.version = "2.0";
        // Markup in the version would turn into a clickable link if the box guessed the text
        // format, as QMessageBox does by default.
        update.displayVersion = "<a href=\"file:///etc/passwd\">2.0</a>";
        update.releaseNotesLink = QUrl(row.notes);
        MessageBoxUpdateDialogs dialogs;
        dialogs.showUpdateAvailable(update, "1.0");

        QMessageBox* box = nullptr;
        // The dialogs object does not hand out its box, so the test looks for a visible one among
        // the top-level windows.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                box = candidate;
        ASSERT_NE(box, nullptr);
        // The box must not block: a modal one run to its end would hold up the program until
        // someone answered.
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().contains("<a href=\"file:///etc/passwd\">2.0</a>")); // shown, not followed
        EXPECT_TRUE(box->informativeText().isEmpty());
        bool notesButton = false;
        for (QAbstractButton* button : box->buttons())
            notesButton = notesButton || button->text() == "Release Notes";
        EXPECT_EQ(notesButton, row.hasNotesButton);
        box->close(); // deletes itself
        // Delivers the posted deletion now, since no event loop is running to do it. The next row
        // then cannot find this box again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
