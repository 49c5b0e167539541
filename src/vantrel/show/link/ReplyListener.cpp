#include "show/link/ReplyListener.h"

#include <QNetworkDatagram>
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
    while (m_socket.hasPendingDatagrams()) {
        // A UDP datagram is at most 64 KiB, which bounds what one reply can be.
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (datagram.data().isEmpty())
            continue;
        m_handler(datagram.data(), datagram.senderAddress());
    }
}

} // namespace vantrel
