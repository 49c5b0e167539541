/*
 * Feeds hand-built cache snapshots to the publisher and reads back what it wrote into the active
 * and playhead fields. Most tests are tables: each row fills a fresh CueDataCache, publishes it
 * once and compares the fields. The publisher remembers names from one publish to the next, so the
 * name tables clear that memory before each row, while two other tests publish repeatedly to check
 * what carries over. Time comes from a manual clock, so predicted times are exact and nothing
 * waits. The last test calls the time functions directly with infinities and NaN.
 */
#include "show/playing/UIStatePublisher.h"
#include "show/playing/ActiveCueFields.h"
#include "show/playing/PlayheadCueFields.h"

#include "shared/Clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Members are built in the order they are declared: the fields need owner, and the publisher needs
// both sets of fields. GoogleTest makes a new fixture for each test, so remembered names never
// pass between tests, but the rows of one table share the publisher and the clock.
struct UIStatePublisherTest : ::testing::Test {
    ObservableObject owner;
    ActiveCueFields active{&owner};
    PlayheadCueFields playhead{&owner};
    UIStatePublisher publisher{active, playhead};
    ManualClock clock;

    // The compensation scales the age of the last reply before it is added to that reply's time;
    // 1.0 leaves the age as it is.
    void publish(const CueDataCache& snapshot, double compensation = 1.0)
    {
        publisher.publish(snapshot, clock.now(), compensation);
    }
    // Makes `name` the remembered active and playhead name.
    void remember(const QString& name)
    {
        CueDataCache cache;
        cache.activeCueNameReceived = cache.playheadCueNameReceived = true;
        cache.activeCueName = cache.playheadCueName = name;
        // Set so that the stopped case, which clears the active name, cannot apply here.
        cache.activeCueIsRunning = true;
        publish(cache);
    }
};

} // namespace

