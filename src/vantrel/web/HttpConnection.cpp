#include "HttpConnection.h"

#include <QThread>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr qsizetype readChunk = 65536;
// Reads of one connection per turn of the event loop, so one fast upload cannot hold up the
// others; the notifier fires again for the rest.
constexpr int readsPerTurn = 16;

} // namespace

// The responders' way back to the connection. Cleared when the connection goes away, so an
// answer that comes later is dropped; the mutex keeps the connection alive while an answer from
// another thread is posted to it.
struct HttpConnection::Link {
    std::mutex mutex;
    HttpConnection* connection = nullptr;

    void deliver(std::optional<HttpResponse> response)
    {
        std::unique_lock lock(mutex);
        HttpConnection* target = connection;
        if (!target)
            return;
        if (QThread::currentThread() == target->thread()) {
            lock.unlock(); // only this thread deletes the connection, and it is busy here
            target->deliver(std::move(response));
            return;
        }
        QMetaObject::invokeMethod(
            target, [target, response = std::move(response)]() mutable {
                target->deliver(std::move(response));
            },
            Qt::QueuedConnection);
    }
};

HttpConnection::HttpConnection(int descriptor, const Handler& handler, Scheduler& scheduler,
                               Timing timing, RequestBudget& budget,
                               std::function<void(HttpConnection*)> onClosed, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_handler(handler)
    , m_scheduler(scheduler)
    , m_timing(timing)
    , m_budget(budget)
    , m_onClosed(std::move(onClosed))
    , m_timer(scheduler)
    , m_link(std::make_shared<Link>())
{
    m_link->connection = this;
}

HttpConnection::~HttpConnection()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->connection = nullptr;
    }
    m_budget.release(std::exchange(m_reserved, 0));
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void HttpConnection::start()
{
    if (::fcntl(m_descriptor, F_SETFL, O_NONBLOCK) != 0) {
        close();
        return;
    }
    noteActivity();
    m_readNotifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { readable(); });
    readable(); // the request has usually arrived with the connection
    watch();
}

void HttpConnection::settle()
{
    if (m_state == State::lingering)
        readable();
}

