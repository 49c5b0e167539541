#include "GzipCodec.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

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
    if (data.isEmpty())
        return {};
    if (!fitsZlibCount(data.size()))
        throw Error{Failure::compress};

    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error{Failure::compress};

    QByteArray output;
    output.reserve(std::max<qsizetype>(data.size() / 2, chunkSize));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());

    int result = Z_OK;
    while (result == Z_OK) {
        const qsizetype before = output.size();
        output.resize(before + chunkSize);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + before);
        stream.avail_out = uInt(chunkSize);
        result = deflate(&stream, Z_FINISH);
        output.resize(before + chunkSize - stream.avail_out);
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Error{Failure::compress};
    return output;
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
    if (result != Z_STREAM_END)
        throw Error{Failure::decompress};
    return output;
}

} // namespace vantrel::GzipCodec
