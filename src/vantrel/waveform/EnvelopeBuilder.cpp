/*
 * Turns a stream of sample runs into one envelope per channel. Each add() moves the frame position
 * on, feeds the run to every candidate bucket length and copies the latest frames into a ring.
 * finish() then picks the candidate whose length fits the real count, measures the leftover frames
 * from the ring and normalizes the values. Runs must come in order and without gaps, because a
 * run's place is derived from the frames counted so far. finish() moves the values out, so it
 * belongs at the very end.
 */
#include "EnvelopeBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel {
namespace {

template <typename T>
T readAt(const std::uint8_t* base, std::int64_t index)
{
    // Copied bytewise because base + index need not be aligned for T.
    T value;
    std::memcpy(&value, base + index * std::int64_t(sizeof(T)), sizeof(T));
    return value;
}

std::int64_t strideFor(std::int64_t length)
{
    // 191 frames give stride 1 and 191 samples; 192 give stride 2 and 96 samples.
    return length >= EnvelopeBuilder::samplesPerBucket ? length / EnvelopeBuilder::samplesPerBucket : 1;
}

// Divides the values by their largest and returns it (0 when none is above 0).
float normalize(std::vector<float>& values)
{
    const float largest = values.empty() ? 0.0f : *std::max_element(values.begin(), values.end());
    if (largest <= 0)
        return 0;
    const float scale = 1.0f / largest;
    for (float& v : values)
        v *= scale;
    return largest;
}

} // namespace

float SampleRun::sample(int channel, std::int64_t frame) const
{
    const std::uint8_t* base = planar ? data[channel] : data[0];
    const std::int64_t at = offset + frame;
    // Interleaved stereo with offset 10, frame 5, channel 1: at is 15, so the index is 15 * 2 + 1
    // = 31.
    const std::int64_t index = planar ? at : at * channels + channel;
    switch (format) {
    case Format::u8:
        // Unsigned bytes are silent at 128: 0 becomes -1 and 255 about 0.992.
        return (float(readAt<std::uint8_t>(base, index)) - 128.0f) / 128.0f;
    case Format::s16:
        return float(readAt<std::int16_t>(base, index)) / 32768.0f;
    case Format::s32:
        return float(double(readAt<std::int32_t>(base, index)) / 2147483648.0);
    case Format::s64:
        return float(double(readAt<std::int64_t>(base, index)) / 9223372036854775808.0);
    case Format::f32:
        return readAt<float>(base, index);
    case Format::f64:
        return float(readAt<double>(base, index));
    }
    return 0;
}

std::int64_t EnvelopeBuilder::bucketLength(std::int64_t frameCount)
{
    // Rounding down gives more than 2000 values rather than fewer: 4500 frames make buckets of 2
    // and 2250 values, 3999 frames make buckets of 1 and 3999 values.
    return frameCount >= targetValues ? frameCount / targetValues : 1;
}

EnvelopeBuilder::EnvelopeBuilder(int channels, std::optional<std::pair<std::int64_t, std::int64_t>> expectedFrames)
    : m_channels(std::clamp(channels, 1, 2))
{
    if (!expectedFrames)
        return;
    m_lowest = std::max<std::int64_t>(0, expectedFrames->first);
    m_highest = std::max(m_lowest, expectedFrames->second);
    const std::int64_t first = bucketLength(m_lowest);
    const std::int64_t last = bucketLength(m_highest);
    // A range of 9000 to 11000 frames gives the candidates 4 and 5.
    for (std::int64_t b = first; b <= last; ++b) {
        Candidate candidate;
        candidate.bucket = b;
        candidate.stride = strideFor(b);
        candidate.measures = b / candidate.stride;
        const std::int64_t expectedValues = m_highest / b + 1;
        for (int ch = 0; ch < m_channels; ++ch)
            candidate.values[ch].reserve(size_t(expectedValues));
        m_candidates.push_back(std::move(candidate));
    }
    // The last bucket starts less than one bucket before the end, the end is at least m_lowest and
    // no bucket exceeds `last`, so earlier frames are never needed from the ring.
    m_tailFrom = std::max<std::int64_t>(0, m_lowest - last);
    m_tailCapacity = last;
}

void EnvelopeBuilder::add(const SampleRun& run)
{
    if (run.frames <= 0)
        return;
    const std::int64_t runStart = m_position;
    m_position += run.frames;
    if (m_candidates.empty())
        return;
    if (m_position > m_highest) {
        // More frames than expected: no candidate can be right; only count from here on.
        m_candidates.clear();
        for (auto& tail : m_tail)
            tail = {};
        m_tailCapacity = 0;
        return;
    }
    for (Candidate& candidate : m_candidates)
        feed(candidate, run, runStart);
    keepTail(run, runStart);
}

void EnvelopeBuilder::measure(Accumulator* acc, const SampleRun& run, std::int64_t frame) const
{
    for (int ch = 0; ch < m_channels; ++ch) {
        float x = run.sample(std::min(ch, run.channels - 1), frame);
        // One NaN or infinity would otherwise spoil the sum of its whole bucket, and through
        // normalize() the channel.
        if (!std::isfinite(x))
            x = 0;
        const double magnitude = std::fabs(double(x));
        acc[ch].maxAbs = std::max(acc[ch].maxAbs, magnitude);
        acc[ch].sumSquares += magnitude * magnitude;
    }
}

