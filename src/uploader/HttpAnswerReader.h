#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace uploader {

// The most bytes of an answer's head (status line and header lines, interim answers included)
// that are read.
constexpr qint64 httpHeadLimit = 64 * 1024;

// Reads one HTTP/1.1 answer from the bytes of its connection as they arrive: the head, then a
// body framed by its Content-Length, by chunks (Transfer-Encoding: chunked) or by the end of the
// connection. An answer counts only when it was read whole: its status is given only then.
// Each byte is looked at once, however the bytes are cut, so an answer of one-byte chunks costs
// no more than any other. The body is kept up to bodyLimit bytes; with a limit of 0 it is
// discarded as it comes and the answer is given up past 64 KiB of it.
//
// Fails on a head past httpHeadLimit, a status line that is not HTTP/1.x, a header line without
// a name, two different Content-Lengths, a chunk line that is not a hexadecimal size (or past
// 1 KiB), chunk data not followed by CRLF, and a body past its limit (also when a length or a
// chunk announces it). Pure: no sockets, threads or clocks.
class HttpAnswerReader {
public:
    enum class State { reading, complete, failed };

    explicit HttpAnswerReader(qint64 bodyLimit);

    // Takes the next bytes of the connection. Bytes after a complete answer are ignored.
    State take(QByteArrayView bytes);
    // The peer closed the connection: the end of a body without a declared length.
    State closed();

    State state() const { return m_state; }
    bool hasHead() const { return m_status.has_value(); }
    // The answer's status, once it is complete.
    std::optional<int> status() const
    {
        return m_state == State::complete ? m_status : std::nullopt;
    }
    bool headTooLong() const { return m_headTooLong; }
    bool bodyTooLarge() const { return m_bodyTooLarge; }
    // The body as kept (nothing with a limit of 0), once the answer is complete.
    QByteArray takeBody();

private:
    enum class Part { head, bodyByLength, chunkSize, chunkData, chunkEnd, bodyToClose };

    qsizetype readHead(QByteArrayView bytes);
    qsizetype readLine(QByteArrayView bytes);
    void headDone();
    void lineDone();
    void chunkSizeLine(QByteArrayView line);
    qsizetype readBody(QByteArrayView bytes);
    bool keep(QByteArrayView bytes);
    bool mayHold(qint64 more);
    void fail() { m_state = State::failed; }

    qint64 m_bodyLimit;
    State m_state = State::reading;
    Part m_part = Part::head;
    QByteArray m_pending; // the head, or the chunk line, read so far
    qint64 m_headBytes = 0;
    bool m_headTooLong = false;
    std::optional<int> m_status;
    qint64 m_remaining = 0; // of the body by length, or of the chunk
    qint64 m_bodyBytes = 0;
    bool m_bodyTooLarge = false;
    QByteArray m_body;
};

} // namespace uploader
