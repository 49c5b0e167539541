/*
 * Pins down how HttpRequestAssembler turns bytes from a connection into one request, a refusal
 * with status 400, or a dropped connection. Bytes go in through append, which answers needMore
 * until it reaches one of these outcomes; after that the assembler is spent, so each case starts
 * with a new one. The tables cover parsing, the limits on head, body and whole request, and the
 * header helpers contentLength and headerValue, which read lines in the layout that headerLines
 * has: request line first.
 */
#include "web/HttpRequestAssembler.h"

#include <gtest/gtest.h>

using namespace vantrel;
using Kind = HttpRequestAssembler::Result::Kind;

namespace {

enum class Feed { whole, bytewise };

// Returns the first result that is not needMore and sends nothing after it, since a finished
// assembler would answer drop and hide the real outcome. The end of the stream is announced only
// together with the last byte.
HttpRequestAssembler::Result feed(const QByteArray& bytes, Feed how, bool peerFinishes = false)
{
    HttpRequestAssembler assembler;
    if (how == Feed::whole)
        return assembler.append(bytes, peerFinishes);
    HttpRequestAssembler::Result result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        result = assembler.append(bytes.mid(i, 1), peerFinishes && i + 1 == bytes.size());
        if (result.kind != Kind::needMore)
            return result;
    }
    // Empty input never enters the loop, so one empty append passes on the end of the stream.
    return bytes.isEmpty() ? assembler.append({}, peerFinishes) : result;
}

// Lets a failed comparison print a word instead of a raw enum value. The switch has no default, so
// the compiler can warn when a new Kind is not handled.
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::needMore: return "needMore";
    case Kind::request: return "request";
    case Kind::reject: return "reject";
    case Kind::drop: return "drop";
    }
    return "?";
}

// Each header must bring its own line end; the last one added here is the blank line that closes
// the head.
QByteArray head(const QByteArray& requestLine, const QByteArray& headers = {})
{
    return requestLine + "\r\n" + headers + "\r\n";
}

} // namespace

// Every row is fed once in one piece and once a byte per read: the outcome must not depend on
// how the bytes arrive.
TEST(HttpRequestAssemblerTest, AssemblesRequestsAndRefusesMalformedOnes)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        bool peerFinishes;
        Kind kind;
        const char* method = "";
        const char* target = "";
        QByteArray body = {};
    };
    // A body limit is judged by the announced length, before any body arrives: 1025 for the timer
    // route is refused with no body sent, while 1024 is waited for. The removal route allows
    // 65536, but only for the exact method POST; "post" falls back to the smaller limit, so 1025
    // is refused there. The bytes C0 AF are an overlong form of "/" and therefore not valid UTF-8.
    const Row rows[] = {
        {"with version", head("GET /api/status HTTP/1.1", "Host: x\r\n"), false, Kind::request,
         "GET", "/api/status"},
        {"without version", "GET /api/status\r\n\r\n", false, Kind::request, "GET",
         "/api/status"},
        {"runs of spaces", "  GET   /x?y=1    HTTP/1.1 extra\r\n\r\n", false, Kind::request,
         "GET", "/x?y=1"},
        {"method as sent", "get /\r\n\r\n", false, Kind::request, "get", "/"},
        {"one word", "GET\r\n\r\n", false, Kind::reject},
        {"empty request line", "\r\n\r\n", false, Kind::reject},
        {"head not UTF-8", "GET /\xff\xfe HTTP/1.1\r\n\r\n", false, Kind::reject},
        {"overlong UTF-8", "GET /\xc0\xaf HTTP/1.1\r\n\r\n", false, Kind::reject},
        {"UTF-8 target", "GET /\xe6\xbc\xa2 HTTP/1.1\r\n\r\n", false, Kind::request, "GET",
         "/\xe6\xbc\xa2"},
        {"body", head("POST /api/timer HTTP/1.1", "Content-Length: 5\r\n") + "hello", false,
         Kind::request, "POST", "/api/timer", "hello"},
        {"pipelined bytes ignored",
         head("POST /api/timer HTTP/1.1", "Content-Length: 2\r\n") + "okGET / HTTP/1.1\r\n\r\n",
         false, Kind::request, "POST", "/api/timer", "ok"},
        {"length not a number is 0", head("POST /api/timer", "Content-Length: abc\r\n") + "xyz",
         false, Kind::request, "POST", "/api/timer", ""},
        {"no length is 0", head("POST /api/timer") + "xyz", false, Kind::request, "POST",
         "/api/timer", ""},
        {"name in any case, spaces around", head("POST /t", "  content-LENGTH \t:  3 \r\n") + "abc",
         false, Kind::request, "POST", "/t", "abc"},
        {"first length wins", head("POST /t", "Content-Length: 1\r\nContent-Length: 3\r\n") + "abc",
         false, Kind::request, "POST", "/t", "a"},
        {"plus sign", head("POST /t", "Content-Length: +2\r\n") + "ab", false, Kind::request,
         "POST", "/t", "ab"},
        {"negative length", head("POST /t", "Content-Length: -1\r\n") + "ab", false, Kind::reject},
        {"body still coming", head("POST /t", "Content-Length: 4\r\n") + "ab", false,
         Kind::needMore},
        {"peer finished before the body", head("POST /t", "Content-Length: 4\r\n") + "ab", true,
         Kind::drop},
        {"peer finished before the blank line", "GET / HTTP/1.1\r\nHost: x\r\n", true,
         Kind::drop},
        {"complete with the end of the stream", head("GET /api/ready"), true, Kind::request, "GET",
         "/api/ready"},
        {"nothing sent", "", true, Kind::drop},
        {"timer body at its limit is waited for", head("POST /api/timer", "Content-Length: 1024\r\n"),
         false, Kind::needMore},
        {"timer body above its limit", head("POST /api/timer", "Content-Length: 1025\r\n"), false,
         Kind::reject},
        {"limit by path before the query",
         head("POST /api/waveform/remove?x=1", "Content-Length: 65536\r\n"), false,
         Kind::needMore},
        {"removal above its limit", head("POST /api/waveform/remove", "Content-Length: 65537\r\n"),
         false, Kind::reject},
        {"limits compare the method exactly",
         head("post /api/waveform/remove", "Content-Length: 1025\r\n"), false, Kind::reject},
    };
    for (const auto& row : rows) {
        for (Feed how : {Feed::whole, Feed::bytewise}) {
            SCOPED_TRACE(std::string(row.name) + (how == Feed::whole ? " (whole)" : " (bytewise)"));
            const auto result = feed(row.bytes, how, row.peerFinishes);
            // Stops the test on a wrong kind, because the fields checked below have a meaning only
            // for the expected one.
            ASSERT_STREQ(kindName(result.kind), kindName(row.kind));
            if (row.kind == Kind::reject) {
                EXPECT_EQ(result.status, 400);
            }
            if (row.kind != Kind::request)
                continue;
            EXPECT_EQ(result.request.method, QString::fromUtf8(row.method));
            EXPECT_EQ(result.request.target, QString::fromUtf8(row.target));
            EXPECT_EQ(result.request.body, row.body);
        }
    }
}

