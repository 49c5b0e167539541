// The level meter's maths: play-position estimate, ballistics and the levels of an envelope.
#include "cueviews/MeterLevels.h"
#include "cueviews/MeterNeedle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// A base well after the clock's epoch, so that at(-5) is still a positive time.
const Clock::TimePoint t0 = Clock::TimePoint{} + 1000s;

// The cast drops fractions of a clock tick. Equal arguments give equal time points, which the
// exact comparison of anchoredAt needs.
Clock::TimePoint at(double seconds)
{
    return t0 + std::chrono::duration_cast<Clock::TimePoint::duration>(
                    std::chrono::duration<double>(seconds));
}

MeterLevelSet flat(double db, bool stereo = false)
{
    return {db, db, db, db, stereo};
}

// A file of `duration` seconds whose left envelope rises evenly from 0 to 1.
WaveformCacheEntry ramp(double duration = 10, int n = 101)
{
    // With the defaults, 101 values make 100 steps over 10 s, one every 0.1 s, so the value at t
    // seconds is t / 10.
    WaveformCacheEntry entry;
    for (int i = 0; i < n; ++i)
        entry.left.push_back(float(i) / float(n - 1));
    entry.right = entry.left;
    entry.duration = duration;
    return entry;
}

} // namespace

TEST(MeterNeedleTest, SmallReportErrorsMoveTheAnchorAQuarterOfTheWay)
{
    MeterNeedle needle;
    needle.reanchor(true, at(0), 10.00);
    EXPECT_DOUBLE_EQ(needle.anchoredElapsed, 10.00); // never anchored: taken as reported
    needle.reanchor(true, at(0.1), 10.05);           // predicted 10.10, error -0.05
    // A quarter of the error is applied to the prediction: 10.10 - 0.05 / 4 = 10.0875, now
    // anchored at 0.1 s. The estimate at 0.3 s adds the 0.2 s since then.
    EXPECT_NEAR(needle.anchoredElapsed, 10.0875, 1e-9);
    EXPECT_NEAR(needle.estimatedElapsed(true, at(0.3), 0), 10.2875, 1e-9);
    EXPECT_DOUBLE_EQ(needle.estimatedElapsed(false, at(0.3), 4.5), 4.5); // paused: the report
}

TEST(MeterNeedleTest, AJumpOrAPauseReanchorsExactlyAtTheReport)
{
    MeterNeedle needle;
    needle.reanchor(true, at(0), 10);
    needle.reanchor(true, at(0.1), 12.1); // 2 s off the prediction: a seek
    EXPECT_DOUBLE_EQ(needle.anchoredElapsed, 12.1);
    // The prediction is 12.20, so this error is as small as the one smoothed in the test above.
    // Because playback has stopped, the report is taken whole instead of giving 12.1875.
    needle.reanchor(false, at(0.2), 12.15);
    EXPECT_DOUBLE_EQ(needle.anchoredElapsed, 12.15);
    EXPECT_EQ(needle.anchoredAt, at(0.2));

    MeterNeedle fresh;
    EXPECT_DOUBLE_EQ(fresh.estimatedElapsed(true, at(5), 3), 3); // never anchored
}

TEST(MeterNeedleTest, BallisticsRiseAtOnceAndFallWithTheirTimeConstants)
{
    MeterNeedle needle;
    needle.applyBallistics(flat(-10), at(0));
    EXPECT_DOUBLE_EQ(needle.leftRMS, -10); // instant attack
    EXPECT_DOUBLE_EQ(needle.rightPeak, -10);
    needle.applyBallistics(flat(-40), at(1.0 / 30));
    // The fall is exponential: -40 + 30 × exp(-(1/30) / 0.01) = -38.93. The peaks fall more
    // slowly, and -24.60 corresponds to a time constant of 0.05 s.
    EXPECT_NEAR(needle.leftRMS, -38.93, 0.005);
    EXPECT_NEAR(needle.rightRMS, -38.93, 0.005);
    EXPECT_NEAR(needle.leftPeak, -24.60, 0.005);
    EXPECT_NEAR(needle.rightPeak, -24.60, 0.005);

    needle.applyBallistics(std::nullopt, at(100)); // none: everything falls towards -60
    // The long gap counts as a step of 0.05 s, which is five RMS time constants. That takes -38.93
    // to about -59.86, close to the floor but not on it.
    EXPECT_LT(needle.leftRMS, -59);
}

