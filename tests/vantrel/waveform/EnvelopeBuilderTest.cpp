/*
 * Checks the envelope computed from audio that arrives in pieces. An EnvelopeBuilder gets a
 * channel count and, optionally, the range in which the total frame count is expected; add takes
 * SampleRuns in order, and finish returns the envelope or nothing. The main test compares the
 * result with referenceEnvelope over the whole buffer, so neither run length nor estimate may
 * alter it. Other tests fix the edge cases of counting, striding, peaks and bad samples, and the
 * last two read single samples through SampleRun.
 */
#include "support/AudioFiles.h"

#include "waveform/EnvelopeBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace vantrel;
using vantrel::test::referenceEnvelope;
using vantrel::test::valuesNear;

namespace {

// Deterministic stereo test audio: a decaying tone on the left, noise on the right.
std::vector<float> makeAudio(std::int64_t frames, int channels)
{
    // Seeded by length, so a failing row gets the same noise on each run.
    std::mt19937 random{unsigned(frames)};
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        // The decay is scaled to the length, so the tone falls to about 1/e of its start by the
        // end of short and long audio alike. Buckets thus differ along the file, and one that is
        // misplaced shows up.
        samples[size_t(i * channels)] = float(std::sin(double(i) * 0.05) * std::exp(-double(i) / double(frames + 1)));
        if (channels > 1)
            samples[size_t(i * channels + 1)] = noise(random);
    }
    return samples;
}

// Feeds interleaved float audio in runs of chunk frames.
void feed(EnvelopeBuilder& builder, const std::vector<float>& samples, int channels, std::int64_t chunk)
{
    const auto frames = std::int64_t(samples.size()) / channels;
    const auto* base = reinterpret_cast<const std::uint8_t*>(samples.data());
    // Interleaved audio has a single plane. Its pointer stays at the start of the buffer for each
    // run, and the offset does the moving.
    const std::uint8_t* planes[] = {base};
    for (std::int64_t first = 0; first < frames; first += chunk) {
        SampleRun run;
        run.format = SampleRun::Format::f32;
        run.channels = channels;
        run.data = planes;
        // Counted in frames, not in samples: with two channels, offset 1 skips two floats.
        run.offset = first;
        // The last run takes what is left: 95 frames in runs of 7 make 13 full runs and one of 4.
        run.frames = std::min(chunk, frames - first);
        builder.add(run);
    }
}

} // namespace

TEST(EnvelopeBuilder, MatchesTheWholeBufferRuleWhateverTheRunsAndTheEstimate)
{
    struct Row {
        std::int64_t frames;
        std::int64_t chunk;
        std::int64_t estimateError; // the expected range is centred this far off the true count
    };
    // Many lengths lie at or next to multiples of 2000, the bucket count expected of the
    // 400,000-frame audio further down, where an off-by-one at a bucket edge would show. Runs
    // range from a single frame to more than the whole audio.
    const Row rows[] = {
        {1, 1, 0},         {95, 7, 0},          {96, 1024, 0},       {191, 13, 0},
        {1999, 1024, 0},   {2000, 1, 0},        {3999, 4096, 0},     {4000, 333, 0},
        {4001, 1024, -5000}, {5999, 1152, 6000}, {200'007, 1024, 3000}, {200'007, 4096, -8000},
        {2'880'000, 1152, 2112},
    };
    for (const Row& row : rows) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << row.frames << " frames in runs of " << row.chunk << ", "
                                              << channels << " channel(s), estimate off by " << row.estimateError);
            const std::vector<float> audio = makeAudio(row.frames, channels);
            const std::int64_t centre = row.frames + row.estimateError;
            // Each estimate error is smaller than 8192, so the true count stays inside the range.
            // For 200,007 frames with an error of -8000 the centre is 192,007 and the range
            // 183,815 to 200,199. Short audio gives a negative lower end, which must be accepted.
            EnvelopeBuilder builder(channels, std::pair{centre - 8192, centre + 8192});
            feed(builder, audio, channels, row.chunk);
            const auto envelope = builder.finish();
            ASSERT_TRUE(envelope);
            const WaveformCacheEntry expected = referenceEnvelope(audio, channels, 48000);
            EXPECT_TRUE(valuesNear(envelope->left, expected.left, 1e-6f));
            EXPECT_TRUE(valuesNear(envelope->right, expected.right, 1e-6f));
            EXPECT_FLOAT_EQ(envelope->leftPeak, expected.leftPeak);
            EXPECT_FLOAT_EQ(envelope->rightPeak, expected.rightPeak);
        }
    }
}