TEST(HttpRequestAssemblerTest, KeepsHeaderLinesWithTheRequestLineFirst)
{
    const auto result = feed(head("GET /a HTTP/1.1", "Host: h\r\nAccept-Encoding: gzip\r\n"),
                             Feed::whole);
    // The lines come without their line ends, and the blank line that closes the head is not among
    // them.
    ASSERT_EQ(result.kind, Kind::request);
    EXPECT_EQ(result.request.headerLines,
              QStringList({"GET /a HTTP/1.1", "Host: h", "Accept-Encoding: gzip"}));
}

TEST(HttpRequestAssemblerTest, RefusesAHeadAboveItsLimit)
{
    const QByteArray line = "GET / HTTP/1.1\r\nX: ";
    // The prefix has 19 bytes, so 65,517 letters fill the head up to exactly 65,536.
    const QByteArray atLimit = line + QByteArray(HttpRequestAssembler::headLimit - line.size(), 'a');
    {
        SCOPED_TRACE("65,536 bytes without a blank line wait");
        HttpRequestAssembler assembler;
        EXPECT_EQ(assembler.append(atLimit).kind, Kind::needMore);
        // The closing blank line does not count towards the limit: 65,540 bytes have arrived by
        // now, and the request is still accepted.
        EXPECT_EQ(assembler.append("\r\n\r\n").kind, Kind::request);
    }
    {
        SCOPED_TRACE("65,537 bytes without a blank line are refused");
        HttpRequestAssembler assembler;
        EXPECT_EQ(assembler.append(atLimit).kind, Kind::needMore);
        const auto result = assembler.append("a");
        EXPECT_EQ(result.kind, Kind::reject);
        EXPECT_EQ(result.status, 400);
    }
    {
        SCOPED_TRACE("a head above the limit is refused even when it arrives at once");
        // Here the end of the head is in the same read, so finding it must not bypass the size
        // check.
        EXPECT_EQ(feed(atLimit + "a\r\n\r\n", Feed::whole).kind, Kind::reject);
    }
}

