#include "show/link/UdpOscSender.h"

#include "shared/ThreadCheck.h"

#include <QCoreApplication>
#include <QHostInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

struct UdpOscSender::Socket {
    int fd = -1;
    QHostAddress peer;

    Socket(int fd, QHostAddress peer)
        : fd(fd)
        , peer(std::move(peer))
    {
    }
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

namespace {

// A UDP socket connected to address:port; -1 when that cannot be done.
int connectedSocket(const QHostAddress& address, quint16 port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id =
                numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }

    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UdpOscSender::UdpOscSender(QString host, quint16 port)
    : m_host(std::move(host))
    , m_port(port)
{
}

// The sender a host lookup reports to; cleared when the sender is cancelled or goes.
struct UdpOscSender::Lookup {
    std::atomic<UdpOscSender*> sender; // atomic: the last release may come from another thread
};

UdpOscSender::~UdpOscSender()
{
    if (m_lookup)
        m_lookup->sender = nullptr;
}

OscSenderFactory UdpOscSender::factory()
{
    return [](const QString& host, quint16 port) {
        return std::make_unique<UdpOscSender>(host, port);
    };
}

void UdpOscSender::start(StateHandler handler)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_handler = std::move(handler);
    // The result comes to the application object, which outlives every lookup: Qt leaks the
    // callback of a lookup whose receiver goes first, and aborting one leaks it too.
    m_lookup = std::make_shared<Lookup>();
    m_lookup->sender = this;
    QHostInfo::lookupHost(m_host, QCoreApplication::instance(),
                          [lookup = m_lookup](const QHostInfo& info) {
                              if (UdpOscSender* sender = lookup->sender)
                                  sender->resolved(info);
                          });
}

void UdpOscSender::cancel()
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_lookup)
        m_lookup->sender = nullptr;
    m_handler = nullptr;
    std::lock_guard lock(m_mutex);
    m_state = State::cancelled;
    m_socket.reset();
}

OscSender::State UdpOscSender::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::optional<QHostAddress> UdpOscSender::peerAddress() const
{
    std::lock_guard lock(m_mutex);
    if (!m_socket)
        return std::nullopt;
    return m_socket->peer;
}

void UdpOscSender::send(const QByteArray& datagram)
{
    std::shared_ptr<const Socket> socket;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::ready)
            return;
        socket = m_socket;
    }
    // Fire and forget: a full buffer drops the datagram. ECONNREFUSED reports that the peer's
    // port was unreachable for an earlier datagram; the kernel then sent nothing for this one,
    // so it goes once more (a QLab that has just started gets it).
    const auto sendOnce = [&] {
        return ::send(socket->fd, datagram.constData(), size_t(datagram.size()),
                      MSG_DONTWAIT | MSG_NOSIGNAL);
    };
    if (sendOnce() < 0 && errno == ECONNREFUSED)
        (void)sendOnce();
}

void UdpOscSender::resolved(const QHostInfo& info)
{
    if (info.error() == QHostInfo::NoError) {
        QList<QHostAddress> addresses = info.addresses();
        std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        for (const QHostAddress& address : addresses) {
            const int fd = connectedSocket(address, m_port);
            if (fd < 0)
                continue;
            {
                std::lock_guard lock(m_mutex);
                m_socket = std::make_shared<const Socket>(fd, address);
                m_state = State::ready;
            }
            report(State::ready);
            return;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_state = State::failed;
    }
    report(State::failed);
}

void UdpOscSender::report(State state)
{
    // The handler may drop this sender; nothing touches members afterwards.
    if (auto handler = m_handler)
        handler(state);
}

} // namespace vantrel
