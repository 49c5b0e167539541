#include "WaveformDecoder.h"

#include "waveform/EnvelopeBuilder.h"
#include "waveform/WaveformLoadError.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace vantrel {
namespace {

// How far the final frame count may lie from the container's figure and still be decoded in one
// pass: covers encoder delay and padding of MP3 and AAC. Beyond it the file is decoded twice.
constexpr std::int64_t estimateMargin = 8192;
// A frame count beyond any real file (a year at 384 kHz): a damaged header; decode and count.
constexpr std::int64_t believableFrames = std::int64_t(1) << 44;

[[noreturn]] void fail(WaveformLoadError::Kind kind, const QString& message = {})
{
    throw WaveformLoadError{kind, message};
}

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

std::optional<SampleRun::Format> runFormat(int format, bool& planar)
{
    planar = av_sample_fmt_is_planar(AVSampleFormat(format));
    switch (av_get_packed_sample_fmt(AVSampleFormat(format))) {
    case AV_SAMPLE_FMT_U8: return SampleRun::Format::u8;
    case AV_SAMPLE_FMT_S16: return SampleRun::Format::s16;
    case AV_SAMPLE_FMT_S32: return SampleRun::Format::s32;
    case AV_SAMPLE_FMT_S64: return SampleRun::Format::s64;
    case AV_SAMPLE_FMT_FLT: return SampleRun::Format::f32;
    case AV_SAMPLE_FMT_DBL: return SampleRun::Format::f64;
    default: return std::nullopt;
    }
}

// A frame position from seconds, truncated toward zero and kept within 0 ... int64 max.
std::int64_t framePosition(double seconds, int sampleRate)
{
    const double frames = std::trunc(seconds * sampleRate);
    if (!(frames > 0))
        return 0;
    if (frames >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(frames);
}

// One opened audio file: the best audio stream and its decoder.
class AudioFile {
public:
    explicit AudioFile(const QString& path)
    {
        static std::once_flag quiet;
        // Failures are reported as WaveformLoadError; FFmpeg's console messages about damaged
        // files would only be noise.
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            fail(WaveformLoadError::Kind::missingFile);
        if (!info.isFile())
            fail(WaveformLoadError::Kind::unreadable, QStringLiteral("not a regular file"));

        // The "file:" prefix keeps FFmpeg from reading a protocol name out of the path, and the
        // whitelist keeps it, and every demuxer it opens, to local files.
        const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        AVFormatContext* format = nullptr;
        const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(opened));
        m_format.reset(format);

        if (const int found = avformat_find_stream_info(format, nullptr); found < 0)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(found));
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            fail(WaveformLoadError::Kind::unreadable, QStringLiteral("no audio in this file"));

        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(AVERROR(ENOMEM)));
        const AVStream* stream = format->streams[m_stream];
        if (const int copied = avcodec_parameters_to_context(m_codec.get(), stream->codecpar); copied < 0)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(copied));
        // Files are decoded in parallel, one per preload thread; frame threads would cost far
        // more CPU than they save.
        m_codec->thread_count = 1;
        if (const int ready = avcodec_open2(m_codec.get(), codec, nullptr); ready < 0)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(ready));

        m_sampleRate = m_codec->sample_rate;
        m_channels = m_codec->ch_layout.nb_channels;
        if (m_sampleRate <= 0 || m_channels <= 0)
            fail(WaveformLoadError::Kind::unreadable, QStringLiteral("no audio in this file"));

        std::int64_t estimate = 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            estimate = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_sampleRate});
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            estimate = av_rescale(format->duration, m_sampleRate, AV_TIME_BASE);
        if (estimate > 0)
            m_claimedFrames = estimate;
        if (estimate > 0 && estimate < believableFrames)
            m_estimatedFrames = estimate;
        // PCM counted in frames (WAV, AIFF): the stream's length is its data's size, no encoder
        // delay or padding to allow for.
        m_exactEstimate = m_estimatedFrames &&
                          av_get_exact_bits_per_sample(stream->codecpar->codec_id) > 0 &&
                          stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
                          av_cmp_q(stream->time_base, AVRational{1, m_sampleRate}) == 0;
    }

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    std::optional<std::int64_t> estimatedFrames() const { return m_estimatedFrames; }
    // Whether the estimate is the count itself when the file is whole.
    bool exactEstimate() const { return m_exactEstimate; }
    // The container's own frame count, however large.
    std::optional<std::int64_t> claimedFrames() const { return m_claimedFrames; }

    // Hands every decoded frame to take, in order, until the file ends or take returns false.
    // Damaged packets are skipped, as FFmpeg's own tools do; a failing read throws.
    void decode(const std::function<bool(const AVFrame&)>& take)
    {
        std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        if (!packet || !frame)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(AVERROR(ENOMEM)));
        int lastError = 0;
        bool decodedAny = false;

        // Receives what the decoder has ready; false once take wants no more.
        auto drain = [&]() {
            for (;;) {
                const int received = avcodec_receive_frame(m_codec.get(), frame.get());
                if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                    return true;
                if (received < 0) {
                    lastError = received;
                    return true;
                }
                decodedAny = true;
                const bool more = take(*frame);
                av_frame_unref(frame.get());
                if (!more)
                    return false;
            }
        };

        for (;;) {
            const int read = av_read_frame(m_format.get(), packet.get());
            if (read == AVERROR(EAGAIN))
                continue;
            if (read < 0) {
                const AVIOContext* io = m_format->pb;
                if (io && io->error < 0 && io->error != AVERROR_EOF)
                    fail(WaveformLoadError::Kind::readFailed, avErrorText(io->error));
                break; // the end of the file, or of its readable part
            }
            if (packet->stream_index != m_stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(m_codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                lastError = sent;
            if (!drain())
                return;
        }
        avcodec_send_packet(m_codec.get(), nullptr);
        drain();
        if (!decodedAny && lastError < 0)
            fail(WaveformLoadError::Kind::unreadable, avErrorText(lastError));
    }

private:
    struct FormatDeleter {
        void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    };
    struct CodecDeleter {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    };
    struct PacketDeleter {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    struct FrameDeleter {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };

    std::unique_ptr<AVFormatContext, FormatDeleter> m_format;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    int m_stream = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::optional<std::int64_t> m_estimatedFrames;
    std::optional<std::int64_t> m_claimedFrames;
    bool m_exactEstimate = false;
};

// The frames of the file the envelope covers: [first, end), end open when absent.
struct Window {
    std::int64_t first = 0;
    std::optional<std::int64_t> end;
};

struct Pass {
    std::optional<EnvelopeBuilder::Envelope> envelope;
    std::int64_t windowFrames = 0;
    std::int64_t fileFrames = 0; // decoded up to the window's end (all of them without an end)
};

Pass decodePass(AudioFile& file, const Window& window,
                std::optional<std::pair<std::int64_t, std::int64_t>> expectedFrames)
{
    EnvelopeBuilder builder(file.channels(), expectedFrames);
    std::int64_t position = 0;
    file.decode([&](const AVFrame& frame) {
        bool planar = false;
        const std::optional<SampleRun::Format> format = runFormat(frame.format, planar);
        const std::int64_t from = position;
        position += frame.nb_samples;
        if (!format || frame.nb_samples <= 0 || frame.ch_layout.nb_channels <= 0)
            return true;
        const std::int64_t begin = std::max(from, window.first);
        const std::int64_t end = window.end ? std::min(position, *window.end) : position;
        if (begin < end) {
            SampleRun run;
            run.format = *format;
            run.planar = planar;
            run.channels = frame.ch_layout.nb_channels;
            run.data = frame.extended_data;
            run.offset = begin - from;
            run.frames = end - begin;
            builder.add(run);
        }
        return !window.end || position < *window.end;
    });
    Pass pass;
    pass.windowFrames = builder.frameCount();
    pass.fileFrames = position;
    pass.envelope = builder.finish();
    return pass;
}

} // namespace

