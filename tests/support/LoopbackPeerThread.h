#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::test {

// A TCP peer on 127.0.0.1, on a port of the system's choice, that takes one connection at a time
// and hands it to `serve` on a thread of its own, outside any event loop: what the peer does
// costs the threads of the client under test nothing. `serve` closes the connection and ends
// soon once `stopping` turns true, as it does when the peer goes.
class LoopbackPeerThread {
public:
    using Serve = std::function<void(int connection, const std::atomic<bool>& stopping)>;

    explicit LoopbackPeerThread(Serve serve)
        : m_serve(std::move(serve))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listener";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { acceptUntilStopped(); });
    }
    ~LoopbackPeerThread()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackPeerThread(const LoopbackPeerThread&) = delete;
    LoopbackPeerThread& operator=(const LoopbackPeerThread&) = delete;

    quint16 port() const { return m_port; }

private:
    void acceptUntilStopped()
    {
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                m_serve(connection, m_stopping);
        }
    }

    const Serve m_serve;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace vantrel::test
