#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace vantrel {

// The readiness of many sockets through one kernel poller (epoll; kqueue on macOS) that a single
// notifier on the thread's event loop watches. A socket notifier per connection would cost the
// event loop a wake-up each time one is made, switched or dropped, and a scan of every socket on
// every turn; here a connection costs one registration, and its end leaves the poller with its
// descriptor.
//
// Readiness is reported by edges: a watcher hears that its socket has become readable (data, the
// peer's end or an error) or writable, and hears it again only after a read or write of its own
// has met EAGAIN. A watcher that stops reading before that asks for another turn (again()).
//
// Lives on one thread: create, use and destroy it there.
class SocketPoller {
public:
    class Watcher {
    public:
        virtual void socketReady(bool readable, bool writable) = 0;

    protected:
        ~Watcher() = default;
    };

    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Reports the descriptor's edges to watcher from now on, the readiness it has now included.
    // The registration ends when the descriptor is closed, or with forget().
    bool watch(int descriptor, Watcher* watcher);
    // Ends the registration of a descriptor that stays open.
    void forget(int descriptor);
    // Tells the watcher once more, in the next turn, that its socket is readable. A watcher that
    // goes away first must be dropped from the list with cancelAgain().
    void again(Watcher* watcher);
    void cancelAgain(Watcher* watcher);

    // Whether the poller is handing out readiness now; turnEnded runs when it has done so.
    bool isDispatching() const { return m_dispatching; }
    std::function<void()> turnEnded;

private:
    void dispatch();
    void dispatchAgain();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QObject m_context; // receives the posted turns of again()
    std::vector<Watcher*> m_again;
    bool m_dispatching = false;
};

} // namespace vantrel
