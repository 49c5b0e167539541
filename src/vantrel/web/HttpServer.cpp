#include "HttpServer.h"

#include <QTcpSocket>

namespace vantrel {
namespace {

// Connections that Qt accepts before we take them; kept small so that a flood waits in the
// kernel's backlog rather than as open sockets.
constexpr int pendingLimit = 4;

} // namespace

HttpServer::HttpServer(Handler handler, Scheduler& scheduler)
    : HttpServer(std::move(handler), scheduler, Settings{})
{
}

HttpServer::HttpServer(Handler handler, Scheduler& scheduler, Settings settings)
    : m_handler(std::move(handler)), m_scheduler(scheduler), m_settings(settings)
{
    m_server.setMaxPendingConnections(pendingLimit);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_connections,
                     [this] { acceptPending(); });
}

HttpServer::~HttpServer()
{
    m_server.close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    m_paused = false;
    return m_server.listen(address, port);
}

void HttpServer::close()
{
    m_server.close();
    m_paused = false;
}

void HttpServer::acceptPending()
{
    while (m_connectionCount < m_settings.maxConnections && m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        ++m_connectionCount;
        auto* connection = new HttpConnection(
            socket, m_handler, m_scheduler, {m_settings.idleTimeout, m_settings.lingerTimeout},
            [this](HttpConnection*) { connectionClosed(); }, &m_connections);
        connection->start();
    }
    // nextPendingConnection() turns accepting back on, so pause only after the last one.
    if (m_connectionCount >= m_settings.maxConnections && !m_paused && m_server.isListening()) {
        m_server.pauseAccepting();
        m_paused = true;
    }
}

void HttpServer::connectionClosed()
{
    --m_connectionCount;
    if (m_paused && m_connectionCount < m_settings.maxConnections) {
        m_paused = false;
        if (m_server.isListening())
            m_server.resumeAccepting();
    }
    acceptPending();
}

} // namespace vantrel
