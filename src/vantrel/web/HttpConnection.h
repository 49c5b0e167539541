#pragma once

#include "web/HttpRequestAssembler.h"
#include "web/HttpResponder.h"
#include "web/RequestBudget.h"

#include "shared/Clock.h"
#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
// of its first byte, or whose body, after the body's grace time, has come in at less than the
// least average rate. An answer that does not come within the answer time closes the
// connection unanswered. Nothing is read while the answer is awaited, so bytes sent after the
// request wait in the kernel (TCP holds the peer back) instead of in memory.
//
// The request's bytes are reserved in the server's RequestBudget before they are held (the whole
// announced request once its head is read); a request that would pass the budget is answered
// 503 and closed. The reservation is released when the connection closes.
//
// Works on the socket descriptor itself (non-blocking reads and writes under socket
// notifiers): a connection lives for one request, and a socket object's set-up would cost more
// than the exchange. Lives on the web service's thread; owned by HttpServer, which it tells
// through onClosed when it has closed, from inside its own calls: the owner deletes it later,
// never from onClosed. Owns the descriptor.
class HttpConnection : public QObject {
public:
    using Handler = std::function<void(HttpRequest, HttpResponder)>;
    struct Timing {
        Scheduler::Duration idle;
        Scheduler::Duration linger;
        Scheduler::Duration head;        // from the first byte to the blank line
        Scheduler::Duration bodyGrace;   // before the body's rate is judged
        std::int64_t bodyBytesPerSecond; // least average rate of a body after its grace time
        Scheduler::Duration answer;      // from routing to the answer
    };

    HttpConnection(int descriptor, const Handler& handler, Scheduler& scheduler, Timing timing,
                   RequestBudget& budget, std::function<void(HttpConnection*)> onClosed,
                   QObject* parent);
    ~HttpConnection() override;

    void start();
    // Answered and lingering: reads what the peer has sent since the last turn of the loop, so
    // a peer that has already closed its end frees its place now. A peer's next connection
    // often arrives in the same turn as the end of its last one.
    void settle();

private:
    enum class State { reading, routed, sending, lingering, closed };
    struct Link;

    void readable();
    void writable();
    void assemble(const char* bytes, qsizetype size, bool peerFinished);
    bool reserve(std::int64_t bytes);
    void refuse(HttpResponse response);
    void route(HttpRequest request);
    void deliver(std::optional<HttpResponse> response);
    void send(QByteArray bytes);
    void beginLinger();
    void close();
    void setReading(bool reading);
    void noteActivity();
    std::optional<Clock::TimePoint> deadline() const;
    void watch();
    void check();

    int m_descriptor;
    const Handler& m_handler;
    Scheduler& m_scheduler;
    Timing m_timing;
    RequestBudget& m_budget;
    std::int64_t m_reserved = 0;
    std::function<void(HttpConnection*)> m_onClosed;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier; // made when a send has to wait
    HttpRequestAssembler m_assembler;
    QByteArray m_output;
    qsizetype m_written = 0;
    Clock::TimePoint m_lastActivity;
    std::optional<Clock::TimePoint> m_firstByteAt; // of the request
    std::optional<Clock::TimePoint> m_bodyStartAt; // the head was complete
    Clock::TimePoint m_stateSince;                 // routed, lingering
    DelayedWork m_timer;
    Clock::TimePoint m_timerAt; // when m_timer runs, while it is pending
    std::shared_ptr<Link> m_link;
    State m_state = State::reading;
};

} // namespace vantrel
