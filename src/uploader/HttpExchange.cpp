#include "HttpExchange.h"

#include "shared/Scheduler.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>

namespace uploader {
namespace {

// An answer whose body is not wanted is drained up to this, then the connection is dropped:
// the status is all that counts, and a peer streaming without end costs nothing more.
constexpr qint64 discardLimit = 64 * 1024;

// A chunk-size line holds a hex number and perhaps extensions; anything longer is not HTTP.
constexpr qsizetype chunkLineLimit = 1024;

// Reads one answer from the bytes as they arrive: the head, then a body delimited by its
// length, by chunks or by the end of the connection.
class AnswerReader {
public:
    enum class Step { more, done, failed };

    explicit AnswerReader(qint64 bodyLimit)
        : m_bodyLimit(bodyLimit)
    {
    }

    Step take(const QByteArray& bytes)
    {
        m_pending += bytes;
        Step step = Step::more;
        while (step == Step::more && !m_pending.isEmpty()) {
            const qsizetype before = m_pending.size();
            step = advance();
            if (step == Step::more && m_pending.size() == before)
                break; // waits for more bytes
        }
        return step;
    }
    // The peer closed the connection: the end of a body without a declared length.
    Step closed() { return m_part == Part::bodyToClose ? Step::done : Step::failed; }

    bool hasHead() const { return m_status.has_value(); }
    std::optional<int> status() const { return m_status; }
    bool headTooLong() const { return m_headTooLong; }
    bool bodyTooLarge() const { return m_bodyTooLarge; }
    QByteArray takeBody() { return std::exchange(m_body, {}); }

private:
    enum class Part { head, bodyByLength, chunkSize, chunkData, chunkEnd, bodyToClose };

    Step advance()
    {
        switch (m_part) {
        case Part::head:
            return readHead();
        case Part::bodyByLength:
        case Part::chunkData: {
            const qint64 count = std::min<qint64>(m_remaining, m_pending.size());
            if (!keep(m_pending.first(count)))
                return Step::done;
            m_pending.remove(0, count);
            m_remaining -= count;
            if (m_remaining > 0)
                return Step::more;
            if (m_part == Part::bodyByLength)
                return Step::done;
            m_part = Part::chunkEnd;
            return Step::more;
        }
        case Part::chunkEnd:
        case Part::chunkSize:
            return readChunkLine();
        case Part::bodyToClose: {
            const bool kept = keep(m_pending);
            m_pending.clear();
            return kept ? Step::more : Step::done;
        }
        }
        return Step::failed;
    }

    Step readHead()
    {
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_pending.size() + m_headBytes > httpHeadLimit) {
                m_headTooLong = true;
                return Step::failed;
            }
            return Step::more;
        }
        m_headBytes += end + 4;
        if (m_headBytes > httpHeadLimit) {
            m_headTooLong = true;
            return Step::failed;
        }
        const QList<QByteArray> lines = m_pending.first(end).split('\n');
        m_pending.remove(0, end + 4);

        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool isNumber = false;
        const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&isNumber) : 0;
        if (!statusLine.first().startsWith("HTTP/1.") || !isNumber || status < 100 || status > 999)
            return Step::failed;
        if (status < 200)
            return Step::more; // an interim answer; the real one follows

        std::optional<qint64> length;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                return Step::failed;
            const QByteArray name = lines[i].first(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 declared = value.toLongLong(&ok);
                if (!ok || declared < 0 || (length && *length != declared))
                    return Step::failed;
                length = declared;
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            }
        }
        m_status = status;
        if (status == 204 || status == 304)
            return Step::done;
        if (chunked) {
            m_part = Part::chunkSize;
        } else if (length) {
            // A declared length past the limit is refused before any of it arrives.
            if (m_bodyLimit > 0 && *length > m_bodyLimit) {
                m_bodyTooLarge = true;
                return Step::done;
            }
            m_part = Part::bodyByLength;
            m_remaining = *length;
            if (m_remaining == 0)
                return Step::done;
        } else {
            m_part = Part::bodyToClose;
        }
        return Step::more;
    }

    Step readChunkLine()
    {
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end < 0)
            return m_pending.size() > chunkLineLimit ? Step::failed : Step::more;
        const QByteArray line = m_pending.first(end);
        m_pending.remove(0, end + 2);
        if (m_part == Part::chunkEnd) {
            if (!line.isEmpty())
                return Step::failed;
            m_part = Part::chunkSize;
            return Step::more;
        }
        const qsizetype extension = line.indexOf(';');
        bool ok = false;
        const qint64 size = (extension < 0 ? line : line.first(extension)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Step::failed;
        if (size == 0)
            return Step::done; // the trailers that may follow are not wanted
        m_part = Part::chunkData;
        m_remaining = size;
        return Step::more;
    }

    // Keeps body bytes up to the limit; false once past it.
    bool keep(QByteArrayView bytes)
    {
        m_bodyBytes += bytes.size();
        if (m_bodyLimit <= 0)
            return m_bodyBytes <= discardLimit;
        if (m_bodyBytes > m_bodyLimit) {
            m_bodyTooLarge = true;
            m_body.clear();
            return false;
        }
        m_body += bytes;
        return true;
    }

    qint64 m_bodyLimit;
    Part m_part = Part::head;
    QByteArray m_pending;
    qint64 m_headBytes = 0;
    bool m_headTooLong = false;
    std::optional<int> m_status;
    qint64 m_remaining = 0;
    qint64 m_bodyBytes = 0;
    bool m_bodyTooLarge = false;
    QByteArray m_body;
};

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