TEST(EnvelopeBuilder, GivesNothingWhenTheCountLeavesTheExpectedRange)
{
    struct Row {
        const char* name;
        std::optional<std::pair<std::int64_t, std::int64_t>> expected;
        bool envelope;
    };
    const std::int64_t frames = 50'000;
    // Without a range the builder only counts. Both ends of a range belong to it, so 50,000 to
    // 50,000 accepts exactly 50,000 frames.
    const Row rows[] = {
        {"only counting", std::nullopt, false},
        {"fewer frames than expected", std::pair<std::int64_t, std::int64_t>{60'000, 70'000}, false},
        {"more frames than expected", std::pair<std::int64_t, std::int64_t>{30'000, 40'000}, false},
        {"the exact count", std::pair{frames, frames}, true},
        // A damaged header's count: nothing is set aside for frames that never come.
        {"a trillion frames promised", std::pair<std::int64_t, std::int64_t>{1'000'000'000'000, 1'000'000'016'384}, false},
    };
    const std::vector<float> audio = makeAudio(frames, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnvelopeBuilder builder(2, row.expected);
        feed(builder, audio, 2, 1024);
        // The count stays exact with no range and after the range is exceeded, so the true length
        // is known even where finish gives nothing.
        EXPECT_EQ(builder.frameCount(), frames);
        EXPECT_EQ(builder.finish().has_value(), row.envelope);
    }
}

TEST(EnvelopeBuilder, NoFramesGiveAnEmptyEnvelopeWithPeaksOfOne)
{
    // Zero frames lie outside 1000 to 9000, yet finish still returns an envelope: empty audio is
    // an exception to the range rule.
    EnvelopeBuilder builder(2, std::pair<std::int64_t, std::int64_t>{1000, 9000});
    const auto envelope = builder.finish();
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope->left.empty());
    EXPECT_TRUE(envelope->right.empty());
    EXPECT_EQ(envelope->leftPeak, 1.0f);
    EXPECT_EQ(envelope->rightPeak, 1.0f);
}

TEST(EnvelopeBuilder, MeasuresEverySecondFrameOfA200FrameBucket)
{
    // 2000 buckets of 200 frames: the stride is 2, so the loud odd frames are never measured.
    const std::int64_t frames = 400'000;
    std::vector<float> audio(static_cast<size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        audio[size_t(i)] = i % 2 ? 1.0f : 0.5f;
    // A bucket of 200 frames starts on an even frame, so steps of 2 from there meet only the 0.5
    // samples.
    EnvelopeBuilder builder(1, std::pair{frames, frames});
    feed(builder, audio, 1, 4096);
    const auto envelope = builder.finish();
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->left.size(), 2000u);
    // The peak too comes from measured frames alone; one loud odd frame would raise it to 1.
    // Values are divided by the peak, so each bucket holds 0.5 / 0.5 = 1.
    EXPECT_FLOAT_EQ(envelope->leftPeak, 0.5f);
    for (float v : envelope->left)
        ASSERT_FLOAT_EQ(v, 1.0f);
}

TEST(EnvelopeBuilder, NonFiniteSamplesCountAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Five frames give five buckets, one sample each. With the peak at 0.5, the values are 0.5 /
    // 0.5 = 1 and 0.25 / 0.5 = 0.5, and the rest are 0. An infinity let through would become the
    // peak and flatten the finite samples to 0.
    const std::vector<float> audio = {0.5f, nan, -inf, 0.25f, inf};
    EnvelopeBuilder builder(1, std::pair<std::int64_t, std::int64_t>{5, 5});
    feed(builder, audio, 1, 2);
    const auto envelope = builder.finish();
    ASSERT_TRUE(envelope);
    EXPECT_FLOAT_EQ(envelope->leftPeak, 0.5f);
    EXPECT_TRUE(valuesNear(envelope->left, {1.0f, 0.0f, 0.0f, 0.5f, 0.0f}, 1e-6f));
}

