#include "HttpAnswerReader.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace uploader {
namespace {

// A body that is not kept is given up past this: the status is all that counts, and a peer
// streaming without end costs nothing more.
constexpr qint64 discardLimit = 64 * 1024;

// A chunk-size line holds a hex number and perhaps extensions; anything longer is not HTTP.
constexpr qsizetype chunkLineLimit = 1024;

// Hexadecimal digits of the largest chunk size read; a longer size would not fit in 64 bits.
constexpr int chunkSizeDigits = 15;

std::optional<qint64> hexSize(QByteArrayView text)
{
    while (text.startsWith('0') && text.size() > 1)
        text = text.sliced(1);
    if (text.isEmpty() || text.size() > chunkSizeDigits)
        return std::nullopt;
    qint64 size = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        size = size * 16 + digit;
    }
    return size;
}

} // namespace

HttpAnswerReader::HttpAnswerReader(qint64 bodyLimit)
    : m_bodyLimit(bodyLimit)
{
}

HttpAnswerReader::State HttpAnswerReader::take(QByteArrayView bytes)
{
    while (m_state == State::reading && !bytes.isEmpty()) {
        qsizetype used = 0;
        switch (m_part) {
        case Part::head:
            used = readHead(bytes);
            break;
        case Part::chunkSize:
        case Part::chunkEnd:
            used = readLine(bytes);
            break;
        case Part::bodyByLength:
        case Part::chunkData:
        case Part::bodyToClose:
            used = readBody(bytes);
            break;
        }
        bytes = bytes.sliced(used);
    }
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::closed()
{
    if (m_state == State::reading)
        m_state = m_part == Part::bodyToClose ? State::complete : State::failed;
    return m_state;
}

QByteArray HttpAnswerReader::takeBody()
{
    return m_state == State::complete ? std::exchange(m_body, {}) : QByteArray();
}

// Gathers the head up to its blank line, within the head limit; the bytes used.
qsizetype HttpAnswerReader::readHead(QByteArrayView bytes)
{
    const qint64 room = httpHeadLimit - m_headBytes - m_pending.size();
    const auto taken = qsizetype(std::min<qint64>(bytes.size(), room));
    // The blank line may begin in the bytes gathered before.
    const qsizetype from = std::max<qsizetype>(0, m_pending.size() - 3);
    m_pending.append(bytes.first(taken));
    const qsizetype end = m_pending.indexOf("\r\n\r\n", from);
    if (end < 0) {
        if (taken < bytes.size()) {
            m_headTooLong = true;
            fail();
        }
        return taken;
    }
    const qsizetype past = m_pending.size() - (end + 4); // the body's first bytes
    m_headBytes += end + 4;
    m_pending.truncate(end);
    headDone();
    return taken - past;
}

void HttpAnswerReader::headDone()
{
    const QList<QByteArray> lines = std::exchange(m_pending, {}).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    bool isNumber = false;
    const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&isNumber) : 0;
    if (!statusLine.first().startsWith("HTTP/1.") || !isNumber || status < 100 || status > 999)
        return fail();
    if (status < 200)
        return; // an interim answer; the real one follows

    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            return fail();
        const QByteArray name = lines[i].first(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 declared = value.toLongLong(&ok);
            if (!ok || declared < 0 || (length && *length != declared))
                return fail();
            length = declared;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        }
    }
    m_status = status;
    if (status == 204 || status == 304) {
        m_state = State::complete;
    } else if (chunked) {
        m_part = Part::chunkSize;
    } else if (length) {
        // A declared length past the limit is refused before any of it arrives.
        if (!mayHold(*length))
            return fail();
        m_part = Part::bodyByLength;
        m_remaining = *length;
        if (m_remaining == 0)
            m_state = State::complete;
    } else {
        m_part = Part::bodyToClose;
    }
}

// Gathers a chunk-size line or the CRLF after a chunk's data; the bytes used.
qsizetype HttpAnswerReader::readLine(QByteArrayView bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    const qsizetype taken = newline < 0 ? bytes.size() : newline + 1;
    if (m_pending.size() + taken > chunkLineLimit + 2) {
        fail();
        return taken;
    }
    m_pending.append(bytes.first(taken));
    if (newline >= 0)
        lineDone();
    return taken;
}

void HttpAnswerReader::lineDone()
{
    QByteArray line = std::exchange(m_pending, {});
    if (!line.endsWith("\r\n"))
        return fail();
    line.chop(2);
    if (m_part == Part::chunkEnd) {
        if (!line.isEmpty())
            return fail();
        m_part = Part::chunkSize;
        return;
    }
    chunkSizeLine(line);
}

void HttpAnswerReader::chunkSizeLine(QByteArrayView line)
{
    const qsizetype extension = line.indexOf(';');
    const std::optional<qint64> size =
        hexSize((extension < 0 ? line : line.first(extension)).trimmed());
    if (!size)
        return fail();
    if (*size == 0) {
        m_state = State::complete; // the trailers that may follow are not wanted
        return;
    }
    if (!mayHold(*size))
        return fail();
    m_part = Part::chunkData;
    m_remaining = *size;
}

// Takes body bytes: up to the end of the length or chunk, or all of them up to the close.
qsizetype HttpAnswerReader::readBody(QByteArrayView bytes)
{
    if (m_part == Part::bodyToClose) {
        if (!keep(bytes))
            fail();
        return bytes.size();
    }
    const auto count = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
    if (!keep(bytes.first(count))) {
        fail();
        return count;
    }
    m_remaining -= count;
    if (m_remaining == 0) {
        if (m_part == Part::bodyByLength)
            m_state = State::complete;
        else
            m_part = Part::chunkEnd;
    }
    return count;
}

bool HttpAnswerReader::keep(QByteArrayView bytes)
{
    if (!mayHold(bytes.size()))
        return false;
    m_bodyBytes += bytes.size();
    if (m_bodyLimit > 0)
        m_body.append(bytes);
    return true;
}

// Whether more body bytes stay within the limit; notes a body too large when not.
bool HttpAnswerReader::mayHold(qint64 more)
{
    const qint64 limit = m_bodyLimit > 0 ? m_bodyLimit : discardLimit;
    if (more <= limit - m_bodyBytes)
        return true;
    m_bodyTooLarge = true;
    m_body.clear();
    return false;
}

} // namespace uploader
