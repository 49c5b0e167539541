/*
 * Feeds raw HTTP answers to sendHttp over a real loopback socket and checks the outcome of each. A
 * table gives the bytes, the body limit and the expected result; every row gets its own peer,
 * client and manual scheduler, and the event loop runs until the callback has stored an outcome.
 * Nothing advances that scheduler, so an outcome has to come from the bytes or the close, not from
 * a deadline.
 */
#include "uploader/HttpExchange.h"

#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace uploader {
namespace {

// A peer on 127.0.0.1 that answers each connection with the same bytes, then closes it.
class CannedPeer {
public:
    explicit CannedPeer(QByteArray answer)
    {
        // No port is given, so the system picks a free one and url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, answer] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                client->write(answer);
                // Closes only after the written bytes have gone out. This close also ends a body
                // that has neither a length nor chunks.
                client->disconnectFromHost();
            }
        });
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/x").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

HttpOutcome exchange(const QByteArray& answer, qint64 answerLimit)
{
    CannedPeer peer(answer);
    HttpClient client;
    vantrel::test::ManualScheduler timers;
    HttpRequestSpec spec;
    spec.url = peer.url();
    spec.answerLimit = answerLimit;
    std::optional<HttpOutcome> outcome;
    sendHttp(client, timers, spec, [&](HttpOutcome result) { outcome = std::move(result); });
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a time-out then yields the default outcome below.
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(HttpOutcome{});
}

TEST(HttpExchange, ReadsTheWaysAnAnswerCanBeFramed)
{
    struct Row {
        const char* name;
        QByteArray answer;
        qint64 answerLimit;
        std::optional<int> status;
        QByteArray body;
        bool tooLarge = false;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };
    // With a limit of 10, a declared length of 11 is refused although no body byte follows, and
    // chunks of 6 + 6 = 12 bytes are refused as well. A limit of 0 means the body is read and
    // dropped: 3 bytes still give status 200, while 65537 bytes, one past 64 KiB, fail. In the
    // first row only 3 of the 6 bytes sent belong to the body.
    const Row rows[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 10, 200, "abc"},
        {"to the close", "HTTP/1.1 404 Not Found\r\n\r\nnone", 10, 404, "none"},
        {"chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n",
         10, 200, "abcde"},
        {"interim first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 10,
         201, "ok"},
        {"declared too long", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", 10, std::nullopt, "",
         true, QNetworkReply::ProtocolFailure},
        {"chunks too long",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n6\r\nabcdef\r\n6\r\nabcdef\r\n0\r\n\r\n",
         10, std::nullopt, "", true, QNetworkReply::ProtocolFailure},
        {"body not wanted", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 0, 200, ""},
        {"body not wanted, past 64 KiB", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(65537, 'x'), 0,
         std::nullopt, "", true, QNetworkReply::ProtocolFailure},
        // Cut short or broken after a good head: no answer, whatever its status said.
        {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"ok\":1}", 10000,
         std::nullopt, "", false, QNetworkReply::ProtocolFailure},
        {"chunk size past 64 bits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\nab", 10000,
         std::nullopt, "", false, QNetworkReply::ProtocolFailure},
        {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         10, std::nullopt, "", false, QNetworkReply::ProtocolFailure},
        {"not HTTP", "hello\r\n\r\n", 10, std::nullopt, "", false, QNetworkReply::ProtocolFailure},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 10,
         std::nullopt, "", false, QNetworkReply::ProtocolFailure},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-", 10, std::nullopt, "", false,
         QNetworkReply::RemoteHostClosedError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HttpOutcome outcome = exchange(row.answer, row.answerLimit);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.body, row.body);
        EXPECT_EQ(outcome.answerTooLarge, row.tooLarge);
        // The error is compared only for rows that expect no status.
        if (!row.status) {
            EXPECT_EQ(outcome.error, row.error);
        }
    }
}

} // namespace
} // namespace uploader
