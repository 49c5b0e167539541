#pragma once

#include "web/DeadlineList.h"
#include "web/HttpRequestAssembler.h"
#include "web/HttpResponder.h"
#include "web/RequestBudget.h"
#include "web/SocketPoller.h"

#include "shared/Clock.h"
#include "shared/Scheduler.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace vantrel {

// One accepted TCP connection carrying one request: reads it (HttpRequestAssembler), hands it
// to the handler, writes the one answer, then closes lingering: it shuts down its sending side
// and reads and discards what the peer still sends until the peer closes or the linger time
// passes, so an answer given before the whole request was read (an early 400) reaches the peer
// instead of being destroyed by a reset.
//
// Every state is timed, so a slow or silent peer cannot keep its slot: a peer that sends nothing
// for the idle time while its request is incomplete, or takes in nothing of the answer for that
// long, is closed without an answer; so is one whose head is not complete within the head time
// of its connection's accept, or whose body, after the body's grace time, has come in at less
// than the least average rate. An answer that does not come within the answer time closes the
// connection unanswered. Nothing is read while the answer is awaited, so bytes sent after the
// request wait in the kernel (TCP holds the peer back) instead of in memory.
//
// The request's bytes are counted in the server's RequestBudget as they are read, never the
// length the head announces. A head is always taken; a body whose next bytes would pass the
// budget is answered 503 and its connection closed, the others go on. What a connection holds is
// released when it closes.
//
// Works on the socket descriptor itself (non-blocking reads and writes), told of its readiness by
// the server's SocketPoller and of its deadlines by the server's DeadlineList: a connection lives
// for one request, and a socket object, a notifier or a timer of its own would cost more than
// the exchange. Lives on the web service's thread; owned by HttpServer, which it tells through
// onClosed when it has closed, from inside its own calls: the owner deletes it later, never from
// onClosed. Answers from other threads are posted to answerContext (on this thread), which must
// outlive the connection. Owns the descriptor, which must be non-blocking.
class HttpConnection final : private SocketPoller::Watcher, private DeadlineList::Client {
public:
    using Handler = std::function<void(HttpRequest, HttpResponder)>;
    struct Timing {
        Scheduler::Duration idle;
        Scheduler::Duration linger;
        Scheduler::Duration head;        // from the accept to the blank line
        Scheduler::Duration bodyGrace;   // before a slow body is closed (see mayMakeWay)
        std::int64_t bodyBytesPerSecond; // least average rate of a body after its grace time
        Scheduler::Duration answer;      // from routing to the answer
    };
    // What the server lends each of its connections.
    struct Services {
        const Handler& handler;
        SocketPoller& poller;
        DeadlineList& deadlines;
        RequestBudget& budget;
        QObject* answerContext;
    };

    HttpConnection(int descriptor, Services services, Timing timing,
                   std::function<void(HttpConnection*)> onClosed);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();
    // Answered and lingering: reads what the peer has sent since the last turn of the loop, so
    // a peer that has already closed its end frees its place now. A peer's next connection
    // often arrives in the same turn as the end of its last one.
    void settle();
    // Whether a full server may close it for a newcomer: it is still waiting for its request's
    // head, or its body has come in below the least average rate for the time since its head
    // (which the body's grace time does not excuse). A body at that rate, a request routed or an
    // answer on its way keeps its place.
    bool mayMakeWay(Clock::TimePoint now) const;
    // Closes at once without an answer.
    void drop();

private:
    enum class State { reading, routed, sending, lingering, closed };
    struct Link;

    void socketReady(bool readable, bool writable) override;
    void deadlinePassed() override;
    void readable();
    void writable();
    void assemble(const char* bytes, qsizetype size, bool peerFinished);
    bool hold(std::int64_t bytes, bool withinBudget);
    void refuse(HttpResponse response);
    void route(HttpRequest request);
    void deliver(std::optional<HttpResponse> response);
    void send(QByteArray bytes);
    void beginLinger();
    void close();
    void noteActivity();
    std::optional<Clock::TimePoint> deadline() const;
    Scheduler::Duration bodyTimeEarned() const;
    void watch();

    int m_descriptor;
    Services m_services;
    Scheduler& m_scheduler;
    Timing m_timing;
    std::int64_t m_held = 0; // in the budget
    std::function<void(HttpConnection*)> m_onClosed;
    HttpRequestAssembler m_assembler;
    QByteArray m_output;
    qsizetype m_written = 0;
    Clock::TimePoint m_lastActivity;
    Clock::TimePoint m_acceptedAt;
    std::optional<Clock::TimePoint> m_bodyStartAt; // the head was complete
    Clock::TimePoint m_stateSince;                 // routed, lingering
    DeadlineList::Entry m_deadline;
    std::shared_ptr<Link> m_link;
    State m_state = State::reading;
    bool m_unread = false; // the peer may have sent what has not been read
};

} // namespace vantrel
