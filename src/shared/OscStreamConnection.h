#pragma once

#include "shared/Scheduler.h"
#include "shared/SlipFraming.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrel {

// One TCP connection to QLab's OSC port, as QLab's TCP transport carries OSC: each packet
// SLIP-framed both ways (OSC 1.1), each answer on the connection its question came on. An
// answer over TCP has no datagram's size limit, so what it takes in is bounded here instead: a
// packet larger than `maxPacketBytes`, more than `maxReadBytes` in one read, a deadline the owner
// armed passing, or a socket error ends the connection, once, with the reason. A read runs from
// the opening of the connection, or from the owner's last restartRead(): a connection that
// carries one read bounds what it brings in all, one that carries read after read (each answer
// to a question) bounds each of them, however long it lives.
//
//   connecting --connected--> open --failure--> failed (closed, the handler told)
//   any --close()--> closed (no handler runs any more)
//
// Packets sent before the connection is made wait in the socket and go out once it is. Lives on
// the thread that creates it (its socket and deadline run there, on `scheduler`, which must be
// that thread's); the handlers run there too. A handler may close the connection; one that
// wants it gone destroys it later (deleteLater), not from inside the handler.
class OscStreamConnection : public QObject {
public:
    static constexpr qsizetype defaultMaxPacketBytes = 8 * 1024 * 1024;
    static constexpr qsizetype defaultMaxReadBytes = 64 * 1024 * 1024;
    // How long a read of QLab may take: nothing QLab says takes longer to arrive.
    static constexpr std::chrono::seconds defaultDeadline{10};

    struct Limits {
        qsizetype maxPacketBytes = defaultMaxPacketBytes; // one packet
        qsizetype maxReadBytes = defaultMaxReadBytes;     // what one read takes in
    };

    enum class Failure {
        refused,        // refused or closed by the peer: nothing (or no QLab) listens
        hostNotFound,   // the host name does not resolve
        packetTooLarge, // one packet went past its limit
        readTooLarge,   // one read took in more than its limit
        deadline,       // the armed deadline passed
        socketError,    // any other socket error; the detail says which
    };

    struct Handlers {
        std::function<void()> connected;                      // may be empty
        std::function<void(const QByteArray& packet)> packet; // each complete packet, in order
        std::function<void(Failure, const QString& detail)> failed; // once; it is closed then
        // The packet under way so far, after each piece of it that came (a large answer on a
        // slow link takes seconds). May be empty.
        std::function<void(const QByteArray& underWay)> arriving = {};
    };

    OscStreamConnection(Scheduler& scheduler, Limits limits, Handlers handlers,
                        QObject* parent = nullptr);
    ~OscStreamConnection() override;

    // Connects to host:port (a name or an address).
    void open(const QString& host, quint16 port);
    // Sends one packet, framed; dropped once the connection has failed or was closed.
    void send(const QByteArray& packet);
    // Fails the connection with Failure::deadline unless cleared (or armed again) before `delay`
    // has passed.
    void armDeadline(Scheduler::Duration delay);
    void clearDeadline();
    // Ends the read under way and starts the next: its bytes are counted from here.
    void restartRead();
    // Ends the connection without telling the handlers.
    void close();

    bool isConnected() const { return !m_ended && m_socket.state() == QTcpSocket::ConnectedState; }
    bool hasEnded() const { return m_ended; }

private:
    void receive();
    void socketFailed(QAbstractSocket::SocketError error);
    void fail(Failure failure, const QString& detail = {});

    Scheduler& m_scheduler;
    const Handlers m_handlers;
    QTcpSocket m_socket;
    SlipDecoder m_decoder;
    const qsizetype m_maxReadBytes;
    qsizetype m_unreadBytes; // what the read under way may still take in
    bool m_readRestarted = false;
    std::unique_ptr<ScheduledTask> m_deadline;
    bool m_ended = false;
};

} // namespace vantrel
