#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <cstdint>

class QTcpSocket;

namespace uploader::test {

// A stand-in for Vantrel's web service on 127.0.0.1: answers each route as the test scripts it,
// records every request (gzip bodies also inflated) and serves one request per connection, as
// the real one does. Runs on the test's thread.
class FakeVantrel : public QObject {
    Q_OBJECT
public:
    struct Answer {
        enum class Kind {
            normal,  // status line, headers and body, then close
            silent,  // reads the request and never answers
            garbage, // something that is not HTTP, then close
            raw,     // body as the whole answer, then close
        };
        int status = 200;
        QByteArray body;
        Kind kind = Kind::normal;
        // Bytes of blanks streamed before body, a chunk at a time as the client reads them;
        // with declareLength false the answer has no Content-Length and ends at the close.
        std::int64_t padding = 0;
        bool declareLength = true;
    };

    struct Request {
        QByteArray method;
        QByteArray path;                       // the target without its query
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;                       // as it came
        QByteArray inflated;                   // the body, inflated when it was gzip
    };

    explicit FakeVantrel(const QHostAddress& address = QHostAddress::LocalHost);
    ~FakeVantrel() override;

    quint16 port() const { return m_server.serverPort(); }
    QUrl uploadURL() const;
    QString host() const { return m_server.serverAddress().toString(); }

    // Answers to method and path, one per request in turn; the last one repeats. Routes without
    // answers get 404.
    void script(const QByteArray& method, const QByteArray& path, QList<Answer> answers);
    void answer(const QByteArray& method, const QByteArray& path, Answer answer)
    {
        script(method, path, {std::move(answer)});
    }

    const QList<Request>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    QList<Request> requestsTo(const QByteArray& path) const;
    int acceptCount() const { return m_accepted; }
    // Connections not yet closed by either side.
    int openConnections() const;
    // Bytes of answer bodies written so far.
    std::int64_t bodyBytesWritten() const { return m_bodyBytesWritten; }

private:
    struct Connection;

    void accept();
    void readFrom(Connection& connection);
    void respond(Connection& connection, const Request& request);
    void feed(Connection& connection);

    QTcpServer m_server;
    QHash<QByteArray, QList<Answer>> m_scripts;
    QHash<QByteArray, int> m_answered;
    QList<Request> m_requests;
    QList<Connection*> m_connections;
    int m_accepted = 0;
    std::int64_t m_bodyBytesWritten = 0;
};

} // namespace uploader::test
