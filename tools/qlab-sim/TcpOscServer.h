#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::qlabsim {

// QLab's TCP transport: a listener whose connections carry OSC packets SLIP-framed (double END),
// each answered on the connection it came on. Every connection is served on the server's own
// thread, one packet after another, so one client's replies come in the order of its messages.
// The handler is called on that thread.
class TcpOscServer {
public:
    struct Peer {
        std::string host;
        int port = 0;
    };
    // The packets to send back, each framed on its own.
    using Handler = std::function<std::vector<QByteArray>(const QByteArray& packet, const Peer&)>;

    // A packet larger than this closes its connection.
    static constexpr qsizetype maxPacketBytes = 1024 * 1024;
    // Connections beyond this are closed as soon as they are accepted.
    static constexpr int maxConnections = 64;
    // A client that stops reading is let go once this much waits to be sent to it.
    static constexpr qsizetype maxPendingBytes = 64 * 1024 * 1024;

    // Listens on the IPv4 port (0: a free one), on the loopback address only unless `anyAddress`.
    // On failure returns nothing, `*portTaken` says whether the port was in use, and *error why.
    static std::unique_ptr<TcpOscServer> start(int port, bool anyAddress, Handler handler,
                                               QString* error, bool* portTaken = nullptr);
    ~TcpOscServer(); // closes every connection and joins the thread

    TcpOscServer(const TcpOscServer&) = delete;
    TcpOscServer& operator=(const TcpOscServer&) = delete;

    int port() const { return m_port; }
    // Connections open now. Any thread.
    int connectionCount() const { return m_connectionCount.load(); }
    // While held, replies wait unsent (messages are still read and answered); on release what
    // waited goes out, on the connections that are still open. Any thread.
    void holdReplies(bool held);

private:
    struct Connection;

    TcpOscServer(int listenFd, int wakeFd, int port, Handler handler);
    void run();
    void wake();
    void accept();
    bool readFrom(Connection& connection);
    bool writeTo(Connection& connection);

    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    Handler m_handler;
    std::vector<std::unique_ptr<Connection>> m_connections; // server thread only
    std::atomic<int> m_connectionCount{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_held{false};
    std::thread m_thread;
};

} // namespace vantrel::qlabsim
