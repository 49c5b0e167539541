/*
 * Asks the update feed for its newest release and tells the operator the outcome.
 * scheduleNextCheck arms a timer, check sends the request, and finished reads the reply, compares
 * versions and picks a dialog. m_reply marks the check in flight, and m_userWaiting remembers that
 * the operator is owed an answer, so a manual request made during an automatic check is served by
 * the same reply. No request goes out until startUpdaterController has accepted the feed URL; an
 * interval or flag set earlier is kept and takes effect then.
 */
#include "AppcastUpdateChecker.h"

#include "Appcast.h"
#include "UpdateDialogs.h"

#include "shared/ThreadCheck.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

bool isLoopbackHost(const QString& host)
{
    // QHostAddress parses literal addresses and looks up no names, so localhost needs its own
    // test; another host name gives a null address and is refused.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

AppcastUpdateChecker::AppcastUpdateChecker(Settings settings, std::unique_ptr<UpdateDialogs> dialogs,
                                           Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<MessageBoxUpdateDialogs>()),
      m_scheduler(scheduler),
      m_nextCheck(scheduler)
{
    // A proxy cannot reach this machine's loopback; everything else goes the system's way.
    if (isLoopbackHost(m_settings.feedUrl.host()))
        m_network.setProxy(QNetworkProxy::NoProxy);
}

AppcastUpdateChecker::~AppcastUpdateChecker()
{
    // abort() emits finished at once. Without the disconnect, finished() would run inside the
    // destructor and could open a failure dialog.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool AppcastUpdateChecker::isAcceptableFeedUrl(const QUrl& url, bool allowsLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return allowsLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool AppcastUpdateChecker::startUpdaterController()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (!isAcceptableFeedUrl(m_settings.feedUrl, m_settings.allowsLoopbackHttp)) {
        qWarning("update feed %s is not an https address; update checks are off",
                 qPrintable(m_settings.feedUrl.toDisplayString()));
        m_started = false;
        m_nextCheck.cancel();
        return false;
    }
    // Set before scheduling, because scheduleNextCheck cancels the timer while this is false.
    m_started = true;
    scheduleNextCheck();
    return true;
}

void AppcastUpdateChecker::setAutomaticallyChecksForUpdates(bool enabled)
{
    m_automatic = enabled;
    scheduleNextCheck();
}

void AppcastUpdateChecker::setUpdateCheckInterval(double seconds)
{
    // NaN would pass through the clamp, as its comparisons are all false. Infinity is ignored too,
    // not cut to the maximum.
    if (!std::isfinite(seconds))
        return;
    m_interval = std::clamp(seconds, m_settings.minimumCheckInterval, m_settings.maximumCheckInterval);
    scheduleNextCheck();
}

void AppcastUpdateChecker::checkForUpdates()
{
    if (m_started)
        check(Trigger::UserInitiated);
}

void AppcastUpdateChecker::scheduleNextCheck()
{
    if (!m_started || !m_automatic) {
        m_nextCheck.cancel();
        return;
    }
    Scheduler::Duration delay = toDuration(m_settings.firstCheckDelay);
    // The wait counts from the last check, not from now. If that was two hours ago and the
    // interval becomes 3600 seconds, the check is an hour overdue and the negative delay is raised
    // to 0.
    if (m_lastCheck) {
        const auto due = *m_lastCheck + toDuration(Seconds(m_interval));
        delay = std::max(Scheduler::Duration::zero(), toDuration(due - m_scheduler.clock().now()));
    }
    m_nextCheck.schedule(delay, [this] { check(Trigger::Automatic); });
}

void AppcastUpdateChecker::check(Trigger trigger)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Set before the early return, so that finished() answers the operator even when an automatic
    // check is already running.
    if (trigger == Trigger::UserInitiated)
        m_userWaiting = true;
    if (m_reply)
        return; // the running check answers the operator too
    // Recorded before scheduling, which measures from it. As it marks the start of a check and not
    // its success, a failed check also waits a full interval.
    m_lastCheck = m_scheduler.clock().now();
    scheduleNextCheck();

    QNetworkRequest request(m_settings.feedUrl);
    // Never from https down to http on a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stalled transfer ends in finished(), which clears m_reply; while m_reply stays set, no
    // other check can start.
    request.setTransferTimeout(int(m_settings.transferTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Vantrel/%1").arg(m_settings.currentVersion));
    m_tooLarge = false;
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    // total is -1 when the server declares no length, so the bytes received need their own test.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > m_settings.maximumFeedBytes || total > m_settings.maximumFeedBytes) {
            // Set before abort(), which runs finished() at once; the failure then names the size
            // and not a cancelled request.
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &AppcastUpdateChecker::finished);
}

void AppcastUpdateChecker::finished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    const bool userInitiated = std::exchange(m_userWaiting, false);

    const QString tooLarge = QStringLiteral("the update feed is larger than %1 bytes").arg(m_settings.maximumFeedBytes);
    QString failure;
    std::optional<AppcastItem> newest;
    if (m_tooLarge) {
        failure = tooLarge;
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else {
        // One byte past the limit tells a feed of exactly 1048576 bytes, which is accepted, from a
        // larger one.
        const QByteArray body = reply->read(m_settings.maximumFeedBytes + 1);
        if (body.size() > m_settings.maximumFeedBytes) {
            failure = tooLarge;
        } else {
            AppcastReading reading = readAppcast(body);
            newest = reading.newest;
            failure = reading.error;
        }
    }

    if (!newest) {
        qWarning("update check failed: %s", qPrintable(failure));
        if (userInitiated)
            m_dialogs->showCheckFailed(failure);
        return;
    }
    // A listed version older than the running one counts as up to date: 1.9 against 1.10 gives a
    // negative result.
    if (compareVersions(newest->version, m_settings.currentVersion) > 0)
        m_dialogs->showUpdateAvailable(*newest, m_settings.currentVersion);
    else if (userInitiated)
        m_dialogs->showUpToDate(m_settings.currentVersion);
}

} // namespace vantrel