TEST(MeterNeedleTest, TheStepIsASixtiethFirstAndAtMostAFifthOfATenthAfterAPause)
{
    // The needle is taken by value, so each call steps a copy and `paused` keeps its last step at
    // at(0) for all three checks.
    const auto rmsAfterOneStep = [](MeterNeedle needle, Clock::TimePoint now) {
        needle.applyBallistics(flat(-40), now);
        return needle.leftRMS;
    };
    // The expected RMS after falling from -10 towards -40 for dt seconds, with the time constant
    // of 0.01 s.
    const auto fallen = [](double dt) { return -10 - 30 * (1 - std::exp(-dt / 0.01)); };

    MeterNeedle first; // never stepped: 1/60 s
    // Setting the levels directly records no step time, so the next ballistics call still counts
    // as the first.
    first.setLevels(flat(-10));
    EXPECT_NEAR(rmsAfterOneStep(first, at(50)), fallen(1.0 / 60), 1e-9);

    MeterNeedle paused;
    paused.applyBallistics(flat(-10), at(0));
    // A gap of 60 s is cut to 0.05 s, so a long pause does not drop the needle all the way in one
    // frame.
    EXPECT_NEAR(rmsAfterOneStep(paused, at(60)), fallen(0.05), 1e-9);
    EXPECT_NEAR(rmsAfterOneStep(paused, at(0)), fallen(1.0 / 240), 1e-9);  // no time: 1/240 s
    EXPECT_NEAR(rmsAfterOneStep(paused, at(-5)), fallen(1.0 / 240), 1e-9); // clock went back
}

TEST(MeterLevelsTest, InterpolationAndWindows)
{
    const std::vector<float> values{0, 1, 0.5f};
    // Positions are in index units, not seconds: 1.5 lies midway between the values 1 and 0.5 and
    // gives 0.75. An empty envelope reads as 0.
    EXPECT_FLOAT_EQ(interpolatedValue({}, 3), 0);
    EXPECT_FLOAT_EQ(interpolatedValue({0.4f}, 7), 0.4f);
    EXPECT_FLOAT_EQ(interpolatedValue(values, 0.5), 0.5f);
    EXPECT_FLOAT_EQ(interpolatedValue(values, 1.5), 0.75f);
    EXPECT_FLOAT_EQ(interpolatedValue(values, -3), 0);   // held to the first value
    EXPECT_FLOAT_EQ(interpolatedValue(values, 9), 0.5f); // and the last
    EXPECT_FLOAT_EQ(interpolatedValue(values, NAN), 0);

    EXPECT_FLOAT_EQ(windowPeak({}, 0.5, 10, 0.012), 0);
    EXPECT_FLOAT_EQ(windowRMS({}, 0.5, 10, 0.05), 0);
    // A spike inside the window counts for the peak; the RMS of a flat envelope is its value.
    std::vector<float> spike(100, 0.1f);
    // Over a duration of 1 s, the time 50 / 99 falls exactly on index 50 of the 100 values, where
    // the spike is.
    spike[50] = 0.9f;
    EXPECT_FLOAT_EQ(windowPeak(spike, 50.0 / 99, 1, 0.03), 0.9f);
    EXPECT_NEAR(windowRMS(std::vector<float>(100, 0.3f), 0.5, 10, 0.05), 0.3, 1e-6);
    EXPECT_FLOAT_EQ(windowPeak({0.7f}, 0.9, 0, 1), 0.7f); // zero duration: guarded
}

