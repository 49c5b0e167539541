#pragma once

#include "web/HttpRequest.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace vantrel {

// Gathers the bytes of one connection into one request: the head up to the first blank line
// (CRLF CRLF), then exactly the body that its Content-Length announces. Bytes after the body are
// ignored (one request per connection). Pure: no sockets, no threads, no clock; the same bytes
// give the same outcome however they are split into pieces (but for a blank line that crosses the
// head limit).
//
// Refused with 400 before the request is routed:
//   - a head (the bytes before the blank line) above 65,536 bytes, or that many bytes and more
//     with no blank line yet;
//   - a head that is not UTF-8, or whose request line has fewer than two words;
//   - an announced length that is negative or above the route's body limit (maxBodyLength);
//   - more bytes received than the route's whole-request limit (maxRequestLength).
// A peer that finishes sending before the request is complete is dropped without an answer.
class HttpRequestAssembler {
public:
    static constexpr std::int64_t headLimit = 65536;
    static constexpr std::int64_t requestLimit = 2097152;
    // The body limit of every route but the uploader's: what the page's own requests carry.
    static constexpr std::int64_t smallBodyLimit = 1024;

    // Body limit by method and path (the target before its query), compared exactly.
    static std::int64_t maxBodyLength(QStringView method, QStringView path);
    // Limit of the whole request, head and body: 2,097,152 bytes, except on the batch upload
    // route, whose body limit alone is larger: there its body limit plus the head limit.
    static std::int64_t maxRequestLength(QStringView method, QStringView path);

    struct Result {
        enum class Kind {
            needMore, // keep reading
            request,  // complete: route `request`
            reject,   // answer `status` at once, without routing
            drop,     // close without an answer
        };
        Kind kind = Kind::needMore;
        HttpRequest request;
        int status = 0;

        static Result needMore() { return {}; }
        static Result drop() { return {Kind::drop, {}, 0}; }
        static Result reject(int status) { return {Kind::reject, {}, status}; }
        static Result complete(HttpRequest request) { return {Kind::request, std::move(request), 0}; }
    };

    // Adds bytes received; peerFinished tells that the peer will send nothing more. After a
    // result other than needMore the assembler is done and further calls return drop.
    Result append(QByteArrayView bytes, bool peerFinished = false);

    std::int64_t bufferedBytes() const { return m_buffer.size(); }
    // The head has been read and its body is still coming.
    bool bodyExpected() const { return m_head.has_value(); }
    // Bytes of the body received so far; 0 while the head is being read.
    std::int64_t bodyBytes() const;
    // The body length the head announces, while the body is still coming; 0 otherwise.
    std::int64_t announcedBodyLength() const { return m_head ? m_head->bodyLength : 0; }

private:
    struct Head {
        HttpRequest request; // body still empty
        std::int64_t bodyStart = 0;
        std::int64_t bodyLength = 0;
        std::int64_t requestLimit = 0;
    };
    Result readHead(bool peerFinished);
    Result finish(Result result);

    QByteArray m_buffer;
    std::optional<Head> m_head;
    qsizetype m_searchFrom = 0;
    bool m_done = false;
};

} // namespace vantrel
