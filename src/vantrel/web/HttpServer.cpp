#include "HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    for (const auto& [address, connections] : m_perAddress)
        for (HttpConnection* connection : connections)
            delete connection;
    m_perAddress.clear();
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
        ClientAddress address{};
        if (storage.ss_family == AF_INET) {
            address[10] = address[11] = 0xff;
            std::memcpy(address.data() + 12,
                        &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, 4);
        } else if (storage.ss_family == AF_INET6) {
            std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr,
                        16);
        }
        serve(descriptor, address);
    }
    m_accepting = false;
}

bool HttpServer::peerWaiting() const
{
    pollfd listening{m_listening, POLLIN, 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

// Closes the connection that has waited longest for its head. Those taken in this pass of
// acceptWaiting() are spared: none of them has been read yet, and a peer's request often comes a
// moment after its connection. False when no connection can make way.
bool HttpServer::makeRoom()
{
    for (const Accepted& accepted : m_byAge) {
        if (accepted.pass == m_acceptPass)
            break;
        if (accepted.connection->awaitsHead()) {
            accepted.connection->drop(); // which takes it out of m_byAge
            return true;
        }
    }
    return false;
}

void HttpServer::serve(int descriptor, const ClientAddress& address)
{
    if (!hasRoomFor(address)) {
        refuseAtOnce(descriptor);
        return;
    }
    ++m_connectionCount;
    const HttpConnection::Timing timing{m_settings.idleTimeout,        m_settings.lingerTimeout,
                                        m_settings.headTimeout,        m_settings.bodyGrace,
                                        m_settings.bodyBytesPerSecond, m_settings.answerTimeout};
    const auto age = m_byAge.insert(m_byAge.end(), {nullptr, m_acceptPass});
    auto* connection = new HttpConnection(
        descriptor, {m_handler, m_poller, m_deadlines, m_budget, &m_answerContext}, timing,
        [this, age](HttpConnection* closed) { connectionClosed(closed, age); });
    age->connection = connection;
    m_perAddress[address].push_back(connection);
    connection->start();
}

// Whether the address holds fewer than its share of connections. Answered connections whose
// peer has closed its end are let go first: a viewer's next poll may arrive before its last
// poll's end has been read.
bool HttpServer::hasRoomFor(const ClientAddress& address)
{
    const auto held = [&] {
        const auto it = m_perAddress.find(address);
        return it == m_perAddress.end() ? std::size_t(0) : it->second.size();
    };
    if (held() < std::size_t(m_settings.maxPerAddress))
        return true;
    const std::vector<HttpConnection*> connections = m_perAddress[address]; // settling may close
    for (HttpConnection* connection : connections) {
        connection->settle();
        if (held() < std::size_t(m_settings.maxPerAddress))
            return true;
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

void HttpServer::connectionClosed(HttpConnection* connection,
                                  std::list<Accepted>::iterator age)
{
    m_byAge.erase(age);
    for (auto it = m_perAddress.begin(); it != m_perAddress.end(); ++it) {
        if (std::erase(it->second, connection) == 0)
            continue;
        if (it->second.empty())
            m_perAddress.erase(it);
        break;
    }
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
