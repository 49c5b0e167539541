#pragma once

#include "web/ClientGroup.h"
#include "web/DeadlineList.h"
#include "web/HttpConnection.h"
#include "web/SocketPoller.h"

#include "shared/Scheduler.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace vantrel {

// The label of the serial queue on which the web service listens, reads, parses and routes.
inline constexpr char webQueueLabel[] = "vantrel.web";

// The web service's TCP listener: accepts connections, serves at most maxConnections of them at
// once (and never more than half the descriptors the process may open) and hands each one's
// request to the handler through an HttpConnection. When every slot is taken and another peer
// waits in the listen backlog, the oldest connection that may make way is closed to make room
// for it: one still waiting for its request's head, or one whose body comes in below the least
// average rate for the time since its head (HttpConnection::mayMakeWay). Peers whose body keeps
// that rate, and those waiting for or taking in their answer, keep their slots; while only such
// peers hold them, the others wait, unread, in the backlog.
//
// No one peer can take the service: one client (an IPv4 address, or an IPv6 /64: ClientGroup)
// holds at most maxPerAddress of the connections, a further one of its own taking the place of
// its oldest that may make way or, when none may, answered 503 and closed at once; every
// connection is timed (HttpConnection), and the request bytes all connections hold together stay
// within bufferBudget (beyond it a body is refused, never a request without one).
//
// Qt's listener opens the port (and names its errors); the server accepts on its descriptor
// itself, with each peer's address from the accept, and watches the listener and every
// connection through one SocketPoller.
//
// Lives on one thread, the web service's queue: create, use and destroy it there. The handler
// runs there too; it answers through its responder, from any thread, at once or later.
// Destroying the server closes the listener and every connection.
class HttpServer final : private SocketPoller::Watcher {
public:
    using Handler = HttpConnection::Handler;
    struct Settings {
        int maxConnections = 256;
        int maxPerAddress = 16;
        Scheduler::Duration idleTimeout = std::chrono::seconds(30);
        Scheduler::Duration lingerTimeout = std::chrono::seconds(2);
        Scheduler::Duration headTimeout = std::chrono::seconds(10);
        Scheduler::Duration bodyGrace = std::chrono::seconds(10);
        std::int64_t bodyBytesPerSecond = 32 * 1024;
        Scheduler::Duration answerTimeout = std::chrono::seconds(30);
        std::int64_t bufferBudget = std::int64_t(64) << 20;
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
    // The connections served at once: maxConnections, or fewer when descriptors are short.
    int capacity() const { return m_capacity; }
    // Bytes that requests hold in memory now.
    std::int64_t bufferedBytes() const { return m_budget.held(); }
    // Request bytes read since the server was made.
    std::int64_t receivedBytes() const { return m_budget.received(); }

private:
    // A live connection, the pass of acceptWaiting() that took it and its client.
    struct Accepted {
        HttpConnection* connection;
        unsigned pass;
        ClientGroup client;
    };
    using Age = std::list<Accepted>::iterator;

    void socketReady(bool readable, bool writable) override;
    void acceptWaiting();
    bool peerWaiting() const;
    bool makeRoom();
    bool mayClose(const Accepted& accepted, Clock::TimePoint now) const;
    void serve(int descriptor, const ClientGroup& client);
    bool hasRoomFor(const ClientGroup& client);
    void refuseAtOnce(int descriptor);
    void connectionClosed(HttpConnection* connection, Age age);
    void deleteClosed();

    Handler m_handler;
    Settings m_settings;
    RequestBudget m_budget; // outlives the connections, which release into it
    SocketPoller m_poller;
    DeadlineList m_deadlines;
    QTcpServer m_server;
    int m_listening = -1;     // the descriptor accepted on
    bool m_mayAccept = false; // the backlog may hold connections
    QObject m_answerContext;  // receives the answers of other threads
    // Every live connection, owned here, oldest accepted first; and the same by client.
    std::list<Accepted> m_byAge;
    std::map<ClientGroup, std::vector<Age>> m_byClient;
    unsigned m_acceptPass = 0;
    std::vector<std::unique_ptr<HttpConnection>> m_closed; // deleted after the turn they closed in
    int m_connectionCount = 0;
    int m_capacity;
    bool m_accepting = false; // in acceptWaiting(), which a closing connection must not enter again
    bool m_acceptAfterTurn = false; // the listener became ready during the poller's turn
    bool m_deletionPosted = false;
};

} // namespace vantrel