void EnvelopeBuilder::commit(Candidate& candidate, std::int64_t count)
{
    for (int ch = 0; ch < m_channels; ++ch) {
        Accumulator& acc = candidate.acc[ch];
        // count is at least 1 from both callers, so this never divides by zero.
        const double rms = std::sqrt(acc.sumSquares / double(count));
        // A largest magnitude of 1.0 with an RMS of 0.5 gives 0.3 + 0.35 = 0.65.
        candidate.values[ch].push_back(float(0.3 * acc.maxAbs + 0.7 * rms));
        acc = {};
    }
}

void EnvelopeBuilder::feed(Candidate& c, const SampleRun& run, std::int64_t runStart)
{
    const std::int64_t runEnd = runStart + run.frames;
    for (;;) {
        // A bucket may span several runs, so its progress is kept in the candidate. The limit on
        // measures matters when the stride does not divide the bucket: 193 frames at stride 2 are
        // sampled at 0, 2 ... 190, and the sample at 192 is left out.
        while (c.measured < c.measures && c.next < runEnd) {
            measure(c.acc, run, c.next - runStart);
            c.next += c.stride;
            ++c.measured;
        }
        if (c.bucketStart + c.bucket > runEnd)
            return;
        // The bucket is complete, so it is a full one.
        commit(c, c.measures);
        c.bucketStart += c.bucket;
        c.next = c.bucketStart;
        c.measured = 0;
    }
}

void EnvelopeBuilder::keepTail(const SampleRun& run, std::int64_t runStart)
{
    if (m_position <= m_tailFrom)
        return;
    const std::int64_t capacity = m_tailCapacity;
    // Made only once the frames reach it: a damaged header that promises far more frames than
    // the file holds then costs nothing.
    if (m_tail[0].empty())
        for (int ch = 0; ch < m_channels; ++ch)
            m_tail[ch].assign(size_t(capacity), 0.0f);
    // Of a run longer than the ring only the last `capacity` frames are written; earlier ones
    // would be overwritten anyway.
    const std::int64_t from = std::max(runStart, std::max(m_tailFrom, m_position - capacity));
    for (std::int64_t frame = from; frame < m_position; ++frame)
        for (int ch = 0; ch < m_channels; ++ch)
            m_tail[ch][size_t(frame % capacity)] = run.sample(std::min(ch, run.channels - 1), frame - runStart);
}

std::optional<EnvelopeBuilder::Envelope> EnvelopeBuilder::finish()
{
    Envelope envelope;
    if (m_position == 0)
        return envelope;
    // Below the range the ring may lack the start of the last bucket, even where a candidate of
    // the right length exists.
    if (m_position < m_lowest)
        return std::nullopt;
    const std::int64_t bucket = bucketLength(m_position);
    auto c = std::find_if(m_candidates.begin(), m_candidates.end(),
                          [&](const Candidate& candidate) { return candidate.bucket == bucket; });
    // Also the way out for a builder that only counts and for one that met too many frames:
    // neither has candidates.
    if (c == m_candidates.end())
        return std::nullopt;

    // The last, shorter bucket: measured now that its length is known, from the kept tail.
    const std::int64_t remaining = m_position - c->bucketStart;
    // feed() has committed each full bucket, so fewer frames than one bucket remain and the ring
    // still holds them all.
    if (remaining > 0) {
        const std::int64_t capacity = m_tailCapacity;
        const std::int64_t stride = strideFor(remaining);
        const std::int64_t count = remaining / stride;
        for (Accumulator& acc : c->acc)
            acc = {}; // drop what feed() measured at the full-bucket stride
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t frame = c->bucketStart + i * stride;
            for (int ch = 0; ch < m_channels; ++ch) {
                float x = m_tail[ch][size_t(frame % capacity)];
                if (!std::isfinite(x))
                    x = 0;
                const double magnitude = std::fabs(double(x));
                c->acc[ch].maxAbs = std::max(c->acc[ch].maxAbs, magnitude);
                c->acc[ch].sumSquares += magnitude * magnitude;
            }
        }
        commit(*c, count);
    }

    envelope.left = std::move(c->values[0]);
    const float leftLargest = normalize(envelope.left);
    // Silence has no largest value to divide by; its values stay 0 and the peak falls back to 1.
    envelope.leftPeak = leftLargest > 0 ? leftLargest : 1.0f;
    if (m_channels >= 2) {
        envelope.right = std::move(c->values[1]);
        // A silent second channel takes the first channel's peak.
        const float rightLargest = normalize(envelope.right);
        envelope.rightPeak = rightLargest > 0 ? rightLargest : envelope.leftPeak;
    } else {
        envelope.right = envelope.left;
        envelope.rightPeak = envelope.leftPeak;
    }
    m_candidates.clear();
    return envelope;
}

} // namespace vantrel
