// The answer reader alone: what counts as a whole answer, however its bytes are cut.
#include "uploader/HttpAnswerReader.h"

#include <QByteArrayView>
#include <QList>

#include <gtest/gtest.h>

#include <optional>

namespace uploader {
namespace {

using State = HttpAnswerReader::State;

// The whole outcome of one reading. Every field takes part in the comparison, so a row fixes not
// only that an answer fails but also which limit was passed, if any.
struct Read {
    State state = State::reading;
    std::optional<int> status;
    QByteArray body;
    bool tooLarge = false;
    bool headTooLong = false;

    bool operator==(const Read&) const = default;
};

// Feeds the pieces in turn, then the peer's close when asked, as a connection brings them.
Read read(const QList<QByteArrayView>& pieces, qint64 limit, bool closes)
{
    HttpAnswerReader reader(limit);
    // Stops as soon as the reader has decided, so later pieces are not offered. The close below is
    // still passed on, and a failure must survive it.
    for (const QByteArrayView piece : pieces)
        if (reader.take(piece) != State::reading)
            break;
    if (closes)
        reader.closed();
    // Braces evaluate from left to right, so state and status are read before takeBody() changes
    // the reader.
    return {reader.state(), reader.status(), reader.takeBody(), reader.bodyTooLarge(),
            reader.headTooLong()};
}

Read answered(int status, const QByteArray& body)
{
    return {State::complete, status, body, false, false};
}

// A failed answer shows neither status nor body, even when its head was read in full: a 200 cut
// short must not pass for a 200.
Read broken(bool tooLarge = false, bool headTooLong = false)
{
    return {State::failed, std::nullopt, {}, tooLarge, headTooLong};
}

TEST(HttpAnswerReader, ReadsAnAnswerTheSameHoweverItIsCut)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // 500 chunks of one byte, each wrapped in five bytes of framing, put the sizes, line ends and
    // data at many different offsets.
    QByteArray oneByteChunks = chunked;
    for (int i = 0; i < 500; ++i)
        oneByteChunks += "1\r\nx\r\n";
    oneByteChunks += "0\r\n\r\n";
    // A head of exactly the limit, its blank line included, and one of a byte more.
    const auto headOf = [&](qsizetype size) {
        const QByteArray start = ok + "X-Pad: ";
        // The 4 is the blank line's "\r\n\r\n". The start takes 24 bytes, so a size of 100 gives
        // 72 letters of padding.
        return start + QByteArray(size - start.size() - 4, 'p') + "\r\n\r\n";
    };

    struct Row {
        const char* name;
        QByteArray bytes;
        // The most body bytes accepted. 0 means that the body is not wanted: it is read past and
        // dropped, not refused as too large.
        qint64 limit;
        bool closes; // the peer closes after the bytes
        Read expected;
    };
    // The first group of rows completes, the second fails. Bytes after a complete answer are
    // ignored, so "abcdef" with a length of 3 gives "abc". A body known to be too long fails
    // before its data comes: a declared 11, or a chunk size of b, which is 11, against a limit of
    // 10. The 16-digit size is 2^63, one more than a signed 64-bit number holds, so it must not
    // turn negative.
    const Row rows[] = {
        {"length", ok + "Content-Length: 3\r\n\r\nabcdef", 10, false, answered(200, "abc")},
        {"to the close", "HTTP/1.1 404 Not Found\r\n\r\nnone", 10, true, answered(404, "none")},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 10, false, answered(204, "")},
        {"interim first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 10,
         false, answered(201, "ok")},
        {"chunks", chunked + "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", 10, false,
         answered(200, "abcde")},
        {"chunk sizes in capitals with zeros", chunked + "00A\r\n0123456789\r\n0\r\n\r\n", 10,
         false, answered(200, "0123456789")},
        {"one-byte chunks", oneByteChunks, 1000, false, answered(200, QByteArray(500, 'x'))},
        {"not wanted", ok + "Content-Length: 3\r\n\r\nabc", 0, false, answered(200, "")},
        {"head at its limit", headOf(httpHeadLimit), 10, true, answered(200, "")},

        {"length cut short", ok + "Content-Length: 1000\r\n\r\n{\"ok\":1}", 10000, true, broken()},
        {"chunks cut short", chunked + "3\r\nabc\r\n", 10, true, broken()},
        {"chunk size past 64 bits", chunked + "1ffffffffffffffff\r\nab", 10000, false, broken()},
        {"chunk size of 16 digits", chunked + "8000000000000000\r\nab", 10000, false, broken()},
        {"chunk size not hex", chunked + "-1\r\nab", 10000, false, broken()},
        {"chunk line without CR", chunked + "3\nabc\r\n0\r\n\r\n", 10, false, broken()},
        {"chunk data without CRLF", chunked + "3\r\nabcX\r\n0\r\n\r\n", 10, false, broken()},
        {"two lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 10, false,
         broken()},
        {"not HTTP", "hello\r\n\r\n", 10, false, broken()},
        {"declared too long", ok + "Content-Length: 11\r\n\r\n", 10, false, broken(true)},
        {"chunk too long", chunked + "b\r\n", 10, false, broken(true)},
        {"to the close, too long", ok + "\r\n" + QByteArray(11, 'x'), 10, true, broken(true)},
        {"head past its limit", headOf(httpHeadLimit + 1), 10, true, broken(false, true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pieces are views into the row's bytes, which outlive each reader; nothing is copied
        // for a cut.
        const QByteArrayView bytes = row.bytes;
        EXPECT_EQ(read({bytes}, row.limit, row.closes), row.expected);
        QList<QByteArrayView> bytewise;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytewise << bytes.sliced(i, 1);
        EXPECT_EQ(read(bytewise, row.limit, row.closes), row.expected) << "byte by byte";
        // Trying every cut costs the square of the length: the row of one-byte chunks has 3052
        // bytes, so its cuts would feed over nine million. Long rows are read only whole and byte
        // by byte.
        if (bytes.size() > 1000)
            continue;
        // Cuts run from 1 to one before the end, so neither piece is empty. ASSERT stops at the
        // first bad cut, as its neighbours would likely repeat the same failure.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            ASSERT_EQ(read({bytes.first(cut), bytes.sliced(cut)}, row.limit, row.closes),
                      row.expected)
                << "cut at " << cut;
    }
}

} // namespace
} // namespace uploader
