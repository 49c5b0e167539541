#pragma once

#include "show/link/OscSender.h"

#include <memory>
#include <mutex>

class QHostInfo;

namespace vantrel {

// OscSender on a connected UDP socket. The host is resolved without blocking (QHostInfo); the
// first address that a socket can be connected to is used, IPv4 addresses first, as QLab
// machines are normally reached over IPv4.
//
// "Port unreachable" reports from the peer (ECONNREFUSED on a later send) are ignored: a QLab
// that is not running simply never answers, and the link's handshake tells the operator so.
// The datagram whose send returned such a report is sent once more, as the kernel dropped it.
//
// Thread contract as OscSender; the socket is closed when the last send that uses it returns.
class UdpOscSender final : public OscSender {
public:
    UdpOscSender(QString host, quint16 port);
    ~UdpOscSender() override;

    void start(StateHandler handler) override;
    void cancel() override;
    State state() const override;
    std::optional<QHostAddress> peerAddress() const override;
    void send(const QByteArray& datagram) override;

    static OscSenderFactory factory();

private:
    struct Lookup;
    struct Socket;

    void resolved(const QHostInfo& info);
    void report(State state);

    const QString m_host;
    const quint16 m_port;
    StateHandler m_handler;
    std::shared_ptr<Lookup> m_lookup; // a lookup result after cancel() is dropped

    mutable std::mutex m_mutex; // guards the two below
    State m_state = State::preparing;
    std::shared_ptr<const Socket> m_socket;
};

} // namespace vantrel