WaveformCacheEntry decodeAudioWaveform(const QString& path, std::optional<double> start, std::optional<double> end)
{
    WaveformDecodeOptions options;
    options.start = start;
    options.end = end;
    return decodeAudioWaveform(path, options);
}

WaveformCacheEntry decodeAudioWaveform(const QString& path, const WaveformDecodeOptions& options)
{
    // A bound that is absent, not finite or not above zero bounds nothing: 0 stands for it.
    const auto bound = [](const std::optional<double>& seconds) {
        return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0.0;
    };
    const double start = bound(options.start);
    const double end = bound(options.end);

    auto file = std::make_unique<AudioFile>(path);
    const int rate = file->sampleRate();
    if (const auto claimed = file->claimedFrames(); claimed && options.maxClaimedBucket &&
        *claimed / EnvelopeBuilder::targetValues > *options.maxClaimedBucket)
        fail(WaveformLoadError::Kind::implausibleLength);

    Window window;
    std::optional<double> usedEnd; // seconds, when the end bounds the window
    if (start > 0) {
        window.first = framePosition(start, rate);
        if (end > start) {
            window.end = std::max(window.first, framePosition(end, rate));
            usedEnd = end;
        }
    } else if (end > 0) {
        window.end = framePosition(end, rate);
        usedEnd = end;
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> expected;
    if (const auto estimate = file->estimatedFrames()) {
        const std::int64_t fileEnd = window.end ? std::min(*estimate, *window.end) : *estimate;
        const std::int64_t frames = std::max<std::int64_t>(0, fileEnd - window.first);
        // Each frame count of the range costs a measure of every bucket: an exact count
        // takes one.
        const std::int64_t margin = file->exactEstimate() ? 0 : estimateMargin;
        expected = std::pair{std::max<std::int64_t>(0, frames - margin), frames + margin};
    }

    Pass pass = decodePass(*file, window, expected);
    if (!pass.envelope) {
        // The container's frame count was missing or wrong: decode again, now knowing it.
        const std::int64_t frames = pass.windowFrames;
        file = std::make_unique<AudioFile>(path);
        pass = decodePass(*file, window, std::pair{frames, frames});
        if (!pass.envelope)
            fail(WaveformLoadError::Kind::readFailed, QStringLiteral("the file changed while it was read"));
    }

    WaveformCacheEntry entry;
    entry.left = std::move(pass.envelope->left);
    entry.right = std::move(pass.envelope->right);
    entry.leftPeak = pass.envelope->leftPeak;
    entry.rightPeak = pass.envelope->rightPeak;
    entry.isStereo = file->channels() >= 2;
    const double fileDuration = double(pass.fileFrames) / rate;
    if (start > 0)
        entry.duration = std::max(0.0, usedEnd.value_or(fileDuration) - start);
    else
        entry.duration = usedEnd.value_or(fileDuration);
    return entry;
}

} // namespace vantrel
