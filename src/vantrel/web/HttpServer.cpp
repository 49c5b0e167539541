#include "HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr int listenBacklog = 511; // as nginx's; the system may hold it lower

// Holds back connections whose first bytes have not come, where the kernel can. Linux rounds the
// time up to its retransmissions of the handshake's answer: one, after a second; then it hands
// over the connection all the same once the peer acknowledges it again.
void deferAccept([[maybe_unused]] int listening)
{
#if defined(TCP_DEFER_ACCEPT)
    const int seconds = 1;
    if (::setsockopt(listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
        qWarning("The web service takes in connections before their requests (errno %d)", errno);
#endif
}

// Takes one connection from the backlog, non-blocking and closed on exec; its peer's address in
// storage. -1 with errno set when there is none or it fails.
int acceptConnection(int listening, sockaddr_storage& storage)
{
    socklen_t length = sizeof storage;
#if defined(__linux__)
    return ::accept4(listening, reinterpret_cast<sockaddr*>(&storage), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int descriptor = ::accept(listening, reinterpret_cast<sockaddr*>(&storage), &length);
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(descriptor);
            errno = ECONNABORTED;
            return -1;
        }
    }
    return descriptor;
#endif
}

// Connections served at once: as many as asked, within half the descriptors the process may
// open, so the rest of the program keeps its files, sockets and pipes.
int connectionCapacity(int wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 2, 1, rlim_t(std::max(wanted, 1))));
}

bool mayMakeWayBy(const std::optional<Clock::TimePoint>& from, Clock::TimePoint now)
{
    return from && *from <= now;
}

} // namespace

HttpServer::HttpServer(Handler handler, Scheduler& scheduler)
    : HttpServer(std::move(handler), scheduler, Settings{})
{
}

HttpServer::HttpServer(Handler handler, Scheduler& scheduler, Settings settings)
    : m_handler(std::move(handler))
    , m_settings(settings)
    , m_budget(settings.bufferBudget)
    , m_deadlines(scheduler)
    , m_capacity(connectionCapacity(settings.maxConnections))
{
    m_poller.turnEnded = [this] {
        // New connections are taken after the turn's other news, so that the ends of the ones
        // that answered in the turn have been read and their places are free.
        if (std::exchange(m_acceptAfterTurn, false))
            acceptWaiting();
        // Connections that close while the poller hands out readiness go when it is done.
        deleteClosed();
    };
}

HttpServer::~HttpServer()
{
    close();
    m_deadlines.clear(m_roomCheck);
    for (const Accepted& accepted : m_byAge)
        delete accepted.connection;
    m_perClient.clear();
    m_byAge.clear();
    m_closed.clear();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    // Peers beyond the connections served wait in the backlog; one too short for them drops
    // their connection attempts, which clients repeat only after a second.
    m_server.setListenBacklogSize(listenBacklog);
    if (!m_server.listen(address, port))
        return false;
    m_server.pauseAccepting(); // this server accepts on the descriptor itself
    m_listening = int(m_server.socketDescriptor());
    if (m_settings.deferAccept)
        deferAccept(m_listening);
    if (!m_poller.watch(m_listening, this)) {
        qWarning("The web service cannot watch its listener (errno %d)", errno);
        m_listening = -1;
        m_server.close();
        return false;
    }
    m_mayAccept = true; // the poller reports what waits already too
    return true;
}

void HttpServer::close()
{
    if (m_listening >= 0)
        m_poller.forget(m_listening);
    m_listening = -1;
    m_mayAccept = false;
    m_roomWanted = false;
    m_server.close();
}

void HttpServer::socketReady(bool readable, bool)
{
    if (!readable)
        return;
    m_mayAccept = true;
    if (m_poller.isDispatching())
        m_acceptAfterTurn = true;
    else
        acceptWaiting();
}

// The time came at which a connection may make way for the peer that waits.
void HttpServer::deadlinePassed()
{
    if (m_roomWanted)
        acceptWaiting();
}