// What the display shows of the active cue's time, from one snapshot of the cache.
TEST_F(UIStatePublisherTest, ElapsedDurationAndRemainingTime)
{
    using Opt = std::optional<double>;
    // Rows use designated initialisers, which must follow the order of these members. What a row
    // leaves out keeps the default: a running, unpaused, unlooped cue with no earlier reply.
    struct Row {
        const char* name = "";
        double elapsed = 0;
        Opt duration = {}, start = {}, end = {};
        bool loop = false;
        // Absent differs from false only in what was reported; a cue that is neither running nor
        // paused gets no remaining time.
        std::optional<bool> running = true;
        bool paused = false;
        Opt lastValue = {}; // the elapsed time of the last reply, `age` seconds ago
        double age = 0;
        double compensation = 1;
        // The time after prediction, looping and clamping; the raw reported time is published
        // separately and must stay equal to elapsed.
        double shown = 0;
        Opt shownDuration = {};
        double remaining = 0;
    };
    // With compensation 0.5, a reply of 4 that is 0.5 s old predicts 4 + 0.5 * 0.5 = 4.25, and the
    // report of 5 is the upper limit. Elapsed and duration are each rounded to tenths before
    // subtracting: 10.0 - 4.3 = 5.7, and 12.3 - 2.3 = 10.0. A loop from 2 to 12 is 10 long, so 25
    // wraps to 5 without the start being taken off; its remaining time still counts from the cue's
    // own duration, 30 - 5 = 25.
    const Row rows[] = {
        {.name = "reported time",
         .elapsed = 4,
         .duration = 10,
         .shown = 4,
         .shownDuration = 10,
         .remaining = 6},
        {.name = "predicted below the report",
         .elapsed = 5,
         .duration = 10,
         .lastValue = 4,
         .age = 0.5,
         .shown = 4.5,
         .shownDuration = 10,
         .remaining = 5.5},
        {.name = "prediction with compensation",
         .elapsed = 5,
         .duration = 10,
         .lastValue = 4,
         .age = 0.5,
         .compensation = 0.5,
         .shown = 4.25,
         .shownDuration = 10,
         .remaining = 5.7},
        {.name = "never ahead of the report",
         .elapsed = 5,
         .duration = 10,
         .lastValue = 5,
         .age = 2,
         .shown = 5,
         .shownDuration = 10,
         .remaining = 5},
        {.name = "paused: not predicted, remaining kept",
         .elapsed = 5,
         .duration = 10,
         .running = false,
         .paused = true,
         .lastValue = 4,
         .age = 0.5,
         .shown = 5,
         .shownDuration = 10,
         .remaining = 5},
        {.name = "not running: no prediction, no remaining",
         .elapsed = 5,
         .duration = 10,
         .running = std::nullopt,
         .lastValue = 4,
         .age = 0.5,
         .shown = 5,
         .shownDuration = 10,
         .remaining = 0},
        {.name = "loop between start and end",
         .elapsed = 25,
         .duration = 30,
         .start = 2,
         .end = 12,
         .loop = true,
         .shown = 5,
         .shownDuration = 10,
         .remaining = 25},
        {.name = "loop over the duration",
         .elapsed = 9,
         .duration = 4,
         .loop = true,
         .shown = 1,
         .shownDuration = 4,
         .remaining = 3},
        {.name = "loop of unknown length",
         .elapsed = 9,
         .loop = true,
         .shown = 9,
         .shownDuration = {},
         .remaining = 0},
        {.name = "loop length withdrawn without a duration",
         .elapsed = 25,
         .start = 2,
         .end = 12,
         .loop = true,
         .shown = 5,
         .shownDuration = {},
         .remaining = 0},
        {.name = "past the end",
         .elapsed = 31,
         .duration = 30,
         .shown = 30,
         .shownDuration = 30,
         .remaining = 0},
        {.name = "no duration", .elapsed = 3, .shown = 3, .shownDuration = {}, .remaining = 0},
        {.name = "negative elapsed",
         .elapsed = -2,
         .duration = 10,
         .shown = 0,
         .shownDuration = 10,
         .remaining = 10},
        {.name = "tenths rounded half away from zero",
         .elapsed = 2.25,
         .duration = 12.34,
         .shown = 2.25,
         .shownDuration = 12.34,
         .remaining = 10},
        {.name = "huge duration",
         .elapsed = 1,
         .duration = 1e300,
         .shown = 1,
         .shownDuration = 1e300,
         .remaining = 1e300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CueDataCache cache;
        cache.activeCueElapsedTime = row.elapsed;
        cache.activeCueDuration = row.duration;
        cache.activeCueStartTime = row.start;
        cache.activeCueEndTime = row.end;
        cache.activeCueInfiniteLoop = row.loop;
        cache.activeCueIsRunning = row.running;
        cache.activeCueIsPaused = row.paused;
        if (row.lastValue) {
            cache.lastElapsedTimeValue = *row.lastValue;
            // The reply is stamped before the clock moves, so at the publish below it is exactly
            // row.age seconds old.
            cache.lastElapsedTimeUpdate = clock.now();
            clock.advance(Seconds(row.age));
        }
        publish(cache, row.compensation);
        // The raw time passes through unchanged and can be compared exactly; the displayed and
        // remaining times are computed, so they allow for floating-point rounding.
        EXPECT_EQ(active.activeCueElapsedTime.get(), row.elapsed);
        EXPECT_DOUBLE_EQ(active.activeCueElapsedTimeDisplay.get(), row.shown);
        // A loop shows its own length here, but only when the cue has a duration: without one the
        // field stays absent even if start and end are known.
        EXPECT_EQ(active.activeCueDuration.get(), row.shownDuration);
        EXPECT_DOUBLE_EQ(active.activeCueRemainingTime.get(), row.remaining);
    }
}

TEST_F(UIStatePublisherTest, FlagsCountAnAbsentValueAsFalse)
{
    struct Row {
        std::optional<qint64> continueMode;
        std::optional<bool> flag;
        bool autoContinue, autoFollow, flagShown;
    };
    // Mode 1 means auto-continue and mode 2 auto-follow; 0 and an absent mode mean neither. The
    // fields outlive a row, so the second row must also bring auto-continue and the flags back to
    // false.
    const Row rows[] = {
        {1, true, true, false, true},
        {2, false, false, true, false},
        {0, std::nullopt, false, false, false},
        {std::nullopt, std::nullopt, false, false, false},
    };
    for (const Row& row : rows) {
        // An absent mode is traced as -1, a value no row uses.
        SCOPED_TRACE(row.continueMode.value_or(-1));
        CueDataCache cache;
        cache.activeCueContinueMode = row.continueMode;
        cache.activeCueInfiniteLoop = cache.activeCueIsPaused = cache.activeCueIsPanicking =
            row.flag;
        cache.activeCueIsRunning = row.flag;
        publish(cache);
        EXPECT_EQ(active.activeCueHasAutoContinue.get(), row.autoContinue);
        EXPECT_EQ(active.activeCueHasAutoFollow.get(), row.autoFollow);
        EXPECT_EQ(active.activeCueHasLoop.get(), row.flagShown);
        EXPECT_EQ(active.activeCueIsPaused.get(), row.flagShown);
        EXPECT_EQ(active.activeCueIsRunning.get(), row.flagShown);
        EXPECT_EQ(active.activeCueIsPanicking.get(), row.flagShown);
    }
}

TEST_F(UIStatePublisherTest, ActiveCueName)
{
    struct Row {
        const char* name;
        std::optional<QString> remembered;
        // Separate from the name itself: a received empty name drops the remembered one, a
        // received but absent name keeps it, and a name that was not received is ignored even if
        // the cache holds one.
        bool received;
        std::optional<QString> cueName;
        std::optional<QString> fileName;
        std::optional<bool> running;
        std::optional<bool> paused;
        QString shown;
        // A file name can be shown but is not remembered, so rows that show f.wav end with nothing
        // remembered.
        std::optional<QString> rememberedAfter;
    };
    // Not running and not paused clears the name even if one was just received. With only a file
    // known, the result depends on memory: a remembered A that is neither running nor paused gives
    // an empty display and is forgotten, whereas with nothing remembered the file is shown.
    const Row rows[] = {
        {"stopped cue loses its name", "A", true, "B", {}, false, {}, "", {}},
        {"paused cue reported not running keeps it", {}, true, "B", {}, false, true, "B", "B"},
        {"received name", "A", true, "B", {}, true, {}, "B", "B"},
        {"received empty name shows the file", "A", true, "", "f.wav", true, {}, "f.wav", {}},
        {"received empty name without a file", "A", true, "", {}, true, {}, "", {}},
        {"nothing known", "A", false, {}, {}, {}, {}, "", {}},
        {"only a file, a name remembered", "A", false, {}, "f.wav", {}, {}, "", {}},
        {"only a file, nothing remembered", {}, false, {}, "f.wav", {}, {}, "f.wav", {}},
        {"only a file, paused", "A", false, {}, "f.wav", {}, true, "A", "A"},
        {"running without a name", "A", false, {}, {}, true, {}, "A", "A"},
        {"a name not received is not used", {}, false, "X", "f.wav", true, {}, "f.wav", {}},
        {"received but no name yet", "A", true, {}, "f.wav", true, {}, "A", "A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a row that starts with nothing remembered would inherit the name left by
        // the row before it.
        publisher.forgetNames();
        if (row.remembered)
            remember(*row.remembered);
        CueDataCache cache;
        cache.activeCueNameReceived = row.received;
        cache.activeCueName = row.cueName;
        cache.activeCueFileName = row.fileName;
        cache.activeCueIsRunning = row.running;
        cache.activeCueIsPaused = row.paused;
        publish(cache);
        EXPECT_EQ(active.activeCueName.get(), row.shown);
        EXPECT_EQ(publisher.lastStableActiveCueName(), row.rememberedAfter);
        // The name counts as locked exactly while one is remembered.
        EXPECT_EQ(publisher.isNameLocked(), row.rememberedAfter.has_value());
    }
}

TEST_F(UIStatePublisherTest, PlayheadCueName)
{
    struct Row {
        const char* name;
        std::optional<QString> remembered;
        bool received;
        std::optional<QString> cueName;
        std::optional<QString> fileName;
        QString shown;
        std::optional<QString> rememberedAfter;
    };
    // No running state is involved here, so only a received empty name makes the publisher forget.
    // With a file but no received name, the remembered P stays on display, where the active cue
    // would lose its name unless running or paused.
    const Row rows[] = {
        {"received name", "P", true, "Q", {}, "Q", "Q"},
        {"received empty name shows the file", "P", true, "", "f.wav", "f.wav", {}},
        {"received empty name without a file", "P", true, "", "", "", {}},
        {"nothing received keeps the remembered", "P", false, "X", "f.wav", "P", "P"},
        {"received but no name yet", "P", true, {}, "f.wav", "P", "P"},
        {"nothing remembered shows the file", {}, false, {}, "f.wav", "f.wav", {}},
        {"nothing at all", {}, false, {}, {}, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        publisher.forgetNames();
        if (row.remembered)
            remember(*row.remembered);
        CueDataCache cache;
        cache.playheadCueNameReceived = row.received;
        cache.playheadCueName = row.cueName;
        cache.playheadCueFileName = row.fileName;
        publish(cache);
        EXPECT_EQ(playhead.playheadCueName.get(), row.shown);
        EXPECT_EQ(publisher.lastStablePlayheadCueName(), row.rememberedAfter);
        EXPECT_EQ(publisher.isPlayheadNameLocked(), row.rememberedAfter.has_value());
    }
}

// A name once shown stays while later replies carry none, and goes when QLab reports the cue
// stopped.
TEST_F(UIStatePublisherTest, ActiveNameStaysUntilTheCueStops)
{
    CueDataCache cache;
    cache.activeCueNameReceived = true;
    cache.activeCueName = "Intro";
    cache.activeCueIsRunning = true;
    publish(cache);
    EXPECT_EQ(active.activeCueName.get(), "Intro");

    cache.activeCueNameReceived = false;
    cache.activeCueName.reset();
    // Repeated because each of these publishes must also preserve the memory for the next one, not
    // just show the name once.
    for (int i = 0; i < 3; ++i) {
        publish(cache);
        EXPECT_EQ(active.activeCueName.get(), "Intro");
    }
    // Paused was never set, so this counts as stopped and not as a pause.
    cache.activeCueIsRunning = false;
    publish(cache);
    EXPECT_EQ(active.activeCueName.get(), "");
}

// Observers hear of a tick only through what changed, and the three times that are assigned on
// every tick.
TEST_F(UIStatePublisherTest, UnchangedValuesAreNotAssignedAgain)
{
    CueDataCache cache;
    cache.activeCueNameReceived = true;
    cache.activeCueName = "Intro";
    cache.activeCueIsRunning = true;
    cache.activeCueDuration = 10;
    cache.playheadCueDuration = 4;
    publish(cache);

    // Created after the first publish, so the initial assignments are not counted.
    QSignalSpy willChange(&owner, &ObservableObject::objectWillChange);
    int nameWrites = 0;
    const Subscription names =
        active.activeCueName.subscribe([&](const QString&) { ++nameWrites; });
    // Discards any call made while subscribing, leaving only those caused by the publishes below.
    nameWrites = 0;
    publish(cache);
    EXPECT_EQ(willChange.count(), 3);
    EXPECT_EQ(nameWrites, 0);

    cache.activeCueName = "Verse";
    publish(cache);
    EXPECT_EQ(nameWrites, 1);
    // The spy is not cleared, so the count adds up: 3 from the unchanged publish, then the same
    // three times plus the one name.
    EXPECT_EQ(willChange.count(), 3 + 4);
}

TEST(EffectiveElapsedTest, NonFiniteInputsDoNotStopTheDisplay)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The arguments are duration, start, end, elapsed and loop. A non-finite elapsed time counts
    // as 0, so even infinity is not clamped to the duration of 10.
    EXPECT_EQ(effectiveElapsed(10.0, {}, {}, nan, false), 0);
    EXPECT_EQ(effectiveElapsed(10.0, {}, {}, inf, false), 0);
    // An infinite duration sets no upper limit, and an infinite loop length does not wrap, so 5
    // comes back unchanged in both calls.
    EXPECT_EQ(effectiveElapsed(inf, {}, {}, 5, false), 5);
    EXPECT_EQ(effectiveElapsed(10.0, 0.0, inf, 5, true), 5);
    EXPECT_EQ(remainingTenths(inf, 1), 0);
    EXPECT_EQ(remainingTenths(10, nan), 10);
    // 1e308 is finite, but ten times it overflows a double; 1e300 in the table above still fits.
    EXPECT_EQ(remainingTenths(1e308, 1), 0); // too large to count in tenths
}
