/*
 * Hands socket readiness from one kernel queue to the watchers registered with it. The kernel
 * keeps the pointer given to watch() and returns it with the event, so dispatch() needs no lookup
 * table. Calls asked for with again() take a second path, a posted turn that runs dispatchAgain().
 * Both paths set m_dispatching around their socketReady() calls and then run turnEnded.
 */
#include "SocketPoller.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>

#include <unistd.h>

#if defined(__linux__)
#include <sys/epoll.h>
#else
#include <sys/event.h>
#include <sys/time.h>
#include <sys/types.h>
#endif

namespace vantrel {
namespace {

// Events taken from the kernel per turn; more wait for the next turn of the loop.
constexpr int eventsPerTurn = 128;

} // namespace

SocketPoller::SocketPoller()
{
#if defined(__linux__)
    m_descriptor = ::epoll_create1(EPOLL_CLOEXEC);
#else
    m_descriptor = ::kqueue();
#endif
    // m_descriptor then stays negative, which makes watch() return false and forget() do nothing.
    if (m_descriptor < 0) {
        qWarning("The web service cannot make its socket poller (errno %d)", errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context,
                     [this] { dispatch(); });
}

SocketPoller::~SocketPoller()
{
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool SocketPoller::watch(int descriptor, Watcher* watcher)
{
    if (m_descriptor < 0)
        return false;
#if defined(__linux__)
    epoll_event event{};
    // EPOLLHUP and EPOLLERR are not named here because epoll reports them regardless.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = watcher;
    return ::epoll_ctl(m_descriptor, EPOLL_CTL_ADD, descriptor, &event) == 0;
#else
    struct kevent changes[2];
    EV_SET(&changes[0], descriptor, EVFILT_READ, EV_ADD | EV_CLEAR, 0, 0, watcher);
    EV_SET(&changes[1], descriptor, EVFILT_WRITE, EV_ADD | EV_CLEAR, 0, 0, watcher);
    return ::kevent(m_descriptor, changes, 2, nullptr, 0, nullptr) == 0;
#endif
}

void SocketPoller::forget(int descriptor)
{
    if (m_descriptor < 0)
        return;
#if defined(__linux__)
    ::epoll_ctl(m_descriptor, EPOLL_CTL_DEL, descriptor, nullptr);
#else
    struct kevent changes[2];
    EV_SET(&changes[0], descriptor, EVFILT_READ, EV_DELETE, 0, 0, nullptr);
    EV_SET(&changes[1], descriptor, EVFILT_WRITE, EV_DELETE, 0, 0, nullptr);
    ::kevent(m_descriptor, changes, 2, nullptr, 0, nullptr);
#endif
}

void SocketPoller::again(Watcher* watcher)
{
    // A turn is posted only when the list is empty, so one posted call serves the watchers added
    // before it runs.
    if (m_again.empty())
        QMetaObject::invokeMethod(
            &m_context, [this] { dispatchAgain(); }, Qt::QueuedConnection);
    if (std::find(m_again.begin(), m_again.end(), watcher) == m_again.end())
        m_again.push_back(watcher);
}

void SocketPoller::cancelAgain(Watcher* watcher)
{
    std::erase(m_again, watcher);
}

void SocketPoller::dispatch()
{
    m_dispatching = true;
#if defined(__linux__)
    std::array<epoll_event, eventsPerTurn> events;
    const int count = ::epoll_wait(m_descriptor, events.data(), eventsPerTurn, 0);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t flags = events[i].events;
        // A hang-up or error counts as both readable and writable, so a watcher waiting for either
        // hears of it: EPOLLRDHUP alone gives (true, false), EPOLLERR alone (true, true).
        static_cast<Watcher*>(events[i].data.ptr)
            ->socketReady(flags & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR),
                          flags & (EPOLLOUT | EPOLLHUP | EPOLLERR));
    }
#else
    std::array<struct kevent, eventsPerTurn> events;
    const timespec now{0, 0};
    const int count = ::kevent(m_descriptor, nullptr, 0, events.data(), eventsPerTurn, &now);
    // The two filters are separate events, so a socket ready both ways gets two calls.
    for (int i = 0; i < count; ++i) {
        const bool failed = events[i].flags & EV_ERROR;
        static_cast<Watcher*>(events[i].udata)
            ->socketReady(failed || events[i].filter == EVFILT_READ,
                          failed || events[i].filter == EVFILT_WRITE);
    }
#endif
    m_dispatching = false;
    if (turnEnded)
        turnEnded();
}

void SocketPoller::dispatchAgain()
{
    m_dispatching = true;
    // m_again is emptied before the calls, so a watcher that calls again() from socketReady()
    // posts a new turn instead of growing the list being walked.
    for (Watcher* watcher : std::exchange(m_again, {}))
        watcher->socketReady(true, false);
    m_dispatching = false;
    if (turnEnded)
        turnEnded();
}

} // namespace vantrel