TEST(MeterLevelsTest, TheLevelsFollowTheTrimmedPosition)
{
    const WaveformCacheEntry entry = ramp();
    const auto levels = [&](std::optional<double> start, std::optional<double> end,
                            double elapsed) {
        return meterLevels(&entry, start, end, elapsed, false);
    };
    struct Case {
        const char* name;
        std::optional<MeterLevelSet> actual;
        std::optional<MeterLevelSet> expected;
    };
    // Both columns come from meterLevels, so the table shows that two inputs mean the same
    // position, not what the levels are. In the first row 2 + 10 = 12 is held to the end at 5, the
    // same as 2 + 3. The absolute values are checked after the loop.
    const Case cases[] = {
        {"elapsed past the trim end stays at the end", levels(2, 5, 10), levels(2, 5, 3)},
        {"a negative start counts as 0", levels(-3, std::nullopt, 4), levels(0, std::nullopt, 4)},
        {"an end at the duration is the duration", levels(0, 10, 20), levels(0, std::nullopt, 10)},
        {"an end past the duration is the duration", levels(0, 15, 20),
         levels(0, std::nullopt, 10)},
        {"an end before the start is the duration", levels(6, 4, 3), levels(6, std::nullopt, 3)},
        {"a negative elapsed is the start", levels(5, std::nullopt, -2),
         levels(5, std::nullopt, 0)},
        {"an undefined elapsed is the start", levels(5, std::nullopt, NAN),
         levels(5, std::nullopt, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two empty results must not pass as equal, and dereferencing an empty optional is
        // undefined, so both are required first.
        ASSERT_TRUE(c.actual && c.expected);
        EXPECT_EQ(*c.actual, *c.expected);
    }
    // The ramp reads its value: 0.5 halfway, 20 log10 0.5 = -6.02 dB.
    EXPECT_NEAR(levels(0, std::nullopt, 5)->leftRMS, -6.02, 0.05);
    EXPECT_NEAR(levels(0, std::nullopt, 5)->leftPeak, -6.02 + 0.05, 0.1);
    EXPECT_LT(levels(0, std::nullopt, 0)->leftRMS, -40); // the quiet start
}

TEST(MeterLevelsTest, ChannelsScaleAndSilence)
{
    WaveformCacheEntry stereo;
    stereo.left = std::vector<float>(50, 0.1f);
    stereo.right = std::vector<float>(50, 0.9f);
    stereo.isStereo = true;
    stereo.duration = 5;

    const auto both = meterLevels(&stereo, std::nullopt, std::nullopt, 1, false);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->isStereo);
    // 20 log10 0.1 = -20 dB and 20 log10 0.9 = -0.915 dB.
    EXPECT_NEAR(both->leftRMS, -20, 0.01);
    EXPECT_NEAR(both->rightRMS, -0.915, 0.01);

    // monoOnly shows the left channel, not the louder one.
    const auto mono = meterLevels(&stereo, std::nullopt, std::nullopt, 1, true);
    ASSERT_TRUE(mono);
    EXPECT_FALSE(mono->isStereo);
    // The right side repeats the left one, so both read -20 although the right envelope is at 0.9.
    EXPECT_DOUBLE_EQ(mono->rightRMS, mono->leftRMS);
    EXPECT_NEAR(mono->rightPeak, -20, 0.01);

    // The envelope's peak restores the file's level.
    stereo.leftPeak = 0.5f;
    // The envelope value is multiplied by its channel's peak: 0.1 × 0.5 = 0.05, or -26.02 dB.
    EXPECT_NEAR(meterLevels(&stereo, std::nullopt, std::nullopt, 1, false)->leftRMS, -26.02, 0.01);

    // A one-value envelope gives its value everywhere.
    WaveformCacheEntry one;
    one.left = one.right = {0.5f};
    one.duration = 10;
    // 30 s lies beyond the 10 s duration and is held to the end.
    for (double elapsed : {0.0, 5.0, 9.9, 30.0}) {
        SCOPED_TRACE(elapsed);
        const auto set = meterLevels(&one, std::nullopt, std::nullopt, elapsed, false);
        ASSERT_TRUE(set);
        EXPECT_NEAR(set->leftRMS, -6.0206, 1e-3);
        EXPECT_NEAR(set->leftPeak, -6.0206, 1e-3);
    }

    // Nothing to show.
    WaveformCacheEntry empty = one;
    // Just the left envelope is emptied; the right one still has its value, and there are no
    // levels all the same.
    empty.left.clear();
    WaveformCacheEntry timeless = one;
    timeless.duration = 0;
    EXPECT_FALSE(meterLevels(nullptr, std::nullopt, std::nullopt, 1, false));
    EXPECT_FALSE(meterLevels(&empty, std::nullopt, std::nullopt, 1, false));
    EXPECT_FALSE(meterLevels(&timeless, std::nullopt, std::nullopt, 1, false));

    // Results stay between -60 and 0: a value of 4 would be about +12 dB and 1e-5 would be -100.
    // Infinity goes to the floor like NaN, not to the top.
    EXPECT_DOUBLE_EQ(meterDecibels(0), -60);
    EXPECT_DOUBLE_EQ(meterDecibels(NAN), -60);
    EXPECT_DOUBLE_EQ(meterDecibels(INFINITY), -60);
    EXPECT_DOUBLE_EQ(meterDecibels(4), 0);
    EXPECT_DOUBLE_EQ(meterDecibels(1e-5), -60);
}
