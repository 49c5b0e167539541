/*
 * Checks how single replies change the cue cache and how the cache is shared between threads. The
 * apply functions work on a plain CueDataCache: they pick the cue from the address and the known
 * target numbers, and store an unusable value as absent. Disconnecting resets the cache except for
 * a few fields. ReplyCache wraps the same data so that an update made in one call is seen by
 * readers as a whole.
 */
#include "show/replies/CueDataCache.h"
#include "show/replies/ReplyCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vantrel;

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Every row starts with all four times at 99, so a field the reply does not name keeps 99.
TEST(CueDataCacheTest, StartAndEndTimesGoToTheCueTheAddressNames)
{
    using Opt = std::optional<double>;
    // 99 is not a value any row sends, so a stray write shows. A cleared field is absent, which
    // differs from zero: a zero end time is stored as 0.
    const Opt kept = 99;
    const Opt cleared;
    struct Row {
        const char* name;
        const char* address;
        // Absent and empty differ: with no active number known, a numbered address that is not the
        // playhead's goes to the active cue, while an empty number matches nothing. An absent
        // playhead number does not adopt cues in this way.
        std::optional<QString> activeNumber;
        std::optional<QString> playheadNumber;
        double value;
        Opt activeStart, activeEnd, playheadStart, playheadEnd;
    };
    // One address can reach both cues: /cue/active/cue/8/endTime matches the active slot and
    // playhead number 8, so both ends become 4. Numbers match whole path segments, so 7 does not
    // match /cue/17.
    const Row rows[] = {
        {"active slot", "/cue/active/startTime", "7", "8", 1.5, 1.5, kept, kept, kept},
        {"active slot naming the playhead number too", "/cue/active/cue/8/endTime", "7", "8", 4,
         kept, 4, kept, 4},
        {"playhead slot", "/workspace/W/cue/playhead/startTime", "7", "8", 2, kept, kept, 2, kept},
        {"playhead number", "/cue/8/endTime", "7", "8", 9, kept, kept, kept, 9},
        {"active number", "/cue/7/startTime", "7", "8", 3, 3, kept, kept, kept},
        {"active number is the playhead number too", "/cue/7/startTime", "7", "7", 3, 3, kept, 3,
         kept},
        {"no active number known", "/cue/12/startTime", {}, "8", 5, 5, kept, kept, kept},
        {"empty active number", "/cue/12/startTime", "", "8", 5, kept, kept, kept, kept},
        {"another cue", "/cue/12/startTime", "7", "8", 5, kept, kept, kept, kept},
        {"number is a whole segment", "/cue/17/startTime", "7", {}, 5, kept, kept, kept, kept},
        {"negative value", "/cue/active/startTime", "7", "8", -1, cleared, kept, kept, kept},
        {"zero", "/cue/playhead/endTime", "7", "8", 0, kept, kept, kept, 0},
        {"infinite value", "/cue/active/endTime", "7", "8", infinity, kept, cleared, kept, kept},
        {"NaN", "/cue/8/startTime", "7", "8", notANumber, kept, kept, cleared, kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CueDataCache cache;
        // The numbers must be in place before the reply is applied, since they decide where its
        // value goes.
        cache.activeCueTargetNumber = row.activeNumber;
        cache.playheadCueTargetNumber = row.playheadNumber;
        cache.activeCueStartTime = cache.activeCueEndTime = 99;
        cache.playheadCueStartTime = cache.playheadCueEndTime = 99;
        applyStartEndTime(cache, row.address, row.value);
        EXPECT_EQ(cache.activeCueStartTime, row.activeStart);
        EXPECT_EQ(cache.activeCueEndTime, row.activeEnd);
        EXPECT_EQ(cache.playheadCueStartTime, row.playheadStart);
        EXPECT_EQ(cache.playheadCueEndTime, row.playheadEnd);
    }
}

TEST(CueDataCacheTest, PlayheadDurationAndContinueMode)
{
    CueDataCache cache;
    applyPlayheadDuration(cache, 12.5);
    EXPECT_EQ(cache.playheadCueDuration, 12.5);
    // A zero duration means none is known, unlike a zero start or end time, which is kept.
    applyPlayheadDuration(cache, 0);
    EXPECT_EQ(cache.playheadCueDuration, std::nullopt);

    struct Row {
        double value;
        std::optional<qint64> expected;
    };
    // Fractions are cut toward zero, so 2.7 gives 2 and -1.9 gives -1. The range is not symmetric:
    // -2^63 is the smallest qint64 and is kept, while 2^63 is one past the largest. Converting an
    // out-of-range double to an integer is undefined in C++, so such values have to be rejected
    // before the cast.
    const Row rows[] = {
        {2, 2},
        {2.7, 2},
        {-1.9, -1},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {9223372036854775808.0, std::nullopt}, // 2^63 does not fit
        {1e300, std::nullopt},
        {infinity, std::nullopt},
        {notANumber, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Preset to a value no row expects, so a rejected reply must clear the old mode and not
        // merely leave it alone.
        cache.playheadCueContinueMode = 5;
        applyPlayheadContinueMode(cache, row.value);
        EXPECT_EQ(cache.playheadCueContinueMode, row.expected);
    }
}

TEST(CueDataCacheTest, DisconnectKeepsOnlyTheFlagsNumbersAndActionTime)
{
    CueDataCache cache;
    cache.workspaceId = "W";
    cache.activeCueName = "A";
    cache.activeCueNameReceived = true;
    cache.activeCueElapsedTime = 4;
    cache.activeCueIsRunning = true;
    cache.activeCueIsPaused = true;
    // False and not absent, so the comparison can tell a kept flag from a cleared one.
    cache.activeCueIsPanicking = false;
    cache.activeCueTargetNumber = "7";
    cache.playheadCueTargetNumber = "8";
    cache.playheadCueActionElapsed = 1.5;
    cache.playheadCueName = "B";
    cache.playheadCueID = "id";
    cache.followNextActive = true;
    cache.connectionStartTime = Clock::TimePoint{};
    clearForDisconnect(cache);

    // Starts from a default cache and sets only what survives, so a field wrongly kept makes the
    // comparison of the whole cache fail.
    CueDataCache expected;
    expected.activeCueIsPaused = true;
    expected.activeCueIsPanicking = false;
    expected.activeCueTargetNumber = "7";
    expected.playheadCueTargetNumber = "8";
    expected.playheadCueActionElapsed = 1.5;
    EXPECT_EQ(cache, expected);
}

// Writers on one thread, a reader on another: a reader never sees half of a write.
TEST(ReplyCacheTest, ReadsSeeWholeWrites)
{
    ReplyCache cache;
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i)
            cache.update([i](CueDataCache& c) {
                c.activeCueElapsedTime = i;
                c.lastElapsedTimeValue = i;
            });
    });
    for (int i = 0; i < 2000; ++i) {
        // Both values are copied out in a single read; two separate reads could fall on either
        // side of an update and differ even when the locking is right.
        const auto [elapsed, last] = cache.read([](const CueDataCache& c) {
            return std::pair(c.activeCueElapsedTime, c.lastElapsedTimeValue);
        });
        ASSERT_EQ(elapsed, last);
    }
    // Joined before the final check, so that all 2000 updates are done and the last value is
    // certain.
    writer.join();
    EXPECT_EQ(cache.snapshot().activeCueElapsedTime, 2000);
}
