#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>

namespace vantrel {

// gzip compression and bounded inflation over zlib. Stateless; thread-safe.
namespace GzipCodec {

enum class Failure { compress, decompress };

// Thrown by compress and decompress; carries which of the two failed.
struct Error {
    Failure failure;
};

// True when data begins with the gzip magic bytes 0x1F 0x8B.
bool isGzip(const QByteArray& data);

// gzip stream of data (level 6, 32 KiB window). Empty input gives empty output.
// Throws Error{Failure::compress}.
QByteArray compress(const QByteArray& data);

// The gzip stream compress gives, of a text written a piece at a time, so that a long text need
// never be held whole. Throws Error{Failure::compress}. One thread at a time.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(QByteArrayView data);
    std::int64_t written() const { return m_written; } // bytes of text so far
    // The stream; the writer takes nothing after it.
    QByteArray finish();

private:
    void deflateInput(QByteArrayView data, int flush);

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_output;
    std::int64_t m_written = 0;
};

// Inflates the first gzip member of data. Output larger than maxOutputSize, truncated or corrupt
// input, or a non-gzip stream throw Error{Failure::decompress}. Empty input gives empty output.
QByteArray decompress(const QByteArray& data, std::int64_t maxOutputSize);

} // namespace GzipCodec
} // namespace vantrel
