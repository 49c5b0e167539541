/*
 * Serves scripted HTTP answers over real sockets. Bytes of an accepted connection gather in
 * readFrom until the head and the declared body are complete; the request is then recorded,
 * respond picks the answer for its route, and feed streams the body as the socket drains. All of
 * this is driven by Qt signals, so the test must run its event loop for anything to move.
 * Connections stay in the list after they close and are freed only by the destructor.
 */
#include "FakeVantrel.h"

#include "shared/GzipCodec.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace uploader::test {

struct FakeVantrel::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray received;
    // Set once a request is complete. From then on readFrom parses nothing more, and feed may
    // write.
    bool answered = false;
    std::int64_t paddingLeft = 0; // blanks still to stream
    QByteArray tail;              // sent after the blanks, then the connection closes
    // Kept apart from tail, because an empty body must still lead to the close.
    bool tailPending = false;
};

namespace {

constexpr qint64 streamChunk = 64 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

FakeVantrel::FakeVantrel(const QHostAddress& address)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    connect(&m_server, &QTcpServer::newConnection, this, &FakeVantrel::accept);
    EXPECT_TRUE(m_server.listen(address, 0));
}

FakeVantrel::~FakeVantrel()
{
    // accept() took the sockets away from the server, so they are deleted here. Each socket goes
    // before its Connection, as its signal handlers hold a pointer to it.
    for (Connection* connection : m_connections) {
        connection->socket->abort();
        delete connection->socket;
        delete connection;
    }
}

QUrl FakeVantrel::uploadURL() const
{
    return QUrl(QStringLiteral("http://%1:%2/api/waveform").arg(host()).arg(port()));
}

void FakeVantrel::script(const QByteArray& method, const QByteArray& path, QList<Answer> answers)
{
    m_scripts.insert(method + ' ' + path, std::move(answers));
    // Without this a new script for a route already asked would begin in the middle of its
    // answers.
    m_answered.remove(method + ' ' + path);
}

QList<FakeVantrel::Request> FakeVantrel::requestsTo(const QByteArray& path) const
{
    QList<Request> found;
    for (const Request& request : m_requests)
        if (request.path == path)
            found << request;
    return found;
}

int FakeVantrel::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const Connection* c) {
        return c->socket->state() != QAbstractSocket::UnconnectedState;
    }));
}

void FakeVantrel::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto* connection = new Connection;
        connection->socket = socket;
        // The server is the parent of the sockets it hands out; without one, the destructor alone
        // decides when they go.
        socket->setParent(nullptr);
        // What the kernel holds on this side of an unread answer stays small, so the bytes
        // written tell how much the client took (the client's own buffer still counts).
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        m_connections << connection;
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection] { readFrom(*connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { feed(*connection); });
        // Bytes that came before readyRead was connected would otherwise wait for the next signal,
        // which may never come.
        readFrom(*connection);
    }
}

void FakeVantrel::readFrom(Connection& connection)
{
    connection.received += connection.socket->readAll();
    if (connection.answered)
        return;
    const qsizetype headEnd = connection.received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line; the trimmed() calls below
    // remove it.
    const QList<QByteArray> lines = connection.received.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    request.path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing header gives 0, so a request without a body is complete at its blank line. With
    // headEnd at 100 and a length of 50, 154 bytes must have come.
    const qint64 length = request.headers.value("content-length").toLongLong();
    if (connection.received.size() - (headEnd + 4) < length)
        return;
    request.body = connection.received.mid(headEnd + 4, length);
    connection.received.clear();
    request.inflated = request.body;
    if (request.headers.value("content-encoding") == "gzip") {
        // When inflating throws, the test fails but the request is still recorded and answered,
        // with inflated left as the body that came.
        try {
            request.inflated = vantrel::GzipCodec::decompress(request.body, 64'000'000);
        } catch (const vantrel::GzipCodec::Error&) {
            ADD_FAILURE() << "a gzip body that does not inflate";
        }
    }
    // Must come before respond(), since feed() writes nothing while this is false.
    connection.answered = true;
    m_requests << request;
    respond(connection, request);
}

void FakeVantrel::respond(Connection& connection, const Request& request)
{
    const QByteArray route = request.method + ' ' + request.path;
    Answer answer{404, R"({"ok":false})"};
    if (const auto script = m_scripts.constFind(route);
        script != m_scripts.constEnd() && !script->isEmpty()) {
        // The count starts at 0 for a new route. With two answers, turns 0, 1 and 2 take answers
        // 0, 1 and 1.
        const int turn = m_answered[route]++;
        answer = script->at(std::min<qsizetype>(turn, script->size() - 1));
    }
    switch (answer.kind) {
    // The request is already recorded; the connection simply stays open.
    case Answer::Kind::silent:
        return;
    case Answer::Kind::garbage:
        connection.socket->write("this is not HTTP at all\r\n\r\n");
        // The close waits until the bytes written above have been sent.
        connection.socket->disconnectFromHost();
        return;
    case Answer::Kind::raw:
        connection.socket->write(answer.body);
        connection.socket->disconnectFromHost();
        return;
    case Answer::Kind::normal:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                      reason(answer.status) +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n";
    if (answer.declareLength)
        head +=
            "Content-Length: " + QByteArray::number(answer.padding + answer.body.size()) + "\r\n";
    connection.socket->write(head + "\r\n");
    connection.paddingLeft = answer.padding;
    connection.tail = answer.body;
    connection.tailPending = true;
    feed(connection);
}

// Writes the answer's body a chunk at a time, only as fast as the client takes it.
void FakeVantrel::feed(Connection& connection)
{
    QTcpSocket& socket = *connection.socket;
    // After the tail the socket is closing, and the bytesWritten signals still to come end here.
    if (!connection.answered || socket.state() != QAbstractSocket::ConnectedState)
        return;
    // At most about 256 KB wait in the socket's buffer. A client that stops reading keeps it full,
    // so the loop ends until bytesWritten calls again.
    while (socket.bytesToWrite() < 4 * streamChunk) {
        if (connection.paddingLeft > 0) {
            const qint64 chunk = std::min<qint64>(connection.paddingLeft, streamChunk);
            // Blanks are whitespace to a JSON parser, so a padded JSON body stays valid however
            // long it gets.
            socket.write(QByteArray(chunk, ' '));
            connection.paddingLeft -= chunk;
            // Counts what was handed to the socket, part of which may still wait in its buffer.
            m_bodyBytesWritten += chunk;
            continue;
        }
        if (connection.tailPending) {
            connection.tailPending = false;
            socket.write(connection.tail);
            m_bodyBytesWritten += connection.tail.size();
            socket.disconnectFromHost();
        }
        return;
    }
}

} // namespace uploader::test
