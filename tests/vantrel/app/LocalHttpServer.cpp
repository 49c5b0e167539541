/*
 * Gathers a request until its header is complete, answers it from a table keyed by path and closes
 * the connection. The work is done in Qt signal handlers, so the thread that owns the server must
 * run its event loop for an answer to go out.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

namespace vantrel::test {

LocalHttpServer::LocalHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

QString LocalHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::serve(const QString& path, QByteArray body, int status)
{
    m_responses.insert(path, {status, std::move(body)});
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // A request may arrive in pieces. What has come so far is kept on the socket itself, so
    // parallel connections do not mix and the bytes vanish with their socket.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    // Recorded before the lookup, so paths answered with 404 count too.
    m_requested.append(path);

    const auto found = m_responses.constFind(path);
    const Response response = found != m_responses.cend() ? *found : Response{404, "not found"};
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) +
                       (response.status == 200 ? " OK" : " Error") + "\r\n";
    reply += "Content-Type: application/rss+xml\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += response.body;
    socket->write(reply);
    // Qt first sends what is still buffered, then closes; the disconnected signal then frees the
    // socket.
    socket->disconnectFromHost();
}

} // namespace vantrel::test
