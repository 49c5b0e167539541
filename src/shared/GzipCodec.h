#pragma once

#include <QByteArray>

#include <cstdint>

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

// Inflates the first gzip member of data. Output larger than maxOutputSize, truncated or corrupt
// input, or a non-gzip stream throw Error{Failure::decompress}. Empty input gives empty output.
QByteArray decompress(const QByteArray& data, std::int64_t maxOutputSize);

} // namespace GzipCodec
} // namespace vantrel
