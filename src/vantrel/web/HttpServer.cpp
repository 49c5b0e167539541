#include "HttpServer.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr int listenBacklog = 511; // as nginx's; the system may hold it lower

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
    for (const Accepted& accepted : m_byAge)
        delete accepted.connection;
    m_byClient.clear();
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

// Accepts while the backlog holds connections and there is room, or room can be made. Once
// every slot is held by a peer whose head is in, the rest wait in the backlog; a slot that frees
// comes back here.
void HttpServer::acceptWaiting()
{
    if (m_accepting)
        return; // a connection that closes while one is being served
    m_accepting = true;
    ++m_acceptPass;
    while (m_mayAccept && m_listening >= 0) {
        if (m_connectionCount >= m_capacity) {
            if (!peerWaiting()) {
                m_mayAccept = false; // the next peer's arrival wakes the poller
                break;
            }
            if (!makeRoom()) {
                // Peers taken in this pass have not been read yet: one of them may make way
                // once the poller has had its turn.
                m_acceptAfterTurn = m_byAge.back().pass == m_acceptPass;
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
        serve(descriptor, ClientGroup::of(reinterpret_cast<const sockaddr&>(storage)));
    }
    m_accepting = false;
}

bool HttpServer::peerWaiting() const
{
    pollfd listening{m_listening, POLLIN, 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

// Closes the oldest connection that may make way. False when none may.
bool HttpServer::makeRoom()
{
    const Clock::TimePoint now = m_deadlines.scheduler().clock().now();
    for (const Accepted& accepted : m_byAge) {
        if (mayClose(accepted, now)) {
            accepted.connection->drop(); // which takes it out of the lists
            return true;
        }
    }
    return false;
}

// Whether a newcomer may take the connection's place (HttpConnection::mayMakeWay). Those taken
// in this pass of acceptWaiting() are spared: none of them has been read yet, and a peer's
// request often comes a moment after its connection.
bool HttpServer::mayClose(const Accepted& accepted, Clock::TimePoint now) const
{
    return accepted.pass != m_acceptPass && accepted.connection->mayMakeWay(now);
}

void HttpServer::serve(int descriptor, const ClientGroup& client)
{
    if (!hasRoomFor(client)) {
        refuseAtOnce(descriptor);
        return;
    }
    ++m_connectionCount;
    const HttpConnection::Timing timing{m_settings.idleTimeout,        m_settings.lingerTimeout,
                                        m_settings.headTimeout,        m_settings.bodyGrace,
                                        m_settings.bodyBytesPerSecond, m_settings.answerTimeout};
    const Age age = m_byAge.insert(m_byAge.end(), {nullptr, m_acceptPass, client});
    auto* connection = new HttpConnection(
        descriptor, {m_handler, m_poller, m_deadlines, m_budget, &m_answerContext}, timing,
        [this, age](HttpConnection* closed) { connectionClosed(closed, age); });
    age->connection = connection;
    m_byClient[client].push_back(age);
    connection->start();
}

// Whether the client holds fewer than its share of connections, or can be made to. Answered
// connections whose peer has closed its end are let go first: a viewer's next poll may arrive
// before its last poll's end has been read. Then the client's own oldest connection that may
// make way gives its place to the newcomer: a LAN whose hosts share one IPv6 /64 is not shut out
// by one of them holding slow requests.
bool HttpServer::hasRoomFor(const ClientGroup& client)
{
    const auto held = [&] {
        const auto it = m_byClient.find(client);
        return it == m_byClient.end() ? std::size_t(0) : it->second.size();
    };
    const auto cap = std::size_t(m_settings.maxPerAddress);
    if (held() < cap)
        return true;
    const std::vector<Age> connections = m_byClient[client]; // closing changes the list
    for (const Age& accepted : connections) {
        accepted->connection->settle();
        if (held() < cap)
            return true;
    }
    const Clock::TimePoint now = m_deadlines.scheduler().clock().now();
    for (const Age& accepted : m_byClient[client]) {
        if (mayClose(*accepted, now)) {
            accepted->connection->drop();
            return held() < cap;
        }
    }
    return false;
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
    if (const auto client = m_byClient.find(age->client); client != m_byClient.end()) {
        std::erase(client->second, age);
        if (client->second.empty())
            m_byClient.erase(client);
    }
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
