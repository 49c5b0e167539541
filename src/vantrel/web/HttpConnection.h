#pragma once

#include "web/DeadlineList.h"
#include "web/HttpRequestAssembler.h"
#include "web/HttpResponder.h"
#include "web/LeastRate.h"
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
// of its connection's accept, or whose body comes in, or whose answer is taken in (what its TCP
// acknowledges), too slowly for its least rate (LeastRate). An answer that does not come within the answer time closes the
// connection unanswered; one closed while it is going out is reset, so the kernel keeps none of
// it for a peer that reads too slowly. Nothing is read while the answer is awaited, so bytes
// sent after the request wait in the kernel (TCP holds the peer back) instead of in memory.
//
// A request that announces an upload (a body above what the page's own requests carry) asks its
// owner for an upload place once its head is in; refused one, it is answered 503 and closed.
//
// The request's bytes are counted in the server's RequestBudget as they are read, never the
// length the head announces. A head is always taken; an upload body whose next bytes would pass
// the uploads' share of the budget is answered 503 and its connection closed, the others go on.
// What a connection holds is released when it closes.
//
// Works on the socket descriptor itself (non-blocking reads and writes), told of its readiness by
// the server's SocketPoller and of its deadlines by the server's DeadlineList: a connection lives
// for one request, and a socket object, a notifier or a timer of its own would cost more than
// the exchange. Lives on the web service's thread; owned by HttpServer, which it tells through
// Events, from inside its own calls: the owner deletes it later, never from an event. Answers
// from other threads are posted to answerContext (on this thread), which must outlive the
// connection. Owns the descriptor, which must be non-blocking.
class HttpConnection final : private SocketPoller::Watcher, private DeadlineList::Client {
public:
    using Handler = std::function<void(HttpRequest, HttpResponder)>;
    struct Timing {
        Scheduler::Duration idle;
        Scheduler::Duration linger;
        Scheduler::Duration head;        // from the accept to the blank line
        Scheduler::Duration newcomer; // spared from making way after the accept
        LeastRate::Rule body;         // how fast a body must come in
        Scheduler::Duration answer;   // from routing to the answer
        LeastRate::Rule sending;      // how fast the peer must take in the answer
    };
    // What a connection tells its owner, from inside its own calls: the owner must not close
    // this connection from an event, nor do what might (accept newcomers, make room) before the
    // event has returned.
    struct Events {
        // The request announces an upload: whether it may take an upload place.
        std::function<bool()> uploadAnnounced;
        // The answer is out: the connection lingers, and may make way from now on.
        std::function<void()> answered;
        // It has closed.
        std::function<void(HttpConnection*)> closed;
    };
    // What the server lends each of its connections.
    struct Services {
        const Handler& handler;
        SocketPoller& poller;
        DeadlineList& deadlines;
        RequestBudget& budget;
        QObject* answerContext;
    };

    HttpConnection(int descriptor, Services services, Timing timing, Events events);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();
    // Catches up with its socket before the turn of the loop that would report it: reads what
    // the peer has sent (a request that has come, an answered peer's end) or writes what the
    // peer has made room for. So a peer that has already sent its request, or taken in more of
    // its answer, is not taken for a silent or slow one, and an answered peer that has closed
    // its end frees its place now (a peer's next connection often arrives in the same turn as
    // the end of its last one). It may route, answer or close the connection.
    void settle();
    // From when a full server may close it for a newcomer; none while it keeps its place. An
    // answered connection that lingers may at once. One still waiting for its head may once the
    // newcomer time since its accept has passed: a peer's request often comes a moment after
    // its connection. One taking in a body, or sending its answer, may once it has fallen
    // behind its least rate (LeastRate: a body or an answer that stops makes way within the
    // lead, however much it moved before; the grace time does not excuse it here). A request
    // routed keeps its place.
    std::optional<Clock::TimePoint> mayMakeWayFrom() const;
    bool isLingering() const { return m_state == State::lingering; }
    // From when a full server may close it for a newcomer when nothing else may, however new:
    // one still waiting for its head (silent, or some of its head in) at once; one sending an
    // answer once it is behind its least rate without the start-ahead a new answer is given,
    // so at once when its reader has taken in nothing beyond what its buffers took at first.
    // Peers that send nothing, or ask and never read, come as fast as a flood can make them; a
    // server that took them in only as the newcomer or answer times pass would leave the rest,
    // phones among them, to overflow its backlog. None for any other.
    std::optional<Clock::TimePoint> mayMakeWayLastFrom() const;
    bool isClosed() const { return m_state == State::closed; }
    // Closes at once: without an answer, or after the answer it has sent.
    void drop();

private:
    enum class State { reading, routed, sending, lingering, closed };
    struct Link;

    void socketReady(bool readable, bool writable) override;
    void deadlinePassed() override;
    void readable();
    void writable();
    void assemble(const char* bytes, qsizetype size, bool peerFinished);
    bool hold(std::int64_t bytes);
    void releaseHeld();
    bool takeUploadPlace(std::int64_t bodyLength);
    void refuse(HttpResponse response);
    void route(HttpRequest request);
    void deliver(std::optional<HttpResponse> response);
    void send(QByteArray bytes);
    void noteTakenIn();
    void beginLinger();
    void close();
    void noteActivity();
    std::optional<Clock::TimePoint> deadline() const;
    void watch();

    int m_descriptor;
    Services m_services;
    Scheduler& m_scheduler;
    Timing m_timing;
    std::int64_t m_held = 0;       // in the budget, as a head or a small body
    std::int64_t m_uploadHeld = 0; // in the budget, as an upload body
    Events m_events;
    HttpRequestAssembler m_assembler;
    QByteArray m_output;
    qsizetype m_written = 0;
    std::int64_t m_takenIn = 0;       // of the answer, as last seen
    bool m_buffersShareSeen = false; // what the peer's buffers took in at once
    Clock::TimePoint m_lastActivity;
    Clock::TimePoint m_acceptedAt;
    LeastRate m_bodyRate;        // started when the head is complete and a body follows
    LeastRate m_sendingRate;     // started when the answer begins to go out; counts what the
                                 // peer has acknowledged
    Clock::TimePoint m_stateSince; // routed, sending, lingering
    DeadlineList::Entry m_deadline;
    std::shared_ptr<Link> m_link;
    State m_state = State::reading;
    bool m_unread = false; // the peer may have sent what has not been read
    bool m_upload = false; // holds an upload place
};

} // namespace vantrel
