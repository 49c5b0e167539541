#include "HttpConnection.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/sockios.h>
#endif

namespace vantrel {
namespace {

constexpr qsizetype readChunk = 65536;
// Reads of one connection per turn of the event loop, so one fast upload cannot hold up the
// others; the poller gives it another turn for the rest.
constexpr int readsPerTurn = 16;
// Until when what the peer of an answer has taken in is its buffers' share, taken in at once
// whether it reads or not: by then their acknowledgements have come on any LAN.
constexpr std::chrono::milliseconds buffersShare{100};

// Bytes handed to the kernel that the peer has not acknowledged yet; none where the system
// cannot tell (then what was written counts as taken in).
std::int64_t unacknowledgedBytes(int descriptor)
{
    int bytes = 0;
#if defined(__linux__)
    if (::ioctl(descriptor, SIOCOUTQ, &bytes) != 0)
        return 0;
#elif defined(SO_NWRITE)
    socklen_t length = sizeof bytes;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_NWRITE, &bytes, &length) != 0)
        return 0;
#endif
    return std::max(bytes, 0);
}

} // namespace

// The responders' way back to the connection. Cleared when the connection goes away, so an
// answer that comes later is dropped; the mutex keeps the connection (and so the server's answer
// context) alive while an answer from another thread is posted to it.
struct HttpConnection::Link {
    std::mutex mutex;
    HttpConnection* connection = nullptr;
    QThread* thread = QThread::currentThread();

    static void deliver(const std::shared_ptr<Link>& link, std::optional<HttpResponse> response)
    {
        std::unique_lock lock(link->mutex);
        HttpConnection* target = link->connection;
        if (!target)
            return;
        if (QThread::currentThread() == link->thread) {
            lock.unlock(); // only this thread deletes the connection, and it is busy here
            target->deliver(std::move(response));
            return;
        }
        // Read again on arrival: the connection may have gone meanwhile.
        QMetaObject::invokeMethod(
            target->m_services.answerContext,
            [link, response = std::move(response)]() mutable {
                if (link->connection)
                    link->connection->deliver(std::move(response));
            },
            Qt::QueuedConnection);
    }
};

HttpConnection::HttpConnection(int descriptor, Services services, Timing timing, Events events)
    : m_descriptor(descriptor)
    , m_services(services)
    , m_scheduler(services.deadlines.scheduler())
    , m_timing(timing)
    , m_events(std::move(events))
    , m_bodyRate(timing.body)
    , m_sendingRate(timing.sending)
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
    releaseHeld();
    m_services.deadlines.clear(m_deadline);
    m_services.poller.cancelAgain(this);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void HttpConnection::start()
{
    noteActivity();
    m_acceptedAt = m_lastActivity;
    // Not read yet: the request often follows its connection a moment later, and the poller
    // reports a request that is there already as soon as the socket is registered.
    if (!m_services.poller.watch(m_descriptor, this)) {
        close();
        return;
    }
    watch();
}

void HttpConnection::drop()
{
    // A lingering connection reads what its peer has sent first: closed with bytes unread, it
    // would be reset, and its answer with it.
    if (m_state == State::lingering)
        readable();
    close();
}

std::optional<Clock::TimePoint> HttpConnection::mayMakeWayFrom() const
{
    switch (m_state) {
    case State::reading:
        if (!m_bodyRate.isStarted())
            return m_acceptedAt + m_timing.newcomer;
        return m_bodyRate.behindFrom();
    case State::sending:
        return m_sendingRate.behindFrom();
    case State::lingering:
        return m_stateSince;
    case State::routed:
    case State::closed:
        break;
    }
    return std::nullopt;
}

std::optional<Clock::TimePoint> HttpConnection::mayMakeWayLastFrom() const
{
    if (m_state == State::reading && !m_bodyRate.isStarted())
        return m_acceptedAt;
    if (m_state == State::sending)
        return m_sendingRate.behindWithoutStartAheadFrom();
    return std::nullopt;
}

