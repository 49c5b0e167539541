#include "shared/OscStreamConnection.h"

#include <algorithm>
#include <utility>

namespace vantrel {

OscStreamConnection::OscStreamConnection(Scheduler& scheduler, Limits limits, Handlers handlers,
                                         QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_handlers(std::move(handlers))
    , m_decoder(limits.maxPacketBytes)
    , m_maxReadBytes(limits.maxReadBytes)
    , m_unreadBytes(limits.maxReadBytes)
{
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_handlers.connected)
            m_handlers.connected();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { receive(); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { socketFailed(error); });
}

OscStreamConnection::~OscStreamConnection()
{
    close();
}

void OscStreamConnection::open(const QString& host, quint16 port)
{
    if (!m_ended)
        m_socket.connectToHost(host, port);
}

void OscStreamConnection::send(const QByteArray& packet)
{
    if (!m_ended)
        m_socket.write(slipEncode(packet));
}

void OscStreamConnection::armDeadline(Scheduler::Duration delay)
{
    if (m_ended)
        return;
    if (m_deadline)
        m_deadline->cancel(); // cancelled, not destroyed: this may be its own run
    m_deadline = m_scheduler.schedule(delay, [this] { fail(Failure::deadline); });
}

void OscStreamConnection::clearDeadline()
{
    if (m_deadline)
        m_deadline->cancel();
}

void OscStreamConnection::restartRead()
{
    m_readRestarted = true;
}

void OscStreamConnection::close()
{
    if (m_ended)
        return;
    m_ended = true;
    clearDeadline();
    m_socket.disconnect(this);
    m_socket.abort();
}

void OscStreamConnection::receive()
{
    // In chunks of at most one byte past what the read may still take in: enough to tell that
    // the limit was broken. (read() sets aside as much as it is allowed, so it is not allowed the
    // limit.) A chunk may end one read and begin the next: the packets it completes are handed
    // over first, and when their owner restarts the read, only the packet under way counts.
    constexpr qsizetype chunkBytes = 64 * 1024;
    while (!m_ended && m_socket.bytesAvailable() > 0) {
        const QByteArray bytes = m_socket.read(
            std::min({qsizetype(m_socket.bytesAvailable()), m_unreadBytes + 1, chunkBytes}));
        if (bytes.isEmpty())
            return;
        m_unreadBytes -= bytes.size();
        m_readRestarted = false;
        const QList<QByteArray> packets = m_decoder.feed(bytes);
        if (m_decoder.overflowed())
            return fail(Failure::packetTooLarge);
        for (const QByteArray& packet : packets) {
            if (m_ended)
                return;
            m_handlers.packet(packet);
        }
        if (m_readRestarted)
            m_unreadBytes = m_maxReadBytes - m_decoder.pendingBytes();
        if (m_unreadBytes < 0)
            return fail(Failure::readTooLarge);
        if (!m_ended && m_handlers.arriving && m_decoder.pendingBytes() > 0)
            m_handlers.arriving(m_decoder.pendingPacket());
    }
}

void OscStreamConnection::socketFailed(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
        return fail(Failure::refused);
    case QAbstractSocket::HostNotFoundError:
        return fail(Failure::hostNotFound);
    default:
        return fail(Failure::socketError, m_socket.errorString());
    }
}

void OscStreamConnection::fail(Failure failure, const QString& detail)
{
    if (m_ended)
        return;
    close();
    m_handlers.failed(failure, detail);
}

} // namespace vantrel
