/*
 * Both directions drive zlib through a growing QByteArray, one 64 KiB chunk of output room at a
 * time. Compression goes through Writer: the constructor opens the deflate stream, write feeds it
 * any number of times, and finish closes it and hands over the bytes, after which write and finish
 * throw. Decompression is one function with a local stream and a cap on its output.
 */
#include "GzipCodec.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vantrel::GzipCodec {
namespace {

constexpr int gzipWindowBits = 31; // 15-bit window plus the gzip wrapper
constexpr qsizetype chunkSize = 65536;

bool fitsZlibCount(qsizetype size)
{
    return quint64(size) <= std::numeric_limits<uInt>::max();
}

} // namespace

bool isGzip(const QByteArray& data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B;
}

QByteArray compress(const QByteArray& data)
{
    // A Writer given no text would still produce a gzip header and trailer, so empty input never
    // reaches one.
    if (data.isEmpty())
        return {};
    Writer writer;
    writer.write(data);
    return writer.finish();
}

struct Writer::Stream {
    z_stream zlib{};
    bool open = false;
};

Writer::Writer()
    : m_stream(std::make_unique<Stream>())
{
    if (deflateInit2(&m_stream->zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error{Failure::compress};
    m_stream->open = true;
}

Writer::~Writer()
{
    // Still open when finish was not called or threw while deflating; after a normal finish the
    // stream has already been ended.
    if (m_stream->open)
        deflateEnd(&m_stream->zlib);
}

void Writer::write(QByteArrayView data)
{
    if (!m_stream->open)
        throw Error{Failure::compress};
    // zlib counts in uInt: a longer text goes in pieces.
    constexpr qsizetype piece = qsizetype(1) << 30;
    // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; empty data makes no call.
    for (qsizetype at = 0; at < data.size(); at += piece)
        deflateInput(data.sliced(at, std::min(piece, data.size() - at)), Z_NO_FLUSH);
    m_written += data.size();
}

QByteArray Writer::finish()
{
    if (!m_stream->open)
        throw Error{Failure::compress};
    deflateInput({}, Z_FINISH);
    deflateEnd(&m_stream->zlib);
    m_stream->open = false;
    m_output.squeeze();
    return std::exchange(m_output, QByteArray());
}

void Writer::deflateInput(QByteArrayView data, int flush)
{
    z_stream& stream = m_stream->zlib;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    for (;;) {
        const qsizetype before = m_output.size();
        m_output.resize(before + chunkSize);
        stream.next_out = reinterpret_cast<Bytef*>(m_output.data() + before);
        stream.avail_out = uInt(chunkSize);
        const int result = deflate(&stream, flush);
        // Cuts the unused room off again: 100000 bytes before and 60000 left of the 65536 gives
        // 105536.
        m_output.resize(before + chunkSize - stream.avail_out);
        if (result == Z_STREAM_END)
            return;
        // Z_BUF_ERROR only says that no progress was possible, as when the last round took all
        // input and exactly filled its room.
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw Error{Failure::compress};
        // Without Z_FINISH, done once zlib took all input and left output room.
        if (flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0)
            return;
    }
}

QByteArray decompress(const QByteArray& data, std::int64_t maxOutputSize)
{
    if (data.isEmpty())
        return {};
    if (maxOutputSize <= 0 || !fitsZlibCount(data.size()))
        throw Error{Failure::decompress};

    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        throw Error{Failure::decompress};

    QByteArray output;
    const std::int64_t wanted = std::max<std::int64_t>(std::int64_t(data.size()) * 2, chunkSize);
    output.reserve(qsizetype(std::min(wanted, maxOutputSize)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());

    int result = Z_OK;
    while (result == Z_OK) {
        if (output.size() >= maxOutputSize) {
            result = Z_BUF_ERROR; // more output than the cap allows
            break;
        }
        // With a cap of 100000 the rounds get at most 65536 and then 34464 bytes, so inflate
        // cannot write past the cap.
        const qsizetype room = qsizetype(std::min<std::int64_t>(chunkSize, maxOutputSize - output.size()));
        const qsizetype before = output.size();
        if (before + room > output.capacity()) // grow geometrically, never past the cap
            output.reserve(qsizetype(std::min<std::int64_t>(
                std::max<std::int64_t>(output.capacity() * 2, before + room), maxOutputSize)));
        output.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + before);
        stream.avail_out = uInt(room);
        result = inflate(&stream, Z_NO_FLUSH);
        output.resize(before + room - stream.avail_out);
    }
    inflateEnd(&stream);
    // Truncated input lands here as well: with nothing left to read, inflate stops making progress
    // and returns Z_BUF_ERROR, which ends the loop.
    if (result != Z_STREAM_END)
        throw Error{Failure::decompress};
    return output;
}

} // namespace vantrel::GzipCodec
