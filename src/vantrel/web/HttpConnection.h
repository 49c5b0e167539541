#pragma once

#include "web/HttpRequestAssembler.h"
#include "web/HttpResponder.h"

#include "shared/Clock.h"
#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace vantrel {

// One accepted TCP connection carrying one request: reads it (HttpRequestAssembler), hands it
// to the handler, writes the one answer, then closes lingering: it shuts down its sending side
// and reads and discards what the peer still sends until the peer closes or the linger time
// passes, so an answer given before the whole request was read (an early 400) reaches the peer
// instead of being destroyed by a reset.
//
// A peer that sends nothing for the idle time while its request is incomplete, or takes in
// nothing of the answer for that long, is closed without an answer. Nothing is read while the
// answer is awaited, so bytes sent after the request wait in the kernel (TCP holds the peer
// back) instead of in memory.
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
    };

    HttpConnection(int descriptor, const Handler& handler, Scheduler& scheduler, Timing timing,
                   std::function<void(HttpConnection*)> onClosed, QObject* parent);
    ~HttpConnection() override;

    void start();

private:
    enum class State { reading, routed, sending, lingering, closed };
    struct Link;

    void readable();
    void writable();
    void assemble(const char* bytes, qsizetype size, bool peerFinished);
    void route(HttpRequest request);
    void deliver(std::optional<HttpResponse> response);
    void send(QByteArray bytes);
    void beginLinger();
    void close();
    void setReading(bool reading);
    void noteActivity();
    void scheduleIdleCheck(Scheduler::Duration delay);
    void idleCheck();

    int m_descriptor;
    const Handler& m_handler;
    Scheduler& m_scheduler;
    Timing m_timing;
    std::function<void(HttpConnection*)> m_onClosed;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier; // made when a send has to wait
    HttpRequestAssembler m_assembler;
    QByteArray m_output;
    qsizetype m_written = 0;
    Clock::TimePoint m_lastActivity;
    DelayedWork m_timer;
    std::shared_ptr<Link> m_link;
    State m_state = State::reading;
};

} // namespace vantrel
