#pragma once

#include "support/FreePorts.h"
#include "support/TestUtil.h"

#include <QByteArray>
#include <QTcpSocket>

namespace vantrel::test {

// One HTTP exchange as the client saw it.
struct HttpAnswer {
    bool closed = false; // the server answered (or not) and closed the connection
    int status = 0;
    QByteArray head; // status line and header lines
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }
};

// Sends raw request bytes to 127.0.0.1:port and reads until the server closes. The main event
// loop runs meanwhile, so the hops of the web service to the main thread are served.
inline HttpAnswer exchange(quint16 port, const QByteArray& request, int timeoutMs = 10000)
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState ||
                                socket.state() == QAbstractSocket::UnconnectedState; },
                   timeoutMs) ||
        socket.state() != QAbstractSocket::ConnectedState)
        return answer;
    socket.write(request);
    QByteArray received;
    answer.closed = waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    received += socket.readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    answer.head = received.left(end);
    answer.body = received.mid(end + 4);
    const QList<QByteArray> statusLine = answer.head.left(answer.head.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        answer.status = statusLine[1].toInt();
    return answer;
}

inline HttpAnswer httpGet(quint16 port, const QByteArray& target, const QByteArray& headers = {})
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

inline HttpAnswer httpPost(quint16 port, const QByteArray& target, const QByteArray& body)
{
    return exchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

} // namespace vantrel::test
