/*
 * Turns an audio file into an EncodedWaveform, going through the cache when the file can be
 * fingerprinted. encodeFile ties the steps together: it takes the fingerprint, tries the cache,
 * decodes on a miss and stores the result. Decoder errors are first translated into
 * WaveformEncodeError, which encodeFile then reduces to a message.
 */
#include "WaveformEncoder.h"

#include "uploader/WaveformEncodeCache.h"

#include "waveform/WaveformDecoder.h"
#include "waveform/WaveformLoadError.h"

#include "shared/KeyNumber.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace uploader {

QString WaveformEncodeError::description() const
{
    switch (kind) {
    case Kind::unreadable:
        return text.isEmpty() ? QStringLiteral("无法读取这个音频文件") : text;
    case Kind::empty:
        return QStringLiteral("文件里没有音频数据");
    }
    return text;
}

namespace {

// The operator's text for why the decoder gave up. The decoder's own texts are English notes
// for a log ("not a regular file"), so every unreadable file reads as the encoder's own text.
WaveformEncodeError encodeError(const vantrel::WaveformLoadError& error)
{
    if (error.kind == vantrel::WaveformLoadError::Kind::implausibleLength)
        return {WaveformEncodeError::Kind::unreadable, QStringLiteral("无法创建音频缓冲区")};
    return {WaveformEncodeError::Kind::unreadable, {}};
}

} // namespace

EncodedWaveform encodeWaveform(const QString& filePath)
{
    vantrel::WaveformDecodeOptions options;
    options.maxClaimedBucket = maxBucketFrames;
    vantrel::WaveformCacheEntry entry;
    try {
        entry = vantrel::decodeAudioWaveform(filePath, options);
    } catch (const vantrel::WaveformLoadError& error) {
        throw encodeError(error);
    }
    // Written as a negation so that a NaN duration, for which every comparison is false, counts as
    // empty too.
    if (entry.left.empty() || !(entry.duration > 0))
        throw WaveformEncodeError{WaveformEncodeError::Kind::empty, {}};

    EncodedWaveform waveform;
    waveform.duration = entry.duration;
    waveform.stereo = entry.isStereo;
    waveform.left = std::move(entry.left);
    waveform.right = std::move(entry.right);
    waveform.leftPeak = entry.leftPeak;
    waveform.rightPeak = entry.rightPeak;
    // The display's decoder lends a silent second channel the first one's peak; an uploaded
    // waveform states 1, as for any silent channel.
    if (waveform.stereo &&
        std::all_of(waveform.right.begin(), waveform.right.end(), [](float v) { return v == 0; }))
        waveform.rightPeak = 1;
    return waveform;
}

std::optional<QString> waveformFingerprint(const QString& filePath)
{
    struct stat info {};
    if (filePath.isEmpty() || ::stat(QFile::encodeName(filePath).constData(), &info) != 0)
        return std::nullopt;
#ifdef __APPLE__
    const timespec& modified = info.st_mtimespec;
#else
    const timespec& modified = info.st_mtim;
#endif
    // Seconds and nanoseconds become one double: 1700000000 s and 500000000 ns give 1700000000.5,
    // which follows the size and "|" in the text.
    const double seconds = double(modified.tv_sec) + double(modified.tv_nsec) / 1e9;
    return QString::number(qint64(info.st_size)) + QLatin1Char('|') + vantrel::keyNumber(seconds);
}

EncodeOutcome encodeFile(const QString& filePath, WaveformEncodeCache& cache)
{
    EncodeOutcome outcome;
    // Taken before the decode. If the file changes while it is being read, the result is stored
    // under the older fingerprint, and the next lookup, made with the new one, misses instead of
    // returning a stale waveform.
    outcome.fingerprint = waveformFingerprint(filePath);
    if (outcome.fingerprint) {
        if (auto cached = cache.lookup(filePath, *outcome.fingerprint)) {
            outcome.waveform = std::move(cached);
            return outcome;
        }
    }
    try {
        outcome.waveform = encodeWaveform(filePath);
    } catch (const WaveformEncodeError& error) {
        // The outcome keeps its fingerprint but has no waveform, and nothing is stored, so the
        // next call tries the file again.
        outcome.message = error.description();
        return outcome;
    }
    if (outcome.fingerprint)
        cache.store(filePath, *outcome.fingerprint, *outcome.waveform);
    return outcome;
}

} // namespace uploader