// Accepts while the backlog holds connections and there is room, or room can be made. While
// every slot is held by a connection that may not make way, the rest wait in the backlog; a slot
// that frees, an answer that goes out or the time at which one may make way comes back here.
void HttpServer::acceptWaiting()
{
    if (m_accepting)
        return; // a connection that closes while one is being served
    m_accepting = true;
    m_roomWanted = false;
    while (m_mayAccept && m_listening >= 0) {
        if (m_connectionCount >= m_capacity) {
            if (!peerWaiting()) {
                m_mayAccept = false; // the next peer's arrival wakes the poller
                break;
            }
            if (!makeWay([](const Accepted&) { return true; }, true)) {
                watchForRoom();
                break;
            }
        }
        sockaddr_storage storage{};
        const int descriptor = acceptConnection(m_listening, storage);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                m_mayAccept = false;
            // Otherwise out of descriptors or memory: tried again when a connection ends.
            break;
        }
        serve(descriptor, ClientAddress::of(reinterpret_cast<const sockaddr&>(storage)));
    }
    m_accepting = false;
}

// Accepts after the current call: a connection's own call is no place to take a newcomer in,
// as making room for it might close that very connection.
void HttpServer::acceptSoon()
{
    if (m_poller.isDispatching()) {
        m_acceptAfterTurn = true;
        return;
    }
    if (std::exchange(m_acceptPosted, true))
        return;
    QMetaObject::invokeMethod(
        &m_answerContext,
        [this] {
            m_acceptPosted = false;
            acceptWaiting();
        },
        Qt::QueuedConnection);
}

