#pragma once

#include "web/HttpRequestAssembler.h"
#include "web/HttpResponder.h"

#include "shared/DelayedWork.h"
#include "shared/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>

class QTcpSocket;

namespace vantrel {

// One accepted TCP connection carrying one request: reads it (HttpRequestAssembler), hands it
// to the handler, writes the one answer, then closes lingering: it shuts down its sending side
// and reads and discards what the peer still sends until the peer closes or the linger time
// passes, so an answer given before the whole request was read (an early 400) reaches the peer
// instead of being destroyed by a reset.
//
// A peer that sends nothing for the idle time while its request is incomplete, or takes in
// nothing of the answer for that long, is closed without an answer.
//
// Lives on the web service's thread; owned by HttpServer, which it tells through onClosed when
// it has closed (it then deletes itself later).
class HttpConnection : public QObject {
public:
    using Handler = std::function<void(HttpRequest, HttpResponder)>;
    struct Timing {
        Scheduler::Duration idle;
        Scheduler::Duration linger;
    };

    HttpConnection(QTcpSocket* socket, const Handler& handler, Scheduler& scheduler, Timing timing,
                   std::function<void(HttpConnection*)> onClosed, QObject* parent);
    ~HttpConnection() override;

    void start();

private:
    enum class State { reading, routed, sending, lingering, closed };
    struct Link;

    void readRequest();
    void route(HttpRequest request);
    void deliver(std::optional<HttpResponse> response);
    void send(const QByteArray& bytes);
    void wrote();
    void beginLinger();
    void drain();
    void peerClosed();
    void close();
    void restartIdleTimer();

    QTcpSocket* m_socket;
    const Handler& m_handler;
    Timing m_timing;
    std::function<void(HttpConnection*)> m_onClosed;
    HttpRequestAssembler m_assembler;
    DelayedWork m_timer;
    std::shared_ptr<Link> m_link;
    State m_state = State::reading;
};

} // namespace vantrel
