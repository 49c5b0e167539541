#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace vantrel {

// The UDP port on which QLab's replies arrive, bound on every interface with address reuse.
// Each non-empty datagram is handed over with its source address, one at a time, in arrival
// order.
//
// Lives on the thread that opens it (the link's receive queue): open, use and destroy it there;
// the handler runs there too.
class ReplyListener {
public:
    using Handler = std::function<void(const QByteArray& datagram, const QHostAddress& source)>;

    static constexpr int receiveBufferBytes = 4 * 1024 * 1024; // asked of the system
    static constexpr int maxDatagramBytes = 65536;

    // Nothing when the port cannot be bound (taken by a socket that does not share it, ...).
    static std::unique_ptr<ReplyListener> open(quint16 port, Handler handler);

    quint16 port() const { return m_socket.localPort(); }

private:
    explicit ReplyListener(Handler handler);
    void readPending();

    Handler m_handler;
    QUdpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace vantrel
