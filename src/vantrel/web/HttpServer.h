#pragma once

#include "web/HttpConnection.h"

#include "shared/Scheduler.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace vantrel {

// The label of the serial queue on which the web service listens, reads, parses and routes.
inline constexpr char webQueueLabel[] = "vantrel.web";

// The web service's TCP listener: accepts connections, serves at most maxConnections of them at
// once (further peers wait, unread, in the listen backlog or in a short queue of accepted ones
// until one ends) and hands each one's request to the handler through an HttpConnection.
//
// Lives on one thread, the web service's queue: create, use and destroy it there. The handler
// runs there too; it answers through its responder, from any thread, at once or later.
// Destroying the server closes the listener and every connection.
class HttpServer {
public:
    using Handler = HttpConnection::Handler;
    struct Settings {
        int maxConnections = 64;
        Scheduler::Duration idleTimeout = std::chrono::seconds(30);
        Scheduler::Duration lingerTimeout = std::chrono::seconds(2);
    };

    explicit HttpServer(Handler handler, Scheduler& scheduler = Scheduler::system());
    HttpServer(Handler handler, Scheduler& scheduler, Settings settings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens at once; the listener is ready when this returns true. On failure see error().
    bool listen(const QHostAddress& address, quint16 port);
    // Stops listening; connections already accepted run to their end.
    void close();

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // AddressInUseError is Qt's word for "address in use" (errno EADDRINUSE).
    QAbstractSocket::SocketError error() const { return m_server.serverError(); }
    QString errorString() const { return m_server.errorString(); }

    int connectionCount() const { return m_connectionCount; }

private:
    // Hands over each accepted descriptor as it is, without making a socket object of it.
    class Listener final : public QTcpServer {
    public:
        std::function<void(qintptr)> onIncoming;

    protected:
        void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
    };

    void incoming(qintptr descriptor);
    void serveWaiting();
    void connectionClosed(HttpConnection* connection);
    void deleteClosed();

    Handler m_handler;
    Scheduler& m_scheduler;
    Settings m_settings;
    Listener m_server;
    QObject m_connections;    // parent of every live connection
    std::deque<int> m_waiting; // accepted while every slot was taken
    std::vector<HttpConnection*> m_closed; // deleted together at the next turn of the loop
    int m_connectionCount = 0;
};

} // namespace vantrel