TEST(HttpRequestAssemblerTest, BoundsTheWholeRequestByRoute)
{
    struct Row {
        const char* name;
        const char* requestLine;
        std::int64_t bodyLength;
        // Matters only with atOnce: in smaller reads the request may be complete before the extra
        // bytes are passed on.
        qsizetype extra; // bytes sent after the body
        Kind kind;
        bool atOnce = false; // all bytes in one read instead of reads of 64 KiB
    };
    // 24 MiB, the largest body that the batch route accepts.
    const qsizetype batchBody = 25165824;
    // The two atOnce rows exceed the total by just their head. The batch head has 63 bytes, so 63
    // + 25,165,824 + 65,536 is 63 above body limit plus head limit; the single upload has a head
    // of 56 bytes and ends 56 above 2,097,152. Their bodies alone are within the limits.
    const Row rows[] = {
        // The batch route carries a whole workspace: its limit is its body limit plus the head.
        {"batch of 2,097,153 bytes", "POST /api/waveform/batch HTTP/1.1", 2097153 - 200, 0,
         Kind::request},
        {"batch at its body limit", "POST /api/waveform/batch HTTP/1.1", batchBody, 0,
         Kind::request},
        {"batch above its body limit", "POST /api/waveform/batch HTTP/1.1", batchBody + 1, 0,
         Kind::reject},
        {"batch arriving at once with more than a head after it",
         "POST /api/waveform/batch HTTP/1.1", batchBody, HttpRequestAssembler::headLimit,
         Kind::reject, true},
        {"single upload at its body limit", "POST /api/waveform HTTP/1.1", 1048576, 0,
         Kind::request},
        {"single upload above its body limit", "POST /api/waveform HTTP/1.1", 1048577, 0,
         Kind::reject},
        {"other routes stop at 2,097,152 bytes", "POST /api/waveform HTTP/1.1", 1048576,
         2097152 - 1048576, Kind::reject, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray bytes = head(row.requestLine, "Content-Length: " +
                                                     QByteArray::number(qint64(row.bodyLength)) +
                                                     "\r\n");
        bytes += QByteArray(qsizetype(row.bodyLength) + row.extra, 'b');
        HttpRequestAssembler assembler;
        const qsizetype chunk = row.atOnce ? bytes.size() : 65536;
        // The loop condition reads this before the first append, so a default Result has to be
        // needMore or nothing would be fed.
        HttpRequestAssembler::Result result;
        // Stops at the first outcome, as any further append would replace it with drop. The last
        // read is cut to the bytes that are left.
        for (qsizetype at = 0; at < bytes.size() && result.kind == Kind::needMore; at += chunk)
            result = assembler.append(
                QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
        EXPECT_STREQ(kindName(result.kind), kindName(row.kind));
        if (result.kind == Kind::request) {
            EXPECT_EQ(result.request.body.size(), row.bodyLength);
        }
    }
}

TEST(HttpRequestAssemblerTest, IsDoneAfterItsOutcome)
{
    HttpRequestAssembler assembler;
    ASSERT_EQ(assembler.append(head("GET /")).kind, Kind::request);
    // Even a complete, valid second request is dropped: one assembler serves one request.
    EXPECT_EQ(assembler.append(head("GET /")).kind, Kind::drop);
    // Neither the finished request nor the late bytes stay in memory.
    EXPECT_EQ(assembler.bufferedBytes(), 0);
}

TEST(HttpRequestAssemblerTest, ReadsTheAnnouncedLength)
{
    struct Row {
        QStringList headers;
        std::int64_t length;
    };
    // The whole value has to be a decimal number that fits 64 bits, otherwise the length is 0:
    // "0x10" and "1 2" do not count as 0 or 1 followed by rubbish, and twenty nines overflow.
    // Negative numbers are passed on as they are, and it is the assembler that refuses them. The
    // first line with a value decides, even when that value is only blanks.
    const Row rows[] = {
        {{"Content-Length: 12"}, 12},
        {{"content-length:7"}, 7},
        {{"Content-Length: 0x10"}, 0},
        {{"Content-Length: 1 2"}, 0},
        {{"Content-Length: 99999999999999999999"}, 0},
        {{"Content-Length: 9223372036854775807"}, 9223372036854775807},
        {{"Content-Length: -9223372036854775808"}, std::numeric_limits<std::int64_t>::min()},
        {{"::Content-Length: 5"}, 5},
        {{"Content-Length:", "Content-Length: 4"}, 4},  // nothing after the colon: skipped
        {{"Content-Length:  ", "Content-Length: 9"}, 0}, // a blank value still decides
        {{"Content-Length 4", "Content-Length: 6"}, 6},   // no colon: skipped
        {{"X-Content-Length: 3"}, 0},
        {{"Content-Length: \xd9\xa3"}, 0}, // only ASCII digits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.headers.join(" | ").toStdString());
        // The request line in front holds a length of 8 as bait. The row with X-Content-Length
        // expects 0, which shows that the first line is skipped and that names must match in full.
        EXPECT_EQ(contentLength(QStringList{"POST /Content-Length:8 HTTP/1.1"} + row.headers),
                  row.length);
    }
}

TEST(HttpRequestAssemblerTest, FindsHeaderValues)
{
    const QStringList lines = {"GET /Accept-Encoding: x HTTP/1.1", "Host: a:80",
                               "accept-ENCODING :  gzip, br  ", "If-None-Match:",
                               "Accept-Encoding: identity"};
    // The name matches in any case and with a space before the colon, the value is trimmed, and
    // the first matching line wins over the later "identity".
    EXPECT_EQ(headerValue(u"Accept-Encoding", lines), QString("gzip, br"));
    // Only the first colon separates name and value, so the port stays in the value.
    EXPECT_EQ(headerValue(u"host", lines), QString("a:80"));
    // A header with nothing after its colon gives the same answer as one that is absent, so
    // callers cannot tell the two apart.
    EXPECT_EQ(headerValue(u"if-none-match", lines), std::nullopt);
    EXPECT_EQ(headerValue(u"connection", lines), std::nullopt);
}