bool HttpServer::peerWaiting() const
{
    pollfd listening{m_listening, POLLIN, 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

// Of the connections that among selects, the one to close for a newcomer: the oldest answered
// one that lingers; else the oldest of those that may make way now; else, with newcomersToo,
// the oldest of those that may make way last (HttpConnection::mayMakeWayLastFrom). None when
// none may.
HttpConnection* HttpServer::wayMaker(const Among& among, bool newcomersToo) const
{
    const Clock::TimePoint now = m_deadlines.scheduler().clock().now();
    HttpConnection* oldest = nullptr;
    HttpConnection* newcomer = nullptr;
    for (const Accepted& accepted : m_byAge) {
        if (!among(accepted))
            continue;
        HttpConnection* connection = accepted.connection;
        if (connection->isLingering())
            return connection;
        if (!oldest && mayMakeWayBy(connection->mayMakeWayFrom(), now))
            oldest = connection;
        if (newcomersToo && !newcomer && mayMakeWayBy(connection->mayMakeWayLastFrom(), now))
            newcomer = connection;
    }
    return oldest ? oldest : newcomer;
}

// Closes one of the connections that among selects to make room (wayMaker); whether one closed.
// Each is brought up to date with its socket first: one that then no longer may make way (its
// request was there, its reader took in more) keeps its place, and the next is tried. What the
// close frees is taken up by the caller, not by a connection's own call.
bool HttpServer::makeWay(const Among& among, bool newcomersToo)
{
    const bool accepting = std::exchange(m_accepting, true);
    bool made = false;
    for (std::size_t tries = 0; !made && tries <= m_byAge.size(); ++tries) {
        HttpConnection* candidate = wayMaker(among, newcomersToo);
        if (!candidate)
            break;
        candidate->settle(); // may route, answer or close it; it is deleted after the turn
        const Clock::TimePoint now = m_deadlines.scheduler().clock().now();
        const bool mayStill = candidate->isLingering() ||
                              mayMakeWayBy(candidate->mayMakeWayFrom(), now) ||
                              (newcomersToo && mayMakeWayBy(candidate->mayMakeWayLastFrom(), now));
        if (!candidate->isClosed() && mayStill)
            candidate->drop(); // which takes it out of the lists
        made = candidate->isClosed();
    }
    m_accepting = accepting;
    return made;
}

// No connection may make way for the peer that waits: tries again at the first time one may,
// or when an answer goes out or a connection closes, whichever comes first.
void HttpServer::watchForRoom()
{
    m_roomWanted = true;
    std::optional<Clock::TimePoint> first;
    for (const Accepted& accepted : m_byAge)
        for (const auto from :
             {accepted.connection->mayMakeWayFrom(), accepted.connection->mayMakeWayLastFrom()})
            if (from && (!first || *from < *first))
                first = from;
    if (first)
        m_deadlines.set(m_roomCheck, *first, this);
    else
        m_deadlines.clear(m_roomCheck);
}

void HttpServer::serve(int descriptor, const ClientAddress& client)
{
    if (!hasRoomFor(client)) {
        refuseAtOnce(descriptor);
        return;
    }
    ++m_connectionCount;
    const HttpConnection::Timing timing{m_settings.idleTimeout,  m_settings.lingerTimeout,
                                        m_settings.headTimeout,  m_settings.newcomerTime,
                                        m_settings.bodyRate,     m_settings.answerTimeout,
                                        m_settings.answerRate};
    const Age age = m_byAge.insert(m_byAge.end(), {nullptr, client});
    HttpConnection::Events events;
    events.uploadAnnounced = [this, age] { return takeUploadPlace(age); };
    events.answered = [this] {
        if (m_roomWanted)
            acceptSoon();
    };
    events.closed = [this, age](HttpConnection* closed) { connectionClosed(closed, age); };
    auto* connection = new HttpConnection(
        descriptor, {m_handler, m_poller, m_deadlines, m_budget, &m_answerContext}, timing,
        std::move(events));
    age->connection = connection;
    ++m_perClient[client];
    connection->start();
}

// Whether the client holds fewer than its share of connections, or can be made to: its own
// connection that may make way gives its place to the newcomer, an answered one first (a
// viewer's next poll may arrive before its last poll's end has been read).
bool HttpServer::hasRoomFor(const ClientAddress& client)
{
    const auto held = [&] {
        const auto it = m_perClient.find(client);
        return it == m_perClient.end() ? 0 : it->second;
    };
    if (held() < m_settings.maxPerAddress)
        return true;
    makeWay([&](const Accepted& accepted) { return accepted.client == client; }, false);
    return held() < m_settings.maxPerAddress;
}

// An upload takes its place, or the place of an upload that may make way. Called from inside
// the announcing connection, so whatever the closing frees is taken up after the call.
bool HttpServer::takeUploadPlace(Age age)
{
    if (m_uploadCount >= uploadCapacity()) {
        if (!makeWay([](const Accepted& accepted) { return accepted.upload; }, false))
            return false;
        acceptSoon();
    }
    age->upload = true;
    ++m_uploadCount;
    return true;
}

// A peer over its share: told so in a few bytes that fit the socket's send buffer, and closed
// without reading its request.
void HttpServer::refuseAtOnce(int descriptor)
{
    static const QByteArray answer = HttpResponse::serviceUnavailable().encode();
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
}

void HttpServer::connectionClosed(HttpConnection* connection, Age age)
{
    if (const auto client = m_perClient.find(age->client);
        client != m_perClient.end() && --client->second == 0)
        m_perClient.erase(client);
    if (age->upload)
        --m_uploadCount;
    m_byAge.erase(age);
    m_closed.emplace_back(connection);
    --m_connectionCount;
    // Closed while the poller hands out readiness: deleted when its turn ends. Otherwise (a
    // deadline, an answer from another thread) one deferred deletion for all that close then.
    if (!m_poller.isDispatching() && !m_deletionPosted) {
        m_deletionPosted = true;
        QMetaObject::invokeMethod(
            &m_answerContext,
            [this] {
                m_deletionPosted = false;
                deleteClosed();
            },
            Qt::QueuedConnection);
    }
    acceptWaiting();
}

void HttpServer::deleteClosed()
{
    m_closed.clear();
}

} // namespace vantrel
