#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace vantrel::test {

// A minimal HTTP/1.1 server on 127.0.0.1 at a free port: answers every GET with the response
// set for its path (404 otherwise) and closes the connection. Records the paths asked for.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    LocalHttpServer();

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const;

    void serve(const QString& path, QByteArray body, int status = 200);
    const QStringList& requestedPaths() const { return m_requested; }

private:
    void answer(QTcpSocket* socket);

    struct Response {
        int status;
        QByteArray body;
    };
    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QStringList m_requested;
};

} // namespace vantrel::test
