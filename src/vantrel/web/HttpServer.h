#pragma once

#include "web/ClientAddress.h"
#include "web/DeadlineList.h"
#include "web/HttpConnection.h"
#include "web/LeastRate.h"
#include "web/SocketPoller.h"

#include "shared/Scheduler.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <algorithm>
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
// request to the handler through an HttpConnection.
//
// Uploads (requests whose body is above what the page's own requests carry) hold at most half
// of the slots and half of the request budget, so the page, its API and "/api/ready" always find
// room, however many uploads arrive or from how many addresses: an upload beyond that share
// takes the place of an upload that may make way (HttpConnection::mayMakeWayFrom: its answer is
// out, or its body has fallen behind the least rate), or is answered 503.
//
// When every slot is taken and another peer waits in the listen backlog, a connection that may
// make way is closed to make room for it: an answered one that lingers first, then the oldest
// still waiting for its head past the newcomer time, or whose body or answer has fallen behind
// its least rate; and when none of those may, however new, the oldest still waiting for its
// head, or whose answer is behind its rate but for the start-ahead a new answer is given: a
// flood of connections that send nothing, or ask and never read, must not keep the backlog from
// being taken in as fast as it fills, or it overflows and a phone's connection is dropped with
// the flood's. Each is brought up to date with its socket before it is closed
// (HttpConnection::settle), so a peer whose request has come but has not been read yet, or
// whose reader has taken in more, keeps its place. While none may make way (every slot is
// routed, or keeps its rate), the peer waits, unread, in the backlog until one may: when an
// answer goes out, a connection closes, or the time comes at which one may.
//
// Where the system has it (Linux's TCP_DEFER_ACCEPT), the kernel holds back a connection until
// its first bytes arrive, so that a browser's connection, whose request comes with its
// handshake, arrives with its request, while a silent one is held in the kernel for a second
// or so. The kernel completes a silent one after that, so the rule above holds either way.
//
// No one address can take the service: a client (an IPv4 or IPv6 address: ClientAddress) holds
// at most maxPerAddress of the connections, a further one of its own taking the place of its
// own that may make way or, when none may, answered 503 and closed at once; every connection is
// timed (HttpConnection), and the request bytes all connections hold together stay within
// bufferBudget (beyond their share an upload's body is refused, never a request without one).
//
// Qt's listener opens the port (and names its errors); the server accepts on its descriptor
// itself, with each peer's address from the accept, and watches the listener and every
// connection through one SocketPoller.
//
// Lives on one thread, the web service's queue: create, use and destroy it there. The handler
// runs there too; it answers through its responder, from any thread, at once or later.
// Destroying the server closes the listener and every connection.
class HttpServer final : private SocketPoller::Watcher, private DeadlineList::Client {
public:
    using Handler = HttpConnection::Handler;
    struct Settings {
        int maxConnections = 256;
        int maxPerAddress = 16;
        Scheduler::Duration idleTimeout = std::chrono::seconds(30);
        Scheduler::Duration lingerTimeout = std::chrono::seconds(2);
        Scheduler::Duration headTimeout = std::chrono::seconds(10);
        Scheduler::Duration newcomerTime = std::chrono::milliseconds(500);
        // A body keeps its place at 32 KiB/s, counting at most 1 s ahead of that rate: one
        // slower makes way for a newcomer when the server is full. Only one below 2 KiB/s on
        // average after its first 10 s is closed: a congested Wi-Fi may bring a batch at
        // 16 KiB/s, and a batch cut short is sent again whole, so it would never land.
        LeastRate::Rule bodyRate{
            32 * 1024, std::chrono::seconds(10), std::chrono::seconds(1), {}, 2 * 1024};
        Scheduler::Duration answerTimeout = std::chrono::seconds(30);
        // An answer must be taken in at 2 KiB/s, as a body must come in at its rate: at that
        // rate the page takes 8 s as browsers fetch it (16 KB, gzip) and 26 s unzipped (53 KB),
        // and a phone on poor Wi-Fi takes it in far faster. It counts at most 1.5 s ahead: a
        // reader at the rate, whose TCP acknowledges two 1,448-byte segments at a time, shows
        // progress every 1.4 s. A new answer begins 0.75 s ahead, time for its reader to show
        // that it reads; but as answers, unlike uploads, may hold every slot, one that is
        // behind but for that start makes way for a phone when nothing else may.
        LeastRate::Rule answerRate{2 * 1024, std::chrono::seconds(10),
                                   std::chrono::milliseconds(1500), std::chrono::milliseconds(750),
                                   2 * 1024};
        std::int64_t bufferBudget = std::int64_t(64) << 20;
        // The kernel holds back connections until their first bytes, where it can.
        bool deferAccept = true;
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
    // Of them, the uploads: half, at least one.
    int uploadCapacity() const { return std::max(1, m_capacity / 2); }
    int uploadCount() const { return m_uploadCount; }
    // Bytes that requests hold in memory now.
    std::int64_t bufferedBytes() const { return m_budget.held(); }
    // Request bytes read since the server was made.
    std::int64_t receivedBytes() const { return m_budget.received(); }

private:
    // A live connection, its client and whether it holds an upload place.
    struct Accepted {
        HttpConnection* connection;
        ClientAddress client;
        bool upload = false;
    };
    using Age = std::list<Accepted>::iterator;

    void socketReady(bool readable, bool writable) override;
    void deadlinePassed() override;
    void acceptWaiting();
    void acceptSoon();
    bool peerWaiting() const;
    using Among = std::function<bool(const Accepted&)>;
    HttpConnection* wayMaker(const Among& among, bool newcomersToo) const;
    bool makeWay(const Among& among, bool newcomersToo);
    void watchForRoom();
    void serve(int descriptor, const ClientAddress& client);
    bool hasRoomFor(const ClientAddress& client);
    bool takeUploadPlace(Age age);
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
    // Every live connection, owned here, oldest accepted first; how many each client holds.
    std::list<Accepted> m_byAge;
    std::map<ClientAddress, int> m_perClient;
    std::vector<std::unique_ptr<HttpConnection>> m_closed; // deleted after the turn they closed in
    int m_connectionCount = 0;
    int m_uploadCount = 0;
    int m_capacity;
    DeadlineList::Entry m_roomCheck; // when a connection may make way for a waiting peer
    bool m_roomWanted = false;       // a peer waits in the backlog and none may make way
    bool m_accepting = false; // in acceptWaiting(), which a closing connection must not enter again
    bool m_acceptAfterTurn = false; // accept once the poller's turn has ended
    bool m_acceptPosted = false;
    bool m_deletionPosted = false;
};

} // namespace vantrel
