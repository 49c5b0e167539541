#include "HttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

// The client's address in one form for IPv4 and IPv4-mapped IPv6; empty when unknown.
QString peerAddress(int descriptor)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        address = QHostAddress(ipv4);
    return address.toString();
}

} // namespace

HttpServer::HttpServer(Handler handler, Scheduler& scheduler)
    : HttpServer(std::move(handler), scheduler, Settings{})
{
}

HttpServer::HttpServer(Handler handler, Scheduler& scheduler, Settings settings)
    : m_handler(std::move(handler))
    , m_scheduler(scheduler)
    , m_settings(settings)
    , m_budget(settings.bufferBudget)
{
    m_server.onIncoming = [this](qintptr descriptor) { incoming(descriptor); };
}

HttpServer::~HttpServer()
{
    m_server.close();
    for (const int descriptor : m_waiting)
        ::close(descriptor);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    const bool listening = m_server.listen(address, port);
    if (listening && m_connectionCount >= m_settings.maxConnections)
        m_server.pauseAccepting();
    return listening;
}

void HttpServer::close()
{
    m_server.close();
}

void HttpServer::incoming(qintptr descriptor)
{
    m_waiting.push_back(int(descriptor));
    serveWaiting();
}

void HttpServer::serveWaiting()
{
    if (m_serving)
        return;
    m_serving = true;
    while (m_connectionCount < m_settings.maxConnections && !m_waiting.empty()) {
        const int descriptor = m_waiting.front();
        m_waiting.pop_front();
        const QString address = peerAddress(descriptor);
        if (!hasRoomFor(address)) {
            refuseAtOnce(descriptor);
            continue;
        }
        ++m_connectionCount;
        const HttpConnection::Timing timing{
            m_settings.idleTimeout, m_settings.lingerTimeout,      m_settings.headTimeout,
            m_settings.bodyGrace,   m_settings.bodyBytesPerSecond, m_settings.answerTimeout};
        auto* connection = new HttpConnection(
            descriptor, m_handler, m_scheduler, timing, m_budget,
            [this, address](HttpConnection* closed) { connectionClosed(closed, address); },
            &m_connections);
        m_perAddress[address].push_back(connection);
        connection->start();
    }
    m_serving = false;
    // Qt's accept loop may still hand over what the backlog holds now; the rest stays there.
    if (m_connectionCount >= m_settings.maxConnections && m_server.isListening())
        m_server.pauseAccepting();
}

// Whether the address holds fewer than its share of connections. Answered connections whose
// peer has closed its end are let go first: a viewer's next poll may arrive before its last
// poll's end has been read.
bool HttpServer::hasRoomFor(const QString& address)
{
    const auto held = [&] {
        const auto it = m_perAddress.constFind(address);
        return it == m_perAddress.cend() ? 0 : qsizetype(it->size());
    };
    if (held() < m_settings.maxPerAddress)
        return true;
    for (HttpConnection* connection : m_perAddress.value(address)) // a copy: settling may close
        connection->settle();
    return held() < m_settings.maxPerAddress;
}

// A peer over its share: told so in a few bytes that fit the socket's send buffer, and closed
// without reading its request.
void HttpServer::refuseAtOnce(int descriptor)
{
    const QByteArray answer = HttpResponse::serviceUnavailable().encode();
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
}

void HttpServer::connectionClosed(HttpConnection* connection, const QString& address)
{
    if (const auto it = m_perAddress.find(address); it != m_perAddress.end()) {
        std::erase(it.value(), connection);
        if (it->empty())
            m_perAddress.erase(it);
    }
    // One deferred deletion for all that close in a turn, not one posted event each.
    if (m_closed.empty())
        QMetaObject::invokeMethod(&m_connections, [this] { deleteClosed(); }, Qt::QueuedConnection);
    m_closed.push_back(connection);
    --m_connectionCount;
    serveWaiting();
    if (m_connectionCount < m_settings.maxConnections && m_server.isListening())
        m_server.resumeAccepting();
}

void HttpServer::deleteClosed()
{
    for (HttpConnection* connection : std::exchange(m_closed, {}))
        delete connection;
}

} // namespace vantrel
