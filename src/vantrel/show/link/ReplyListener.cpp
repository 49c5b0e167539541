#include "show/link/ReplyListener.h"

#include <QVariant>

namespace vantrel {

ReplyListener::ReplyListener(Handler handler)
    : m_handler(std::move(handler))
{
}

std::unique_ptr<ReplyListener> ReplyListener::open(quint16 port, Handler handler)
{
    std::unique_ptr<ReplyListener> listener(new ReplyListener(std::move(handler)));
    if (!listener->m_socket.bind(QHostAddress::Any, port,
                                 QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return nullptr;
    // The crawls ask hundreds of questions at once and the answers arrive together: room for
    // them while the receive thread is busy. The system may give less (Linux caps it at
    // net.core.rmem_max); what is lost then is asked again.
    listener->m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                       receiveBufferBytes);
    QObject::connect(&listener->m_socket, &QUdpSocket::readyRead, &listener->m_socket,
                     [raw = listener.get()] { raw->readPending(); });
    return listener;
}

void ReplyListener::readPending()
{
    // A UDP datagram is at most 64 KiB, which bounds what one reply can be. Read into one buffer
    // of that size, a datagram needs no question about its size first.
    m_buffer.resize(maxDatagramBytes);
    QHostAddress sender;
    while (m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.readDatagram(m_buffer.data(), m_buffer.size(), &sender);
        if (size <= 0)
            continue;
        m_handler(QByteArray(m_buffer.constData(), size), sender);
    }
}

} // namespace vantrel
