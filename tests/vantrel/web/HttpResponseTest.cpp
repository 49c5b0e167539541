/*
 * Checks responses as raw bytes, without a socket: a test builds an HttpResponse, encodes it and
 * compares the result with literal HTTP text. Where the body may be compressed, the encoded bytes
 * first go through a small parser that splits head from body, so that lengths and encodings can be
 * checked against what would really be sent. A generated, highly repetitive JSON body supplies the
 * cases in which gzip pays off. The last test checks entity tags directly, without a response. The
 * tests share no state and can run in any order.
 */
#include "web/HttpResponse.h"

#include "shared/GzipCodec.h"

#include <QList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct Parsed {
    QList<QByteArray> headLines;
    QByteArray body;
};

// The input must contain the blank line that ends a head: without it, end is -1 and first(end) is
// out of range. The body starts 4 bytes after end, past the two CRLFs, and is kept as sent,
// possibly gzip.
Parsed parse(const QByteArray& wire)
{
    const qsizetype end = wire.indexOf("\r\n\r\n");
    Parsed parsed{{}, wire.mid(end + 4)};
    // Splitting at LF leaves a CR on the lines, which trimmed() removes, so tests can look up a
    // header by its bare text.
    for (const QByteArray& line : wire.first(end).split('\n'))
        parsed.headLines.append(line.trimmed());
    return parsed;
}

// Fifty equal 29-byte entries make 1,466 bytes with the brackets, repetitive enough for gzip to
// win clearly. The closing empty object follows the last comma, which keeps the JSON valid.
QByteArray compressible()
{
    QByteArray body = "{\"playing\":[";
    for (int i = 0; i < 50; ++i)
        body += "{\"name\":\"Cue\",\"mark\":\"play\"},";
    body += "{}]}";
    return body;
}

} // namespace

TEST(HttpResponseTest, WritesTheHeadInItsFixedOrder)
{
    const QByteArray body = compressible();
    const HttpResponse response{200, "application/json; charset=utf-8", body, "\"0123456789abcdef\"",
                                true};
    const QByteArray wire = response.encode();
    const Parsed parsed = parse(wire);
    const QByteArray gzip = parsed.body;
    // Comparing the whole head catches a moved, missing or additional header. Content-Length is
    // taken from the compressed body because its size depends on the compressor.
    EXPECT_EQ(wire.first(wire.indexOf("\r\n\r\n") + 4),
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: application/json; charset=utf-8\r\n"
              "Content-Length: " + QByteArray::number(gzip.size()) + "\r\n"
              "Connection: close\r\n"
              "Cache-Control: no-store\r\n"
              "X-Frame-Options: DENY\r\n"
              "Content-Security-Policy: frame-ancestors 'none'\r\n"
              "Content-Encoding: gzip\r\n"
              "ETag: \"0123456789abcdef\"\r\n"
              "\r\n");
    EXPECT_LT(gzip.size(), body.size());
    EXPECT_EQ(GzipCodec::decompress(gzip, 1 << 20), body);
}

TEST(HttpResponseTest, CompressesOnlyA200BodyWhoseGzipIsShorter)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        bool gzipAllowed;
        bool compressed;
    };
    // The refused rows each break one condition. The 11-byte body cannot gain: a gzip header and
    // trailer alone take 18 bytes.
    const Row rows[] = {
        {"compressible and allowed", 200, compressible(), true, true},
        {"not allowed", 200, compressible(), false, false},
        {"short body: gzip is longer", 200, "{\"ok\":true}", true, false},
        {"empty body", 200, "", true, false},
        {"not a 200", 400, compressible(), true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed parsed =
            parse(HttpResponse{row.status, "text/plain", row.body, std::nullopt, row.gzipAllowed}
                      .encode());
        EXPECT_EQ(parsed.headLines.contains("Content-Encoding: gzip"), row.compressed);
        EXPECT_EQ(parsed.body == row.body, !row.compressed);
        // The length must describe the bytes sent, so it is measured on the encoded body, not on
        // the row's.
        EXPECT_TRUE(parsed.headLines.contains(
            "Content-Length: " + QByteArray::number(parsed.body.size())));
    }
}

TEST(HttpResponseTest, NamesEveryStatusAndForbidsFramingInEveryAnswer)
{
    const std::pair<int, const char*> rows[] = {{200, "HTTP/1.1 200 OK"},
                                                {204, "HTTP/1.1 204 No Content"},
                                                {304, "HTTP/1.1 304 Not Modified"},
                                                {400, "HTTP/1.1 400 Bad Request"},
                                                {403, "HTTP/1.1 403 Forbidden"},
                                                {404, "HTTP/1.1 404 Not Found"},
                                                {421, "HTTP/1.1 421 Misdirected Request"},
                                                {503, "HTTP/1.1 503 Service Unavailable"},
                                                {500, "HTTP/1.1 500 Not Found"}};
    for (const auto& [status, line] : rows) {
        SCOPED_TRACE(line);
        const QByteArray wire = HttpResponse(status, "text/plain", "x", std::nullopt, true).encode();
        // The CRLF added to the expected text makes the reason phrase match to its end, not just
        // as a prefix.
        EXPECT_TRUE(wire.startsWith(QByteArray(line) + "\r\n"));
        EXPECT_TRUE(wire.contains("\r\nX-Frame-Options: DENY\r\n"));
        EXPECT_TRUE(wire.contains("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"));
    }
    EXPECT_EQ(HttpResponse::badRequest().encode(),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
              "Connection: close\r\nCache-Control: no-store\r\nX-Frame-Options: DENY\r\n"
              "Content-Security-Policy: frame-ancestors 'none'\r\n\r\nBad Request");
}

TEST(HttpResponseTest, CountsTheBodyInBytes)
{
    // Each of the two characters takes 3 bytes in UTF-8, so with the quotes the body is 2 * 3 + 2
    // = 8 bytes, though only 4 characters.
    const QByteArray body = QString::fromUtf8("\"连接\"").toUtf8();
    EXPECT_TRUE(HttpResponse(200, "application/json; charset=utf-8", body).encode().contains(
        "\r\nContent-Length: 8\r\n"));
}

TEST(HttpResponseTest, TagsEqualBodiesAlike)
{
    EXPECT_EQ(entityTag(""), "\"e3b0c44298fc1c14\""); // SHA-256 of nothing
    // The right side is joined at run time, so the tag has to follow from the content and not from
    // where it is stored.
    EXPECT_EQ(entityTag("{\"a\":1}"), entityTag(QByteArray("{\"a\":") + "1}"));
    EXPECT_NE(entityTag("{\"a\":1}"), entityTag("{\"a\":2}"));
    // 16 hex digits and the two quotes that belong to the tag.
    EXPECT_EQ(entityTag("x").size(), 18);
}