struct Exchange {
    explicit Exchange(qint64 answerLimit)
        : reader(answerLimit)
    {
    }
    AnswerReader reader;
    HttpOutcome outcome;
    QTcpSocket* socket = nullptr;
    QObject* owner = nullptr;
    std::unique_ptr<vantrel::ScheduledTask> timer;
    std::unique_ptr<vantrel::ScheduledTask> headTimer;
    std::function<void(HttpOutcome)> done;

    void finish()
    {
        timer.reset();
        headTimer.reset();
        QObject::disconnect(socket, nullptr, owner, nullptr);
        socket->abort();
        socket->deleteLater();
        HttpOutcome result = std::move(outcome);
        if (!result.timedOut && reader.status()) {
            result.status = reader.status();
            result.answerTooLarge = reader.bodyTooLarge();
            result.body = reader.bodyTooLarge() ? QByteArray() : reader.takeBody();
        } else if (result.timedOut) {
            result.error = QNetworkReply::TimeoutError;
        } else if (result.error == QNetworkReply::NoError) {
            // A head past its limit is dropped as our own abort would be; an answer that is
            // not HTTP at all is a protocol failure.
            result.error = reader.headTooLong() ? QNetworkReply::OperationCanceledError
                                                : QNetworkReply::ProtocolFailure;
        }
        if (done)
            std::exchange(done, {})(std::move(result));
    }
};

} // namespace

void sendHttp(HttpClient& owner, vantrel::Scheduler& scheduler, const HttpRequestSpec& spec,
              std::function<void(HttpOutcome)> done)
{
    owner.willSend(spec);
    auto exchange = std::make_shared<Exchange>(spec.answerLimit);
    exchange->done = std::move(done);
    exchange->owner = &owner;
    QTcpSocket* socket = new QTcpSocket(&owner);
    socket->setProxy(QNetworkProxy::NoProxy); // Vantrel is on the LAN, reached directly
    exchange->socket = socket;
    std::weak_ptr<Exchange> weak = exchange;

    auto endInTime = [weak] {
        if (const auto exchange = weak.lock()) {
            exchange->outcome.timedOut = true;
            exchange->finish();
        }
    };
    exchange->timer = scheduler.schedule(spec.timeout, endInTime);

    // Connections take owner as their context: they end before owner deletes the socket.
    QObject::connect(socket, &QTcpSocket::connected, &owner,
                     [socket, bytes = requestBytes(spec)] { socket->write(bytes); });
    QObject::connect(socket, &QTcpSocket::readyRead, &owner,
                     [exchange, socket, &scheduler, endInTime, deadline = spec.headDeadline] {
                         const QByteArray bytes = socket->readAll();
                         if (!exchange->reader.hasHead() && !exchange->headTimer)
                             exchange->headTimer = scheduler.schedule(deadline, endInTime);
                         const AnswerReader::Step step = exchange->reader.take(bytes);
                         if (exchange->reader.hasHead())
                             exchange->headTimer.reset();
                         if (step != AnswerReader::Step::more)
                             exchange->finish();
                     });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &owner,
                     [exchange, socket](QAbstractSocket::SocketError error) {
                         if (socket->bytesAvailable() > 0 &&
                             exchange->reader.take(socket->readAll()) != AnswerReader::Step::more)
                             return exchange->finish();
                         if (error == QAbstractSocket::RemoteHostClosedError &&
                             exchange->reader.closed() == AnswerReader::Step::done)
                             return exchange->finish();
                         exchange->outcome.error = networkError(error);
                         exchange->finish();
                     });
    socket->connectToHost(spec.url.host(), quint16(spec.url.port(80)));
}

} // namespace uploader