TEST(EnvelopeBuilder, ASilentSecondChannelTakesTheFirstChannelsPeak)
{
    std::vector<float> audio(2 * 3000, 0.0f);
    for (size_t i = 0; i < 3000; ++i)
        audio[2 * i] = 0.4f;
    EnvelopeBuilder builder(2, std::pair<std::int64_t, std::int64_t>{3000, 3000});
    feed(builder, audio, 2, 512);
    const auto envelope = builder.finish();
    ASSERT_TRUE(envelope);
    EXPECT_FLOAT_EQ(envelope->leftPeak, 0.4f);
    EXPECT_FLOAT_EQ(envelope->rightPeak, 0.4f);
    // Only the peak is borrowed from the first channel; the silent channel's own values stay at 0.
    EXPECT_TRUE(std::all_of(envelope->right.begin(), envelope->right.end(), [](float v) { return v == 0; }));
}

TEST(SampleRun, ScalesEverySampleLayoutToPlusMinusOne)
{
    // Unsigned bytes are centred on 128: (0 - 128) / 128 = -1 and (255 - 128) / 128 = 127/128, so
    // +1 is never reached. Signed types divide by the size of their minimum, as in 16384 / 32768 =
    // 0.5, and floating point passes unchanged.
    const std::uint8_t u8[] = {0, 128, 255};
    const std::int16_t s16[] = {-32768, 0, 16384};
    const std::int32_t s32[] = {std::numeric_limits<std::int32_t>::min(), 0, 1 << 30};
    const std::int64_t s64[] = {std::numeric_limits<std::int64_t>::min(), 0, std::int64_t(1) << 62};
    const float f32[] = {-1.0f, 0.0f, 0.5f};
    const double f64[] = {-1.0, 0.0, 0.5};
    struct Row {
        SampleRun::Format format;
        const void* data;
        float third;
    };
    const Row rows[] = {
        {SampleRun::Format::u8, u8, 127.0f / 128.0f}, {SampleRun::Format::s16, s16, 0.5f},
        {SampleRun::Format::s32, s32, 0.5f},          {SampleRun::Format::s64, s64, 0.5f},
        {SampleRun::Format::f32, f32, 0.5f},          {SampleRun::Format::f64, f64, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.format));
        const std::uint8_t* planes[] = {static_cast<const std::uint8_t*>(row.data)};
        SampleRun run{row.format, false, 1, planes, 0, 3};
        EXPECT_FLOAT_EQ(run.sample(0, 0), -1.0f);
        EXPECT_FLOAT_EQ(run.sample(0, 1), 0.0f);
        EXPECT_FLOAT_EQ(run.sample(0, 2), row.third);
    }
}

TEST(SampleRun, ReadsPlanarAndInterleavedChannelsFromTheOffset)
{
    const float interleaved[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const std::uint8_t* one[] = {reinterpret_cast<const std::uint8_t*>(interleaved)};
    // The flag after the format tells whether channels lie in separate planes; the last two
    // numbers are offset and frame count. Packed samples sit at (offset + frame) * channels +
    // channel: sample(0, 0) reads index 2, which is 0.3, and sample(1, 1) reads index 5, which is
    // 0.6.
    const SampleRun packed{SampleRun::Format::f32, false, 2, one, 1, 2};
    EXPECT_FLOAT_EQ(packed.sample(0, 0), 0.3f);
    EXPECT_FLOAT_EQ(packed.sample(1, 1), 0.6f);

    const float left[] = {0.1f, 0.2f, 0.3f};
    const float right[] = {0.4f, 0.5f, 0.6f};
    const std::uint8_t* planes[] = {reinterpret_cast<const std::uint8_t*>(left),
                                    reinterpret_cast<const std::uint8_t*>(right)};
    const SampleRun planar{SampleRun::Format::f32, true, 2, planes, 1, 2};
    // In planar audio the channel picks the plane and the index is offset + frame, so this reads
    // left[2] and the next line right[1].
    EXPECT_FLOAT_EQ(planar.sample(0, 1), 0.3f);
    EXPECT_FLOAT_EQ(planar.sample(1, 0), 0.5f);
}
