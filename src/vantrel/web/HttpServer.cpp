#include "HttpServer.h"

#include <unistd.h>

namespace vantrel {

HttpServer::HttpServer(Handler handler, Scheduler& scheduler)
    : HttpServer(std::move(handler), scheduler, Settings{})
{
}

HttpServer::HttpServer(Handler handler, Scheduler& scheduler, Settings settings)
    : m_handler(std::move(handler)), m_scheduler(scheduler), m_settings(settings)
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
    while (m_connectionCount < m_settings.maxConnections && !m_waiting.empty()) {
        const int descriptor = m_waiting.front();
        m_waiting.pop_front();
        ++m_connectionCount;
        auto* connection = new HttpConnection(
            descriptor, m_handler, m_scheduler, {m_settings.idleTimeout, m_settings.lingerTimeout},
            [this](HttpConnection* closed) { connectionClosed(closed); }, &m_connections);
        connection->start();
    }
    // Qt's accept loop may still hand over what the backlog holds now; the rest stays there.
    if (m_connectionCount >= m_settings.maxConnections && m_server.isListening())
        m_server.pauseAccepting();
}

void HttpServer::connectionClosed(HttpConnection* connection)
{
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
