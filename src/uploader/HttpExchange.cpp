#include "HttpExchange.h"

#include "shared/Scheduler.h"
#include "shared/SerialQueue.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace uploader {
namespace {

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SocketAccessError:
        return QNetworkReply::InsecureRedirectError; // refused by the system, not the peer
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QByteArray requestBytes(const HttpRequestSpec& spec)
{
    QByteArray target = spec.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (spec.url.hasQuery())
        target += '?' + spec.url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = spec.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (spec.url.port() >= 0)
        host += ':' + QByteArray::number(spec.url.port());

    QByteArray bytes = spec.method + ' ' + target + " HTTP/1.1\r\nHost: " + host +
                       "\r\nConnection: close\r\n";
    for (const auto& [name, value] : spec.headers)
        bytes += name + ": " + value + "\r\n";
    if (spec.method != "GET" || !spec.body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(spec.body.size()) + "\r\n";
    return bytes + "\r\n" + spec.body;
}

} // namespace

// A request as the sending thread keeps it.
struct HttpClient::Pending {
    vantrel::Scheduler& scheduler;
    std::chrono::milliseconds headDeadline;
    std::function<void(HttpOutcome)> done;
    std::unique_ptr<vantrel::ScheduledTask> timer;
    std::unique_ptr<vantrel::ScheduledTask> headTimer;
    bool headEnded = false;
};

// A request's connection and answer, on the client's thread.
struct HttpClient::Connection {
    explicit Connection(qint64 answerLimit)
        : reader(answerLimit)
    {
    }
    std::unique_ptr<QTcpSocket> socket;
    HttpAnswerReader reader;
    bool sawByte = false;
    bool sawHead = false;
};

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_queue(std::make_unique<vantrel::SerialQueue>(QStringLiteral("vantrel.uploader.http")))
{
}

HttpClient::~HttpClient()
{
    // The sockets go on their own thread, before it ends; outcomes it posted meanwhile go with
    // this object, unheard.
    m_queue->sync([this] {
        for (auto& [id, connection] : m_connections)
            connection->socket->abort();
        m_connections.clear();
    });
    m_queue.reset();
}

void sendHttp(HttpClient& client, vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
              std::function<void(HttpOutcome)> done)
{
    client.willSend(spec);
    client.send(scheduler, spec, std::move(done));
}

void HttpClient::send(vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
                      std::function<void(HttpOutcome)> done)
{
    const Id id = ++m_nextId;
    auto pending = std::make_unique<Pending>(
        Pending{scheduler, spec.headDeadline, std::move(done), nullptr, nullptr, false});
    pending->timer = scheduler.schedule(spec.timeout, [this, id] { giveUp(id); });
    m_pending.emplace(id, std::move(pending));
    m_queue->async([this, id, spec] { open(id, spec); });
}

// The first byte of the answer came: its head has headDeadline from now.
void HttpClient::headBegan(Id id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || it->second->headEnded || it->second->headTimer)
        return;
    Pending& pending = *it->second;
    pending.headTimer =
        pending.scheduler.schedule(pending.headDeadline, [this, id] { giveUp(id); });
}

void HttpClient::headEnded(Id id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    it->second->headEnded = true;
    it->second->headTimer.reset();
}

void HttpClient::finish(Id id, HttpOutcome outcome)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return; // given up already
    const std::unique_ptr<Pending> pending = std::move(it->second);
    m_pending.erase(it);
    pending->timer.reset();
    pending->headTimer.reset();
    if (pending->done)
        pending->done(std::move(outcome));
}

// A timer ended the request: it fails now, and its connection is dropped.
void HttpClient::giveUp(Id id)
{
    if (!m_pending.contains(id))
        return;
    m_queue->async([this, id] { drop(id); });
    HttpOutcome outcome;
    outcome.timedOut = true;
    outcome.error = QNetworkReply::TimeoutError;
    finish(id, std::move(outcome));
}

void HttpClient::open(Id id, const HttpRequestSpec& spec)
{
    auto connection = std::make_unique<Connection>(spec.answerLimit);
    connection->socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = connection->socket.get();
    socket->setProxy(QNetworkProxy::NoProxy); // Vantrel is on the LAN, reached directly
    m_connections.emplace(id, std::move(connection));
    // The socket is the connections' context: they end with it.
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket, bytes = requestBytes(spec)] { socket->write(bytes); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { read(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, id](QAbstractSocket::SocketError error) { failed(id, error); });
    socket->connectToHost(spec.url.host(), quint16(spec.url.port(80)));
}

void HttpClient::read(Id id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& connection = *it->second;
    const QByteArray bytes = connection.socket->readAll();
    if (!connection.sawByte && !bytes.isEmpty()) {
        connection.sawByte = true;
        QMetaObject::invokeMethod(
            this, [this, id] { headBegan(id); }, Qt::QueuedConnection);
    }
    const HttpAnswerReader::State state = connection.reader.take(bytes);
    if (!connection.sawHead && connection.reader.hasHead()) {
        connection.sawHead = true;
        QMetaObject::invokeMethod(
            this, [this, id] { headEnded(id); }, Qt::QueuedConnection);
    }
    if (state != HttpAnswerReader::State::reading)
        close(id, {});
}

void HttpClient::failed(Id id, QAbstractSocket::SocketError error)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    HttpAnswerReader& reader = it->second->reader;
    if (it->second->socket->bytesAvailable() > 0)
        reader.take(it->second->socket->readAll());
    if (reader.state() != HttpAnswerReader::State::reading ||
        (error == QAbstractSocket::RemoteHostClosedError &&
         reader.closed() == HttpAnswerReader::State::complete))
        return close(id, {});
    HttpOutcome outcome;
    outcome.error = networkError(error);
    close(id, std::move(outcome));
}

// Ends the connection and sends its outcome to the sending thread: the answer when it was read
// whole, else why not.
void HttpClient::close(Id id, HttpOutcome outcome)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    std::unique_ptr<Connection> connection = std::move(it->second);
    m_connections.erase(it);
    HttpAnswerReader& reader = connection->reader;
    if (reader.state() == HttpAnswerReader::State::complete) {
        outcome.error = QNetworkReply::NoError;
        outcome.status = reader.status();
        outcome.body = reader.takeBody();
    } else if (reader.headTooLong()) {
        // A head past its limit is dropped as our own abort would be.
        outcome.error = QNetworkReply::OperationCanceledError;
    } else if (reader.hasHead() || outcome.error == QNetworkReply::NoError) {
        // An answer begun but cut short, broken or too large, or bytes that are not HTTP.
        outcome.answerTooLarge = reader.bodyTooLarge();
        outcome.error = QNetworkReply::ProtocolFailure;
    }
    // Otherwise the connection failed before an answer's head was read: its error stands.
    QTcpSocket* socket = connection->socket.release();
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater(); // it may be in one of its own signals
    QMetaObject::invokeMethod(
        this,
        [this, id, outcome = std::move(outcome)]() mutable { finish(id, std::move(outcome)); },
        Qt::QueuedConnection);
}

// Ends the connection of a request given up on, without an outcome.
void HttpClient::drop(Id id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    QTcpSocket* socket = it->second->socket.release();
    m_connections.erase(it);
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace uploader
