/*
 * Exercises gzip packing and unpacking in memory, in one call or through a Writer fed piece by
 * piece. The tests pack data and unpack it under a cap on the inflated size, then turn to what
 * must be refused: caps too small, other formats and cut streams. One test measures the process's
 * memory to show that a refusal comes early, and the last trades streams with the installed gzip
 * tool.
 */
#include "shared/GzipCodec.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace vantrel;

namespace {

// The fixed seed gives the same bytes on each run. Such data hardly compresses, so it covers
// output about as large as the input.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// Gives nullopt when decompress succeeds, so a stream wrongly accepted fails the caller's
// comparison instead of passing unnoticed.
std::optional<GzipCodec::Failure> decompressFailure(const QByteArray& data, std::int64_t cap)
{
    try {
        GzipCodec::decompress(data, cap);
        return std::nullopt;
    } catch (const GzipCodec::Error& error) {
        return error.failure;
    }
}

// This is the peak of the whole process so far, in kilobytes on Linux. It never falls, so a
// difference of two readings shows only growth beyond the earlier peak.
long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(GzipCodec, RecognisesTheMagicBytes)
{
    const struct {
        QByteArray data;
        bool gzip;
    } rows[] = {
        {QByteArray(), false},
        {QByteArray("\x1f"), false},
        {QByteArray("\x1f\x8c"), false},
        {QByteArray("\x1f\x8b"), true},
        {QByteArray("\x1f\x8bxyz"), true},
        {QByteArray("\x78\x9c"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data.toHex().toStdString());
        EXPECT_EQ(GzipCodec::isGzip(row.data), row.gzip);
    }
}

TEST(GzipCodec, RoundTripsAndWritesGzipHeader)
{
    const QByteArray inputs[] = {QByteArray("a"), QByteArray(100000, 'x'), randomBytes(300000, 7)};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        const QByteArray packed = GzipCodec::compress(input);
        // The third byte, 8, is gzip's number for the deflate method.
        EXPECT_TRUE(packed.startsWith(QByteArray("\x1f\x8b\x08")));
        EXPECT_EQ(GzipCodec::decompress(packed, input.size()), input); // cap exactly its size
    }
}

TEST(GzipCodec, AWriterFedInPiecesGivesTheWholeTextsStream)
{
    const QByteArray text = QByteArray(200000, 'x') + randomBytes(300000, 11);
    for (const qsizetype piece : {qsizetype(1), qsizetype(4096), qsizetype(65537), text.size()}) {
        SCOPED_TRACE(piece);
        GzipCodec::Writer writer;
        // Single bytes are slow: a short stretch of them, then larger pieces.
        const qsizetype first = piece == 1 ? 5000 : text.size();
        // The last piece is cut to what remains: with 65537 and 500000 bytes, seven full pieces
        // are followed by one of 41241.
        for (qsizetype at = 0; at < first; at += piece)
            writer.write(QByteArrayView(text).sliced(at, std::min(piece, first - at)));
        if (first < text.size())
            writer.write(QByteArrayView(text).sliced(first));
        // Counts the bytes fed in, not the compressed ones.
        EXPECT_EQ(writer.written(), text.size());
        const QByteArray packed = writer.finish();
        EXPECT_EQ(GzipCodec::decompress(packed, text.size()), text);
        EXPECT_THROW(writer.write("more"), GzipCodec::Error);
    }
    GzipCodec::Writer empty;
    EXPECT_EQ(GzipCodec::decompress(empty.finish(), 1), QByteArray());
}

TEST(GzipCodec, EmptyInputStaysEmptyWhateverTheCap)
{
    EXPECT_TRUE(GzipCodec::compress({}).isEmpty());
    // Empty input is answered before the cap matters: even -5 raises no error, though a negative
    // cap refuses a real stream.
    for (std::int64_t cap : {-5LL, 0LL, 1LL, 1000000LL})
        EXPECT_TRUE(GzipCodec::decompress({}, cap).isEmpty());
}

TEST(GzipCodec, RefusesWhatItCannotInflateWithinItsCap)
{
    const QByteArray content(70000, 'q');
    const QByteArray packed = GzipCodec::compress(content);
    QByteArray zlibWrapped = QByteArray::fromHex("789c4b4c04000195c0c1"); // zlib stream of "aa"

    // A cap one byte too small (69999 for 70000) is already a refusal. Cutting the last 4 bytes or
    // 1 byte hits only gzip's 8-byte trailer of checksum and length: the content could still be
    // inflated in full, yet the stream must be refused as incomplete.
    const struct {
        const char* name;
        QByteArray data;
        std::int64_t cap;
    } rows[] = {
        {"cap below the inflated size", packed, content.size() - 1},
        {"cap of zero", packed, 0},
        {"negative cap", packed, -1},
        {"zlib-wrapped stream", zlibWrapped, 1000},
        {"not compressed at all", QByteArray("hello world"), 1000},
        {"cut after the header", packed.left(10), 1000000},
        {"cut before the trailer", packed.left(packed.size() - 4), 1000000},
        {"cut by one byte", packed.left(packed.size() - 1), 1000000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decompressFailure(row.data, row.cap), GzipCodec::Failure::decompress);
    }
}

TEST(GzipCodec, ReadsOnlyTheFirstMember)
{
    // Neither the second member nor the junk after it is an error; both are ignored.
    const QByteArray both = GzipCodec::compress("first") + GzipCodec::compress("second") + "junk";
    EXPECT_EQ(GzipCodec::decompress(both, 1000), QByteArray("first"));
}

TEST(GzipCodec, BombStopsAtTheCapWithoutGrowingMemory)
{
    const QByteArray zeros(10 * 1000 * 1000, '\0');
    const QByteArray bomb = GzipCodec::compress(zeros);
    ASSERT_LT(bomb.size(), 20000);

    // Read after the zeros and the bomb are built, so that their memory is already in the
    // baseline.
    const long before = maxResidentKilobytes();
    EXPECT_EQ(decompressFailure(bomb, 2000000), GzipCodec::Failure::decompress);
    // The refusal costs about the cap (its growing buffers, kept a while by the address
    // sanitizer), never the 10 MB the stream would inflate to.
    EXPECT_LT(maxResidentKilobytes() - before, 6000);
}

TEST(GzipCodec, InteroperatesWithTheGzipTool)
{
    const QString gzip = QStandardPaths::findExecutable("gzip");
    if (gzip.isEmpty())
        GTEST_SKIP() << "gzip is not installed";
    const QByteArray text = randomBytes(5000, 3).toHex();

    QProcess unpack;
    unpack.start(gzip, {"-dc"});
    unpack.write(GzipCodec::compress(text));
    // gzip reads its input to the end; with the channel left open it would keep waiting and the
    // test would time out.
    unpack.closeWriteChannel();
    ASSERT_TRUE(unpack.waitForFinished(10000));
    EXPECT_EQ(unpack.exitCode(), 0);
    EXPECT_EQ(unpack.readAllStandardOutput(), text);

    QProcess pack;
    pack.start(gzip, {"-c", "-9"});
    pack.write(text);
    pack.closeWriteChannel();
    ASSERT_TRUE(pack.waitForFinished(10000));
    EXPECT_EQ(GzipCodec::decompress(pack.readAllStandardOutput(), text.size()), text);
}
