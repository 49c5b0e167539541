#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

// Read access to one run of decoded audio frames in any of FFmpeg's sample layouts. Integer
// samples are scaled to -1 ... 1 by their full range, as a float PCM reader does.
struct SampleRun {
    enum class Format { u8, s16, s32, s64, f32, f64 };

    Format format = Format::f32;
    bool planar = false;
    int channels = 1;
    const std::uint8_t* const* data = nullptr; // one plane per channel, or data[0] interleaved
    std::int64_t offset = 0; // frames of data before the run
    std::int64_t frames = 0;

    float sample(int channel, std::int64_t frame) const;
};

// Reduces audio to a waveform envelope while it streams past, one bucket at a time, without
// holding the audio. The envelope has one value per bucket of B frames (B = N / 2000 for a
// window of N >= 2000 frames, else 1; the last bucket may be shorter). A bucket's value is
// 0.3 x its largest magnitude + 0.7 x its RMS, both over at most 96 (up to 191) samples taken
// every S-th frame (S = bucket length / 96, at least 1). Each channel is then divided by its
// largest value, which becomes its peak. Non-finite samples count as 0.
//
// B depends on N, which a decoder knows only at the end for some formats. So the builder is
// given the range the frame count is expected in (an estimate with margin) and measures every
// bucket length of that range at once (a few; each costs some 200 samples per bucket). When the
// count falls outside the range, finish() gives nothing and the caller decodes again, now
// knowing the count. Memory: the values of each candidate and the last bucket's frames.
//
// Not thread-safe; one builder per decode.
class EnvelopeBuilder {
public:
    static constexpr std::int64_t targetValues = 2000;
    static constexpr std::int64_t samplesPerBucket = 96;

    struct Envelope {
        std::vector<float> left;
        std::vector<float> right; // a copy of left for one channel
        float leftPeak = 1;
        float rightPeak = 1;
    };

    static std::int64_t bucketLength(std::int64_t frameCount);

    // channels: 1 or 2 channels measured (a third and later channel are never read).
    // expectedFrames: inclusive range of the final frame count; nothing to only count frames.
    EnvelopeBuilder(int channels, std::optional<std::pair<std::int64_t, std::int64_t>> expectedFrames);

    // The next frames, in order. A run with fewer channels than measured repeats its last one.
    void add(const SampleRun& run);
    std::int64_t frameCount() const { return m_position; }
    // The envelope of every frame added, or nothing when the count left the expected range.
    std::optional<Envelope> finish();

private:
    struct Accumulator {
        double maxAbs = 0;
        double sumSquares = 0;
    };
    struct Candidate {
        std::int64_t bucket = 1;   // B
        std::int64_t stride = 1;   // S of a full bucket
        std::int64_t measures = 1; // samples of a full bucket
        std::int64_t bucketStart = 0;
        std::int64_t next = 0;     // frame of the next sample to measure
        std::int64_t measured = 0;
        Accumulator acc[2];
        std::vector<float> values[2];
    };

    void feed(Candidate& candidate, const SampleRun& run, std::int64_t runStart);
    void measure(Accumulator* acc, const SampleRun& run, std::int64_t frame) const;
    void commit(Candidate& candidate, std::int64_t count);
    void keepTail(const SampleRun& run, std::int64_t runStart);

    const int m_channels;
    std::int64_t m_lowest = 0;
    std::int64_t m_highest = 0;
    std::vector<Candidate> m_candidates;
    std::int64_t m_position = 0;

    // The latest frames from m_tailFrom on, in a ring indexed by frame % capacity: enough to
    // measure the last, shorter bucket once the end is known.
    std::int64_t m_tailFrom = 0;
    std::int64_t m_tailCapacity = 0; // the largest candidate bucket
    std::vector<float> m_tail[2];
};

} // namespace vantrel
