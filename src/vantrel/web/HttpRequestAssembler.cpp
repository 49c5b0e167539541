/*
 * Collects received bytes in one buffer and moves from head to body to done. While m_head is
 * empty, append() has readHead() look for the blank line; once it is set, append() only compares
 * sizes until the announced body is there. Every final outcome goes through finish(), which frees
 * the buffer and the head, so the request must be moved out before that call.
 */
#include "HttpRequestAssembler.h"

#include <QStringDecoder>

#include <utility>

namespace vantrel {
namespace {

constexpr QByteArrayView blankLine("\r\n\r\n");
constexpr int badRequest = 400;

// The path that selects the limits: the first run of characters other than '?' in the target,
// or the whole target when there is none.
QStringView limitPath(QStringView target)
{
    qsizetype start = 0;
    while (start < target.size() && target[start] == u'?')
        ++start;
    if (start == target.size())
        return target;
    const qsizetype end = target.indexOf(u'?', start);
    return target.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

std::int64_t HttpRequestAssembler::maxBodyLength(QStringView method, QStringView path)
{
    // Method and path are matched case-sensitively, so "post" or a trailing slash falls through to
    // the small limit.
    if (method == u"POST") {
        if (path == u"/api/waveform/batch")
            return 25165824;
        if (path == u"/api/waveform")
            return 1048576;
        if (path == u"/api/waveform/remove")
            return 65536;
    }
    return smallBodyLimit;
}

std::int64_t HttpRequestAssembler::maxRequestLength(QStringView method, QStringView path)
{
    // The batch route gets 25165824 + 65536 = 25231360; for "/api/waveform" the sum is 1114112, so
    // requestLimit applies.
    return std::max(requestLimit, maxBodyLength(method, path) + headLimit);
}

HttpRequestAssembler::Result HttpRequestAssembler::append(QByteArrayView bytes, bool peerFinished)
{
    if (m_done)
        return Result::drop();
    m_buffer.append(bytes);

    if (!m_head) {
        Result head = readHead(peerFinished);
        // Once the head is parsed, its needMore result is dropped on purpose: the same piece may
        // already hold the whole body, and no further call might come.
        if (!m_head)
            return head;
    }
    // Counts surplus bytes after the body too, and comes before the completeness test, so even a
    // finished request is refused when it is over the limit.
    if (std::int64_t(m_buffer.size()) > m_head->requestLimit)
        return finish(Result::reject(badRequest));

    const std::int64_t available = m_buffer.size() - m_head->bodyStart;
    if (available < m_head->bodyLength)
        return peerFinished ? finish(Result::drop()) : Result::needMore();

    // The body takes over the buffer, so a large upload is never held twice.
    HttpRequest request = std::move(m_head->request);
    request.body = std::exchange(m_buffer, {});
    // The head goes first, because bodyLength counts from the body's start. With bodyStart 44,
    // bodyLength 10 and 60 bytes buffered, 16 remain, then 10.
    request.body.remove(0, m_head->bodyStart);
    request.body.truncate(m_head->bodyLength);
    return finish(Result::complete(std::move(request)));
}

std::int64_t HttpRequestAssembler::bodyBytes() const
{
    return m_head ? std::max<std::int64_t>(0, m_buffer.size() - m_head->bodyStart) : 0;
}

// Looks for the blank line and parses the head once it is there. Sets m_head when the request
// may go on to its body; otherwise returns what the connection does next.
HttpRequestAssembler::Result HttpRequestAssembler::readHead(bool peerFinished)
{
    const qsizetype end = m_buffer.indexOf(blankLine, m_searchFrom);
    if (end < 0) {
        // Steps back three bytes, since the buffer may end within a blank line: after 100 bytes
        // ending in "\r\n\r" the next search starts at 97.
        m_searchFrom = std::max<qsizetype>(0, m_buffer.size() - (blankLine.size() - 1));
        if (m_buffer.size() > headLimit)
            return finish(Result::reject(badRequest));
        return peerFinished ? finish(Result::drop()) : Result::needMore();
    }
    // The blank line can arrive in the same piece as an oversized head, which the size test above
    // then never sees.
    if (end > headLimit)
        return finish(Result::reject(badRequest));

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works only when its result is converted to QString, so this must happen before
    // hasError() is asked.
    const QString head = utf8(QByteArrayView(m_buffer).first(end));
    if (utf8.hasError())
        return finish(Result::reject(badRequest));

    Head parsed;
    parsed.request.headerLines = head.split(QStringLiteral("\r\n"));
    const QStringList words =
        parsed.request.headerLines.first().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return finish(Result::reject(badRequest));
    parsed.request.method = words[0];
    parsed.request.target = words[1];

    // A view into parsed.request.target, used only before parsed is moved away.
    const QStringView path = limitPath(parsed.request.target);
    parsed.bodyStart = end + blankLine.size();
    parsed.bodyLength = contentLength(parsed.request.headerLines);
    parsed.requestLimit = maxRequestLength(parsed.request.method, path);
    // Refuses on the announced length alone, before the rest of the body is gathered.
    if (parsed.bodyLength < 0 || parsed.bodyLength > maxBodyLength(parsed.request.method, path))
        return finish(Result::reject(badRequest));
    m_head = std::move(parsed);
    return Result::needMore();
}

HttpRequestAssembler::Result HttpRequestAssembler::finish(Result result)
{
    // Set for good: an assembler serves a single request and has no way back to reading.
    m_done = true;
    m_buffer = {};
    m_head.reset();
    return result;
}

} // namespace vantrel