void HttpConnection::settle()
{
    switch (m_state) {
    case State::reading:
    case State::lingering:
        readable();
        return;
    case State::sending:
        writable();
        return;
    case State::routed:
    case State::closed:
        return;
    }
}

void HttpConnection::socketReady(bool canRead, bool canWrite)
{
    if (canRead)
        m_unread = true; // read now, or once the answer is out
    if (canWrite && m_state == State::sending)
        writable();
    if (m_unread && (m_state == State::reading || m_state == State::lingering))
        readable();
}

void HttpConnection::readable()
{
    char buffer[readChunk];
    for (int reads = 0; reads < readsPerTurn; ++reads) {
        // Routed or answering: what came after the request waits in the kernel.
        if (m_state != State::reading && m_state != State::lingering)
            return;
        const ssize_t count = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            // A read that filled the buffer may have left more behind.
            m_unread = count == ssize_t(sizeof buffer);
            // Unread bytes at close would make the kernel reset the connection and discard
            // an answer the peer has not read yet, so a lingering connection reads and drops.
            if (m_state == State::reading) {
                noteActivity();
                m_services.budget.noteReceived(count);
                if (!hold(m_assembler.bufferedBytes() + count)) {
                    refuse(HttpResponse::serviceUnavailable());
                    return;
                }
                const bool inBody = m_bodyRate.isStarted();
                assemble(buffer, count, false);
                if (m_state != State::reading)
                    return; // routed or answered
                if (inBody) {
                    m_bodyRate.count(count, m_lastActivity);
                } else if (m_assembler.bodyExpected()) {
                    m_bodyRate.start(m_lastActivity);
                    m_bodyRate.count(m_assembler.bodyBytes(), m_lastActivity);
                    if (!takeUploadPlace(m_assembler.announcedBodyLength())) {
                        refuse(HttpResponse::serviceUnavailable());
                        return;
                    }
                    watch();
                }
            }
            continue;
        }
        if (count == 0) { // the peer has finished sending; its end reads so again
            m_unread = true;
            if (m_state == State::reading)
                assemble(nullptr, 0, true); // a request that is complete is still answered
            else
                close();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            m_unread = false;
        else
            close(); // a read error: no answer
        return;
    }
    m_unread = true;
    m_services.poller.again(this);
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

// Holds what the request has buffered, bytes in all: an upload's body within the uploads'
// share of the budget, anything else whatever the budget holds.
bool HttpConnection::hold(std::int64_t bytes)
{
    const std::int64_t more = bytes - m_held - m_uploadHeld;
    if (more <= 0)
        return true;
    if (!m_upload) {
        m_services.budget.hold(more);
        m_held += more;
    } else if (m_services.budget.holdUpload(more)) {
        m_uploadHeld += more;
    } else {
        return false;
    }
    return true;
}

void HttpConnection::releaseHeld()
{
    m_services.budget.release(std::exchange(m_held, 0));
    m_services.budget.releaseUpload(std::exchange(m_uploadHeld, 0));
}

// A body above what the page's own requests carry is an upload: it needs an upload place.
bool HttpConnection::takeUploadPlace(std::int64_t bodyLength)
{
    if (m_upload || bodyLength <= HttpRequestAssembler::smallBodyLimit)
        return true;
    m_upload = m_events.uploadAnnounced && m_events.uploadAnnounced();
    return m_upload;
}

// Answers before the request is routed, holding nothing of it any more.
void HttpConnection::refuse(HttpResponse response)
{
    m_state = State::routed;
    m_assembler = HttpRequestAssembler();
    releaseHeld();
    deliver(std::move(response));
}

void HttpConnection::route(HttpRequest request)
{
    // A request complete in the read that brought its head asks for its upload place here.
    if (!takeUploadPlace(request.body.size())) {
        refuse(HttpResponse::serviceUnavailable());
        return;
    }
    m_state = State::routed;
    m_stateSince = m_scheduler.clock().now();
    watch(); // the peer now waits for us, and not for ever
    HttpResponder responder([link = m_link](std::optional<HttpResponse> response) {
        Link::deliver(link, std::move(response));
    });
    m_services.handler(std::move(request), std::move(responder));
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
    m_takenIn = 0;
    m_buffersShareSeen = false;
    noteActivity();
    m_stateSince = m_lastActivity;
    m_sendingRate.start(m_lastActivity);
    watch();
    writable();
}

void HttpConnection::writable()
{
    noteTakenIn();
    while (m_state == State::sending) {
        const ssize_t count =
            ::send(m_descriptor, m_output.constData() + m_written,
                   size_t(m_output.size() - m_written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            m_written += count;
            noteActivity();
            if (m_written == m_output.size())
                beginLinger();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            noteTakenIn();
            return; // the poller reports when there is room
        }
        close();    // the peer is gone; a command it sent has still been carried out
        return;
    }
}

// Counts what the peer has taken in of the answer since the last look: what its TCP has
// acknowledged. The kernel wakes the writer only once much of its buffer is free, so bytes
// written come in bursts far apart even for a reader that keeps the rate; what is acknowledged
// follows the reader as it goes. What its buffers take in at first shows nothing of its
// reading, and is not counted.
void HttpConnection::noteTakenIn()
{
    if (m_state != State::sending)
        return;
    const Clock::TimePoint now = m_scheduler.clock().now();
    const bool counting = m_buffersShareSeen;
    m_buffersShareSeen = now >= m_stateSince + buffersShare;
    const std::int64_t takenIn = m_written - unacknowledgedBytes(m_descriptor);
    if (takenIn <= m_takenIn)
        return;
    noteActivity();
    if (counting)
        m_sendingRate.count(takenIn - m_takenIn, now);
    m_takenIn = takenIn;
}

void HttpConnection::beginLinger()
{
    m_state = State::lingering;
    m_output.clear();
    ::shutdown(m_descriptor, SHUT_WR);
    m_stateSince = m_scheduler.clock().now();
    watch();
    if (m_events.answered)
        m_events.answered();
    // What the peer sent meanwhile, and its end, are read now; what comes later, as it comes.
    if (m_unread)
        readable();
}

void HttpConnection::close()
{
    if (m_state == State::closed)
        return;
    if (m_state == State::sending) {
        // Reset: a peer too slow for its answer would otherwise keep what the kernel holds of it
        // for minutes after the close.
        const linger reset{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    m_state = State::closed;
    m_services.deadlines.clear(m_deadline);
    m_services.poller.cancelAgain(this);
    ::close(m_descriptor); // which also ends its registration with the poller
    m_descriptor = -1;
    releaseHeld();
    if (m_events.closed)
        m_events.closed(this);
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
        if (!m_bodyRate.isStarted())
            at = std::min(at, m_acceptedAt + m_timing.head);
        else if (const auto tooSlow = m_bodyRate.tooSlowFrom())
            at = std::min(at, *tooSlow);
        return at;
    }
    case State::routed:
        return m_stateSince + m_timing.answer;
    case State::sending: {
        Clock::TimePoint at = m_lastActivity + m_timing.idle;
        if (const auto tooSlow = m_sendingRate.tooSlowFrom())
            at = std::min(at, *tooSlow);
        // A look once the buffers' share is in, so that none of it is counted later.
        if (!m_buffersShareSeen)
            at = std::min(at, m_stateSince + buffersShare);
        return at;
    }
    case State::lingering:
        return m_stateSince + m_timing.linger;
    case State::closed:
        break;
    }
    return std::nullopt;
}

// Sets the deadline for the current state. Activity only moves a deadline later, so it is set
// again when it passes, not on every byte; one that passes no later than the new one stays.
void HttpConnection::watch()
{
    const auto at = deadline();
    if (!at) {
        m_services.deadlines.clear(m_deadline);
        return;
    }
    if (m_deadline.isSet() && m_deadline.at() <= *at)
        return;
    m_services.deadlines.set(m_deadline, *at, this);
}

void HttpConnection::deadlinePassed()
{
    noteTakenIn();
    const auto at = deadline();
    if (!at)
        return;
    if (m_scheduler.clock().now() >= *at)
        close(); // without an answer; an answer that comes later finds the connection gone
    else
        watch();
}

} // namespace vantrel