void HttpConnection::readable()
{
    if (m_state == State::routed || m_state == State::sending) {
        setReading(false); // more came after the request: it waits in the kernel
        return;
    }
    char buffer[readChunk];
    for (int reads = 0; reads < readsPerTurn; ++reads) {
        if (m_state != State::reading && m_state != State::lingering)
            return;
        const ssize_t count = ::recv(m_descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            // Unread bytes at close would make the kernel reset the connection and discard
            // an answer the peer has not read yet, so a lingering connection reads and drops.
            if (m_state == State::reading) {
                noteActivity();
                m_budget.noteReceived(count);
                const bool first = !m_firstByteAt;
                if (first)
                    m_firstByteAt = m_lastActivity;
                if (!reserve(m_assembler.bufferedBytes() + count)) {
                    refuse(HttpResponse::serviceUnavailable());
                    return;
                }
                const bool hadHead = m_assembler.requestBytes().has_value();
                assemble(buffer, count, false);
                if (m_state != State::reading)
                    return; // routed or answered; the notifier reports what comes next
                if (!hadHead && m_assembler.requestBytes()) {
                    // The head is read: the whole request is reserved before it is held.
                    if (!reserve(*m_assembler.requestBytes())) {
                        refuse(HttpResponse::serviceUnavailable());
                        return;
                    }
                    m_assembler.reserveBuffer();
                    m_bodyStartAt = m_lastActivity;
                    watch();
                } else if (first) {
                    watch();
                }
            }
            continue;
        }
        if (count == 0) { // the peer has finished sending
            if (m_state == State::reading)
                assemble(nullptr, 0, true); // a request that is complete is still answered
            else
                close();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            close(); // a read error: no answer
        return;
    }
}

void HttpConnection::assemble(const char* bytes, qsizetype size, bool peerFinished)
{
    auto result = m_assembler.append(QByteArrayView(bytes, size), peerFinished);
    switch (result.kind) {
    case HttpRequestAssembler::Result::Kind::needMore:
        return;
    case HttpRequestAssembler::Result::Kind::request:
        route(std::move(result.request));
        return;
    case HttpRequestAssembler::Result::Kind::reject:
        refuse(HttpResponse::badRequest());
        return;
    case HttpRequestAssembler::Result::Kind::drop:
        close();
        return;
    }
}

bool HttpConnection::reserve(std::int64_t bytes)
{
    if (bytes <= m_reserved)
        return true;
    if (!m_budget.reserve(bytes - m_reserved))
        return false;
    m_reserved = bytes;
    return true;
}

// Answers before the request is routed, holding nothing of it any more.
void HttpConnection::refuse(HttpResponse response)
{
    m_state = State::routed;
    setReading(false);
    m_assembler = HttpRequestAssembler();
    m_budget.release(std::exchange(m_reserved, 0));
    deliver(std::move(response));
}

void HttpConnection::route(HttpRequest request)
{
    m_state = State::routed;
    // Reading stops here, but the notifier stays on until something comes (readable() turns it
    // off then): a peer normally sends nothing more, and every switch of a notifier costs the
    // event loop a wake-up.
    m_stateSince = m_scheduler.clock().now();
    watch(); // the peer now waits for us, and not for ever
    HttpResponder responder([link = m_link](std::optional<HttpResponse> response) {
        link->deliver(std::move(response));
    });
    m_handler(std::move(request), std::move(responder));
}

void HttpConnection::deliver(std::optional<HttpResponse> response)
{
    if (m_state != State::routed)
        return;
    if (!response) {
        close();
        return;
    }
    send(response->encode());
}

void HttpConnection::send(QByteArray bytes)
{
    m_state = State::sending;
    m_output = std::move(bytes);
    m_written = 0;
    noteActivity();
    watch();
    writable();
}

void HttpConnection::writable()
{
    while (m_state == State::sending) {
        const ssize_t count = ::send(m_descriptor, m_output.constData() + m_written,
                                     size_t(m_output.size() - m_written), MSG_NOSIGNAL);
        if (count >= 0) {
            m_written += count;
            noteActivity();
            if (m_written == m_output.size()) {
                if (m_writeNotifier)
                    m_writeNotifier->setEnabled(false);
                beginLinger();
            }
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!m_writeNotifier) {
                m_writeNotifier =
                    std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
                connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
                        [this] { writable(); });
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        close(); // the peer is gone; a command it sent has still been carried out
        return;
    }
}

void HttpConnection::beginLinger()
{
    m_state = State::lingering;
    m_output.clear();
    ::shutdown(m_descriptor, SHUT_WR);
    m_stateSince = m_scheduler.clock().now();
    watch();
    setReading(true); // what the peer still sends, and its end, arrive through the notifier
}

void HttpConnection::close()
{
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    m_timer.cancel();
    setReading(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
    m_budget.release(std::exchange(m_reserved, 0));
    if (m_onClosed)
        m_onClosed(this);
}

void HttpConnection::setReading(bool reading)
{
    if (m_readNotifier && m_readNotifier->isEnabled() != reading)
        m_readNotifier->setEnabled(reading);
}

void HttpConnection::noteActivity()
{
    m_lastActivity = m_scheduler.clock().now();
}

// When the current state's time runs out: the earliest of its rules.
std::optional<Clock::TimePoint> HttpConnection::deadline() const
{
    switch (m_state) {
    case State::reading: {
        Clock::TimePoint at = m_lastActivity + m_timing.idle;
        if (m_bodyStartAt) {
            if (m_timing.bodyBytesPerSecond > 0) {
                // The body falls below the least average rate once the time it has earned runs out.
                const auto earned = std::chrono::nanoseconds(
                    m_assembler.bodyBytes() * 1'000'000'000 / m_timing.bodyBytesPerSecond);
                at = std::min(at, *m_bodyStartAt +
                                      std::max<Scheduler::Duration>(m_timing.bodyGrace, earned));
            }
        } else if (m_firstByteAt) {
            at = std::min(at, *m_firstByteAt + m_timing.head);
        }
        return at;
    }
    case State::routed:
        return m_stateSince + m_timing.answer;
    case State::sending:
        return m_lastActivity + m_timing.idle;
    case State::lingering:
        return m_stateSince + m_timing.linger;
    case State::closed:
        break;
    }
    return std::nullopt;
}

// Sets the timer for the current deadline. Activity only moves a deadline later, so the timer is
// set again when it runs, not on every byte; a timer that runs no later than the new deadline
// stays as it is.
void HttpConnection::watch()
{
    const auto at = deadline();
    if (!at) {
        m_timer.cancel();
        return;
    }
    if (m_timer.isPending() && m_timerAt <= *at)
        return;
    m_timerAt = *at;
    const auto now = m_scheduler.clock().now();
    m_timer.schedule(std::max<Scheduler::Duration>(Scheduler::Duration::zero(), *at - now),
                     [this] { check(); });
}

void HttpConnection::check()
{
    const auto at = deadline();
    if (!at)
        return;
    if (m_scheduler.clock().now() >= *at)
        close(); // without an answer; an answer that comes later finds the connection gone
    else
        watch();
}

} // namespace vantrel
