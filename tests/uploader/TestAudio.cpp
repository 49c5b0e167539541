/*
 * Builds WAV files in memory for tests and reads how much memory the process occupies. writeWav
 * turns the sampled values into 16-bit PCM first, because the header needs the length of the data,
 * then writes header and data in one go. The put helpers append the little-endian numbers that
 * both parts use.
 */
#include "TestAudio.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace uploader::test {
namespace {

// Fixes the byte order whatever the host uses: 0x1234 becomes 34 12.
void put16(QByteArray& out, std::uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, std::uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put64(QByteArray& out, std::uint64_t v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

} // namespace

bool writeWav(const QString& path, int channels, int rate, std::int64_t frames,
              const std::function<float(std::int64_t, int)>& sample, std::int64_t claimedFrames)
{
    const int blockAlign = channels * 2;
    QByteArray data;
    data.reserve(qsizetype(frames * blockAlign));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Clamping keeps the scaled value within 16 bits: 1.0 gives 32767 and -1.0 gives
            // -32767.
            const float x = std::clamp(sample(f, c), -1.0f, 1.0f);
            put16(data, std::uint16_t(std::int16_t(std::lround(x * 32767))));
        }

    QByteArray format;
    put16(format, 1); // PCM
    put16(format, std::uint16_t(channels));
    put32(format, std::uint32_t(rate));
    put32(format, std::uint32_t(rate * blockAlign));
    put16(format, std::uint16_t(blockAlign));
    put16(format, 16);

    QByteArray file;
    if (claimedFrames > 0) {
        const std::uint64_t claimedBytes = std::uint64_t(claimedFrames) * std::uint64_t(blockAlign);
        file += "RF64";
        // In RF64 this value says that the real size is in the ds64 chunk.
        put32(file, 0xFFFFFFFF);
        file += "WAVE";
        file += "ds64";
        // Three 64-bit sizes and a 32-bit table length: 3 * 8 + 4 = 28.
        put32(file, 28);
        // The 72 extra bytes are WAVE (4), ds64 (8 + 28), fmt (8 + 16) and the data chunk's header
        // (8).
        put64(file, claimedBytes + 36 + 36);
        put64(file, claimedBytes);
        put64(file, std::uint64_t(claimedFrames));
        put32(file, 0);
        file += "fmt ";
        put32(file, std::uint32_t(format.size()));
        file += format;
        file += "data";
        put32(file, 0xFFFFFFFF);
    } else {
        file += "RIFF";
        // The size leaves out the first 8 bytes, so it is 36 plus the data.
        put32(file, std::uint32_t(4 + 8 + format.size() + 8 + data.size()));
        file += "WAVE";
        file += "fmt ";
        put32(file, std::uint32_t(format.size()));
        file += format;
        file += "data";
        put32(file, std::uint32_t(data.size()));
    }
    file += data;

    QFile out(path);
    // A short write counts as failure.
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

std::int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident page count; a missing field gives 0.
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace uploader::test
