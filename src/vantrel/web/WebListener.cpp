/*
 * Opens and closes the web service's TCP listener and reports each outcome through the publish
 * callback. start() reads the port, listens, then advertises and publishes the addresses; a busy
 * port leads to a delayed start() with the next attempt number instead. Delayed steps pass through
 * later(), whose timers post the work to m_context, so it runs from the event loop. Accepted
 * requests go from the server to the router, and their writes to the upload queue.
 */
#include "WebListener.h"

#include <QDebug>

#include <algorithm>

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace vantrel {

// The writer lambda refers to m_uploads, which is built last. That works because the lambda merely
// captures this here and runs when a request brings a write. m_server reads m_options.http, so
// m_options has to stay declared before it.
WebListener::WebListener(ShowAccess& show, WaveformStoreAccess& store, const WaveformIdTable& ids,
                         const std::atomic<quint16>& port, Scheduler& scheduler, Options options,
                         Publish publish)
    : m_port(port)
    , m_scheduler(scheduler)
    , m_options(std::move(options))
    , m_publish(std::move(publish))
    , m_waveforms(store, ids,
                  [this](std::function<void()> write) { m_uploads->async(std::move(write)); })
    , m_router(show, m_waveforms)
    , m_server([this](HttpRequest request,
                      HttpResponder responder) { m_router.route(request, responder); },
               scheduler, m_options.http)
    , m_uploads(std::make_unique<SerialQueue>(QStringLiteral("vantrel.web.uploads")))
{
}

WebListener::~WebListener()
{
    m_uploads.reset(); // a write in progress ends before the routes and the server go
    m_pending.clear();
    m_advertiser.stop();
    m_server.close();
}

void WebListener::setServesPage(bool serves)
{
    m_router.setServesPage(serves);
}

void WebListener::start(int attempt)
{
    if (m_server.isListening())
        return;
    const quint16 port = m_port.load();
    // Port 0 would let the system pick any free port, which no client could know, so it is refused
    // as invalid. The absent address list leaves the shown addresses as they are.
    if (port == 0) {
        m_publish({false, std::optional<QString>(QStringLiteral("端口无效")), std::nullopt});
        return;
    }
    if (!m_server.listen(m_options.address, port)) {
        // The waits grow by one step each: 250 ms after attempt 0, 500 ms after attempt 1, up to
        // 1500 ms after attempt 5, 5.25 s in all. Nothing is published while retries go on.
        if (isAddressInUse(m_server.error(), m_server.errorString()) && attempt < retryLimit) {
            later(retryStep * (attempt + 1), [this, attempt] { start(attempt + 1); });
            return;
        }
        // Said on the output too: a program started without a window to show it (a test, a
        // script) can tell why its page never answers.
        qWarning("Vantrel: the web service cannot listen on port %u: %s", unsigned(port),
                 qPrintable(m_server.errorString()));
        // The empty list, unlike an absent one, clears the addresses shown.
        m_publish({false, std::optional<QString>(m_server.errorString()), QStringList()});
        return;
    }
    if (m_options.advertise)
        advertise(m_server.port());
    publishRunning();
}

void WebListener::stop()
{
    m_server.close();
    m_advertiser.stop();
    m_publish({false, std::nullopt, QStringList()});
}

void WebListener::restart(bool servesPage, Scheduler::Duration delay)
{
    setServesPage(servesPage);
    stop();
    // The port is read when the delayed start runs, so a value stored during the delay is the one
    // used.
    later(delay, [this] { start(0); });
}

void WebListener::applyEnabledState(bool servesPage)
{
    setServesPage(servesPage);
    // An open listener is kept, since the switch affects just some of the routes. Publishing again
    // refreshes the addresses.
    if (m_server.isListening())
        publishRunning();
    else
        start(0);
}

void WebListener::publishRunning()
{
    m_publish({true, std::optional<QString>(), lanAddresses()});
}

void WebListener::later(Scheduler::Duration delay, std::function<void()> work)
{
    // Finished timers are swept out whenever a new one is added, which keeps the list from growing
    // with each retry.
    std::erase_if(m_pending, [](const auto& task) { return !task->isActive(); });
    // The timer only posts the step, so the step runs after the timer's own call has returned
    // and may drop finished timers.
    m_pending.push_back(m_scheduler.schedule(delay, [context = &m_context, work] {
        QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
    }));
}

void WebListener::advertise(quint16 port)
{
    const QString name = bonjourName();
    // Registration can fail in two ways: at once, when asked is false, or later through the
    // outcome callback. Either is merely logged, and the listener keeps serving by address.
    const bool asked = m_advertiser.start(name, QString::fromLatin1(serviceType), port,
                                          [](const BonjourAdvertiser::Outcome& outcome) {
                                              if (!outcome.registered)
                                                  qWarning("Bonjour refused the web service "
                                                           "(error %d)",
                                                           outcome.error);
                                          });
    if (!asked)
        qWarning("Bonjour: no daemon answers (error %d); the web service is not advertised",
                 m_advertiser.lastError());
}

QString WebListener::bonjourName()
{
    return BonjourAdvertiser::serviceName(BonjourAdvertiser::hostName());
}

QStringList WebListener::lanAddresses()
{
    QStringList addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return addresses;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // getifaddrs() can return entries with no address at all, so the null test has to come
        // before the family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const QByteArray name(entry->ifa_name);
        if (name == "lo" || name == "lo0")
            continue;
        char host[NI_MAXHOST] = {};
        // The length fits because only AF_INET entries get this far. NI_NUMERICHOST gives the
        // digits without a name lookup, which could block the queue.
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        const QString text = QString::fromLatin1(host);
        if (!text.isEmpty() && !addresses.contains(text))
            addresses.append(text);
    }
    freeifaddrs(interfaces);
    return addresses;
}

bool WebListener::isAddressInUse(QAbstractSocket::SocketError error, const QString& text)
{
    if (error == QAbstractSocket::AddressInUseError)
        return true;
    // Some failures carry another error code and show the cause just in their text. Lower-casing
    // makes the English phrase match in any letter case; the other phrases are Chinese wordings.
    const QString lower = text.toLower();
    return lower.contains(u"address already in use") || lower.contains(u"地址已经") ||
           lower.contains(u"已被使用") || lower.contains(u"正在使用");
}

} // namespace vantrel
