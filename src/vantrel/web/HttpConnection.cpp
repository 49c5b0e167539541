#include "HttpConnection.h"

#include <QTcpSocket>
#include <QThread>

#include <mutex>

#include <sys/socket.h>

namespace vantrel {
namespace {

constexpr qint64 readChunk = 65536;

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

HttpConnection::HttpConnection(QTcpSocket* socket, const Handler& handler, Scheduler& scheduler,
                               Timing timing, std::function<void(HttpConnection*)> onClosed,
                               QObject* parent)
    : QObject(parent), m_socket(socket), m_handler(handler), m_timing(timing),
      m_onClosed(std::move(onClosed)), m_timer(scheduler), m_link(std::make_shared<Link>())
{
    m_link->connection = this;
    m_socket->setParent(this);
    // Qt stops reading from the kernel while this much waits unread, so a peer that sends more
    // than the request is held back by TCP instead of filling memory.
    m_socket->setReadBufferSize(readChunk);
}

HttpConnection::~HttpConnection()
{
    std::lock_guard lock(m_link->mutex);
    m_link->connection = nullptr;
}

void HttpConnection::start()
{
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_state == State::reading)
            readRequest();
        else if (m_state == State::lingering)
            drain();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { wrote(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { peerClosed(); });
    restartIdleTimer();
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        peerClosed();
    else if (m_socket->bytesAvailable() > 0)
        readRequest();
}

void HttpConnection::readRequest()
{
    while (m_state == State::reading && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(readChunk);
        if (chunk.isEmpty())
            break;
        restartIdleTimer();
        auto result = m_assembler.append(chunk);
        switch (result.kind) {
        case HttpRequestAssembler::Result::Kind::needMore:
            break;
        case HttpRequestAssembler::Result::Kind::request:
            route(std::move(result.request));
            return;
        case HttpRequestAssembler::Result::Kind::reject:
            m_state = State::routed;
            deliver(HttpResponse::badRequest());
            return;
        case HttpRequestAssembler::Result::Kind::drop:
            close();
            return;
        }
    }
}

void HttpConnection::route(HttpRequest request)
{
    m_state = State::routed;
    m_timer.cancel(); // the peer now waits for us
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

void HttpConnection::send(const QByteArray& bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        close(); // the peer is gone; a command it sent has still been carried out
        return;
    }
    m_state = State::sending;
    restartIdleTimer();
    m_socket->write(bytes);
    // Hand the answer to the kernel now: should the peer's end of stream be read next, Qt
    // closes the socket and would drop what it still buffers.
    m_socket->flush();
}

void HttpConnection::wrote()
{
    if (m_state != State::sending)
        return;
    restartIdleTimer();
    if (m_socket->bytesToWrite() == 0)
        beginLinger();
}

void HttpConnection::beginLinger()
{
    m_state = State::lingering;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_timer.schedule(m_timing.linger, [this] { close(); });
    drain();
}

void HttpConnection::drain()
{
    // Unread bytes at close would make the kernel reset the connection and discard the answer
    // that the peer has not read yet.
    while (m_socket->bytesAvailable() > 0)
        m_socket->read(readChunk);
}

void HttpConnection::peerClosed()
{
    if (m_state == State::closed)
        return;
    if (m_state == State::reading) {
        // Bytes that arrived with the end of the stream still count: a request that is complete
        // is answered.
        const QByteArray rest = m_socket->readAll();
        auto result = m_assembler.append(rest, true);
        if (result.kind == HttpRequestAssembler::Result::Kind::request) {
            route(std::move(result.request));
            return;
        }
    }
    close();
}

void HttpConnection::close()
{
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    m_timer.cancel();
    m_socket->abort();
    deleteLater();
    if (m_onClosed)
        m_onClosed(this);
}

void HttpConnection::restartIdleTimer()
{
    m_timer.schedule(m_timing.idle, [this] { close(); });
}

} // namespace vantrel
