/*
 * Serves SLIP-framed packets over TCP from one background thread. start() opens the listening
 * socket and launches run(), a poll loop over an eventfd, that socket and the connections.
 * Received bytes pass through a connection's decoder to the handler, whose replies are framed into
 * its pending buffer and written unless replies are held. Other threads steer the loop by setting
 * m_stopping or m_held and then calling wake(); the connection list belongs to the loop until the
 * destructor has joined it.
 */
#include "TcpOscServer.h"

#include "shared/SlipFraming.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::qlabsim {

// Owns its socket: erasing a connection from the list closes it. The decoder keeps a partly
// received packet between reads.
struct TcpOscServer::Connection {
    explicit Connection(int fd, Peer peer)
        : fd(fd)
        , peer(std::move(peer))
        , decoder(maxPacketBytes)
    {
    }
    ~Connection() { ::close(fd); }

    int fd;
    Peer peer;
    SlipDecoder decoder;
    QByteArray pending; // framed replies not yet written
};

// Returns null on failure. The handler runs on the server's thread, so whatever it shares with
// other threads needs its own protection.
std::unique_ptr<TcpOscServer> TcpOscServer::start(int port, bool anyAddress, Handler handler,
                                                  QString* error, bool* portTaken)
{
    if (portTaken)
        *portTaken = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QString("cannot listen on TCP port %1: %2").arg(port).arg(why);
        return nullptr;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        // Saved at once, since close() may overwrite errno.
        const int why = errno;
        ::close(fd);
        if (portTaken)
            *portTaken = why == EADDRINUSE;
        return fail(QString::fromLocal8Bit(std::strerror(why)));
    }
    // With port 0 the system picks a free port; reading the address back gives the real one.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    std::unique_ptr<TcpOscServer> server(
        new TcpOscServer(fd, wakeFd, ntohs(address.sin_port), std::move(handler)));
    // Started only after construction, so run() finds every member set. The raw pointer stays
    // valid because the destructor joins the thread.
    server->m_thread = std::thread([raw = server.get()] { raw->run(); });
    return server;
}

TcpOscServer::TcpOscServer(int listenFd, int wakeFd, int port, Handler handler)
    : m_listenFd(listenFd)
    , m_wakeFd(wakeFd)
    , m_port(port)
    , m_handler(std::move(handler))
{
}

TcpOscServer::~TcpOscServer()
{
    // The flag must be set before the wake-up, and the join must precede closing the descriptors
    // the loop polls. Replies still pending are dropped.
    m_stopping = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    m_connections.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
}

// While held, requests are still read and handled, and their replies pile up until maxPendingBytes
// closes the connection. The wake-up makes the loop rebuild its poll list.
void TcpOscServer::holdReplies(bool held)
{
    m_held = held;
    wake();
}

void TcpOscServer::wake()
{
    const std::uint64_t one = 1;
    // The result can be ignored: the write would block only with a nearly full counter, and then
    // the loop is due to wake anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void TcpOscServer::run()
{
    std::vector<pollfd> fds;
    while (!m_stopping) {
        // Read once per round, so the polled events and the later write decision agree.
        const bool held = m_held;
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const auto& connection : m_connections) {
            // POLLOUT is asked for only when there is something to send; an idle writable socket
            // would otherwise make poll() return at once, over and over.
            const short events =
                POLLIN | (held || connection->pending.isEmpty() ? 0 : POLLOUT);
            fds.push_back({connection->fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents) {
            std::uint64_t count = 0;
            // Resets the counter, so several wake-ups merge into one and poll() can sleep again.
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
            if (m_stopping)
                return;
        }
        // Connections first, by their place in this round's list; then new ones.
        std::vector<bool> keep(m_connections.size(), true);
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            const short revents = fds[i + 2].revents;
            Connection& connection = *m_connections[i];
            if (revents & (POLLIN | POLLHUP | POLLERR))
                keep[i] = readFrom(connection);
            // Tried without waiting for POLLOUT, so replies to packets just read can leave in the
            // same round.
            if (keep[i] && !held && !connection.pending.isEmpty())
                keep[i] = writeTo(connection);
        }
        // Goes backwards so that erasing does not shift the places still to be visited.
        for (std::size_t i = m_connections.size(); i-- > 0;) {
            if (!keep[i])
                m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[1].revents & POLLIN)
            accept();
        m_connectionCount = static_cast<int>(m_connections.size());
    }
}

void TcpOscServer::accept()
{
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&from), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Accepted and closed, so that a surplus client does not stay in the queue and keep waking
        // poll().
        if (static_cast<int>(m_connections.size()) >= maxConnections) {
            ::close(fd);
            continue;
        }
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        m_connections.push_back(std::make_unique<Connection>(fd, Peer{host, ntohs(from.sin_port)}));
    }
}

// False when the connection is to be closed: the peer closed it, it failed, or it broke the
// framing limit.
bool TcpOscServer::readFrom(Connection& connection)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // One chunk can complete several packets or none.
        for (const QByteArray& packet :
             connection.decoder.feed(QByteArrayView(buffer, static_cast<qsizetype>(n)))) {
            for (const QByteArray& reply : m_handler(packet, connection.peer))
                connection.pending.append(slipEncode(reply));
        }
        if (connection.decoder.overflowed() || connection.pending.size() > maxPendingBytes)
            return false;
    }
}

// Returning true may leave a rest in `pending`, which goes out on a later POLLOUT. MSG_NOSIGNAL
// turns a vanished peer into an error instead of a SIGPIPE that would end the process.
bool TcpOscServer::writeTo(Connection& connection)
{
    while (!connection.pending.isEmpty()) {
        const ssize_t n = ::send(connection.fd, connection.pending.constData(),
                                 static_cast<std::size_t>(connection.pending.size()), MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.pending.remove(0, n);
    }
    return true;
}

} // namespace vantrel::qlabsim
