/*
 * Follows a playing cue from stored replies to the fields a view reads, in three stages. First,
 * displayPlayingCues is called as a pure function: an order, a store and a fixed time go in, and
 * the cues to show come out with their times worked out. Next, a publisher writes finished lists
 * into field groups owned by the fixture, where a subscription counts the list writes. Last, a
 * whole model takes replies on a manual scheduler; there, time must be advanced and the posted
 * work run before a tick's results can be read.
 */
#include "show/playing/PlayingCuePublisher.h"

#include "support/ReadyLinkFixture.h"

#include "show/playing/ActiveCueFields.h"
#include "show/playing/PlayingCueFields.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// An hour past the clock's epoch, so that subtracting the ages used below still leaves a positive
// time.
const Clock::TimePoint t0{std::chrono::hours(1)};

// Sets the id and leaves the rest at its defaults. With no time of a last reply there is nothing
// to interpolate from, so the stored elapsed time is shown unchanged.
PlayingCue cue(const QString& id)
{
    PlayingCue c;
    c.id = id;
    return c;
}

// A running cue whose last "actionElapsed" reply said `elapsed`, `ago` before t0.
PlayingCue reported(const QString& id, double elapsed, std::chrono::nanoseconds ago = {})
{
    PlayingCue c = cue(id);
    // Both start equal, but the display step changes just `elapsed`; `lastElapsedOSC` goes on
    // holding what the reply said.
    c.elapsed = c.lastElapsedOSC = elapsed;
    c.lastElapsedUpdate = t0 - ago;
    return c;
}

// Splits the cues into the order and the store that the display step takes, then asks for the list
// as of t0. A cue's age therefore comes wholly from its own time stamps. Ids must differ within
// one call, because a repeated id would overwrite the earlier store entry.
std::vector<PlayingCue> display(const std::vector<PlayingCue>& cues, double compensation = 1.0)
{
    QStringList order;
    QHash<QString, PlayingCue> store;
    for (const PlayingCue& c : cues) {
        order.append(c.id);
        store.insert(c.id, c);
    }
    return displayPlayingCues(order, store, t0, compensation);
}

// Reduces a list to its ids in order, so that a comparison checks which cues are shown and in what
// sequence, whatever their times.
QStringList ids(const std::vector<PlayingCue>& cues)
{
    QStringList list;
    for (const PlayingCue& c : cues)
        list.append(c.id);
    return list;
}

// The type text must match exactly: "Group", "Cue List", "Cart" and "Playlist" give way to other
// cues, while "group" and "Group " with a trailing space count as ordinary cues. A cue whose type
// is not known yet is ordinary too, as X shows. When containers are all there is, they stay, so
// the list does not go empty while something plays.
TEST(PlayingCueDisplay, ContainersAreLeftOutUnlessNothingElsePlays)
{
    const auto typed = [](const QString& id, std::optional<QString> type) {
        PlayingCue c = cue(id);
        c.type = std::move(type);
        return c;
    };
    struct Row {
        std::vector<PlayingCue> cues;
        QStringList shown;
    };
    const std::vector<Row> rows{
        {{typed("G", "Group"), typed("A", "Audio")}, {"A"}},
        {{typed("L", "Cue List"), typed("C", "Cart"), typed("P", "Playlist"), typed("X", {})},
         {"X"}},
        {{typed("G", "Group"), typed("L", "Cue List")}, {"G", "L"}},
        {{typed("g", "group"), typed("A", "Audio")}, {"g", "A"}}, // QLab's spelling only
        {{typed("G", "Group "), typed("V", "Video")}, {"G", "V"}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ids(row.cues).join(",").toStdString());
        EXPECT_EQ(ids(display(row.cues)), row.shown);
    }
}

// The order names A but the store holds B alone. A must be dropped, not shown as a blank default
// cue.
TEST(PlayingCueDisplay, EntriesMissingFromTheStoreAreSkipped)
{
    QHash<QString, PlayingCue> store{{"B", cue("B")}};
    EXPECT_EQ(ids(displayPlayingCues({"A", "B"}, store, t0, 1.0)), QStringList({"B"}));
}

TEST(PlayingCueDisplay, RunningCueIsInterpolatedFromItsLastReply)
{
    // 10.0 received 0.35 s ago shows 10.35; the compensation scales only the time since.
    EXPECT_DOUBLE_EQ(display({reported("A", 10.0, 350ms)}).front().elapsed, 10.35);
    // 10.0 + 2 × 0.35 = 10.7; scaling the whole time would give 20.7.
    EXPECT_DOUBLE_EQ(display({reported("A", 10.0, 350ms)}, 2.0).front().elapsed, 10.7);

    // Paused, stopped, or never reported: the stored value as it is.
    PlayingCue paused = reported("A", 10.0, 350ms);
    paused.isPaused = true;
    EXPECT_EQ(display({paused}).front().elapsed, 10.0);
    PlayingCue stopped = reported("A", 10.0, 350ms);
    stopped.isRunning = false;
    EXPECT_EQ(display({stopped}).front().elapsed, 10.0);
    // `elapsed` is set here without a reply time, so there is no moment to count from and 3 stays
    // 3.
    PlayingCue unreported = cue("A");
    unreported.elapsed = 3;
    EXPECT_EQ(display({unreported}).front().elapsed, 3.0);

    // Never below 0.
    EXPECT_EQ(display({reported("A", -4.0)}).front().elapsed, 0.0);
}

TEST(PlayingCueDisplay, CueCountingItsPreWaitShowsZero)
{
    // The reply of 0.0 is 1.5 s old, so plain interpolation would show 1.5 although the action has
    // not begun. The stamp, 1.5 s into a pre-wait of 2 s, is what holds the time at 0.
    PlayingCue waiting = reported("A", 0.0, 1500ms);
    waiting.preWait = 2.0;
    waiting.preWaitStartedAt = t0 - 1500ms;
    EXPECT_TRUE(waiting.isInPreWait());
    EXPECT_EQ(display({waiting}).front().elapsed, 0.0);

    // Not stamped yet (the UI tick stamps it), or a pre-wait too short to count: interpolated.
    PlayingCue unstamped = waiting;
    unstamped.preWaitStartedAt.reset();
    EXPECT_FALSE(unstamped.isInPreWait());
    EXPECT_DOUBLE_EQ(display({unstamped}).front().elapsed, 1.5);
    PlayingCue shortWait = waiting;
    shortWait.preWait = 0.05;
    EXPECT_DOUBLE_EQ(display({shortWait}).front().elapsed, 1.5);
    // The action has begun.
    PlayingCue begun = reported("A", 0.08, 100ms);
    // The stamp is still set and just 1 s of the 2 s has gone by, so it is the reported 0.08 that
    // ends the pre-wait. The time shown is then 0.08 + 0.1 = 0.18.
    begun.preWait = 2.0;
    begun.preWaitStartedAt = t0 - 1s;
    EXPECT_FALSE(begun.isInPreWait());
    EXPECT_DOUBLE_EQ(display({begun}).front().elapsed, 0.18);
}

// A loop wraps over end minus start when that is positive, otherwise over its duration. With the
// range 2 to 7 the length is 5, so 12.5 shows as 2.5, and 5 replaces 20 as the duration shown.
// With the empty range 7 to 7 the duration 4 is used, and 9 shows as 1. Without a positive length
// there is nothing to divide by, and the time stays as it is.
TEST(PlayingCueDisplay, LoopsWrapAndOtherCuesStopAtTheirDuration)
{
    struct Row {
        const char* what;
        bool loop;
        std::optional<double> duration, start, end;
        double elapsed;
        double shown;
        std::optional<double> shownDuration;
    };
    const std::vector<Row> rows{
        {"loop over its play range", true, 20, 2, 7, 12.5, 2.5, 5},
        {"loop over its duration", true, 5, {}, {}, 12.5, 2.5, 5},
        {"loop with an empty range uses the duration", true, 4, 7, 7, 9, 1, 4},
        {"loop with no length is not wrapped", true, {}, {}, {}, 12.5, 12.5, {}},
        {"loop with a zero duration is not wrapped", true, 0, {}, {}, 12.5, 12.5, 0},
        {"clamped to the duration", false, 3, {}, {}, 3.4, 3, 3},
        {"below the duration", false, 3, {}, {}, 2.5, 2.5, 3},
        {"a range does not shorten a plain cue", false, 20, 2, 7, 12.5, 12.5, 20},
        {"no duration, no clamp", false, {}, {}, {}, 99, 99, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reported at t0 itself, so interpolation adds nothing and the row's time reaches the wrap
        // or the clamp unchanged.
        PlayingCue c = reported("A", row.elapsed);
        c.infiniteLoop = row.loop;
        c.duration = row.duration;
        c.startTime = row.start;
        c.endTime = row.end;
        const PlayingCue shown = display({c}).front();
        EXPECT_DOUBLE_EQ(shown.elapsed, row.shown);
        EXPECT_EQ(shown.duration, row.shownDuration);
        EXPECT_EQ(shown.lastElapsedOSC, row.elapsed); // the reply itself is kept
    }
}

TEST(PlayingCueDisplay, ListEqualityComparesEveryField)
{
    const PlayingCue a = reported("A", 1.0);
    PlayingCue b = a;
    EXPECT_EQ(a, b);
    // The stamp is not itself a time on show, yet it takes part in the comparison.
    b.preWaitStartedAt = t0;
    EXPECT_NE(a, b);
    PlayingCue nan = a;
    // A NaN is unequal even to itself, so a cue holding one differs from its own copy.
    nan.elapsed = std::nan("");
    EXPECT_NE(nan, nan);
    EXPECT_NE(std::vector<PlayingCue>{a}, (std::vector<PlayingCue>{a, a}));
}

// The publisher over field groups of its own.
struct PlayingCuePublisherTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The publisher is given both field
    // groups, and the subscription both watches `playing` and writes to `listWrites`, so each must
    // come after what it uses.
    PlayingCueFields playing{nullptr};
    ActiveCueFields active{nullptr};
    PlayingCuePublisher publisher{playing, active};
    int listWrites = 0;
    Subscription listWatch = playing.playingCues.subscribe([this](const auto&) { ++listWrites; });

    // Runs after the members are built, so a call made while subscribing would not be counted as a
    // write.
    void SetUp() override { listWrites = 0; }
};

// The return value tells whether the list was written. The counter follows it: one write for the
// first list, none for two equal ones, a second when the elapsed time alone changes and a third
// when the list empties.
TEST_F(PlayingCuePublisherTest, ListIsAssignedOnlyWhenItChanges)
{
    EXPECT_FALSE(publisher.publish({}));
    EXPECT_EQ(listWrites, 0); // idle: nothing published

    PlayingCue a = reported("A", 1.0);
    a.isPaused = true;
    EXPECT_TRUE(publisher.publish({a}));
    EXPECT_FALSE(publisher.publish({a}));
    EXPECT_FALSE(publisher.publish({a}));
    EXPECT_EQ(listWrites, 1);
    a.elapsed = 1.1;
    EXPECT_TRUE(publisher.publish({a}));
    EXPECT_TRUE(publisher.publish({}));
    EXPECT_EQ(listWrites, 3);
    EXPECT_TRUE(playing.playingCues.get().empty());
}

TEST_F(PlayingCuePublisherTest, NothingPlayingLeavesTheFlagsTheReplyCacheGave)
{
    active.activeCueIsRunning = true; // as the tick just published them from the reply cache
    active.activeCueIsPaused = true;
    // The list was empty before as well, so this covers an idle tick, not the change from playing
    // to idle.
    publisher.publish({});
    EXPECT_TRUE(active.activeCueIsRunning);
    EXPECT_TRUE(active.activeCueIsPaused);
}

TEST_F(PlayingCuePublisherTest, FirstCueFillsTheActiveCueFields)
{
    PlayingCue f = reported("A", 3.96);
    f.name = "Intro";
    f.number = "1";
    f.filePath = "/show/intro.wav";
    f.duration = 10.04;
    f.startTime = 0.5;
    // Mode 2 sets auto-follow and mode 1, used further down, sets auto-continue; the two flags
    // exclude each other in both cases.
    f.continueMode = 2;
    f.infiniteLoop = true;
    PlayingCue second = reported("B", 1.0);
    second.name = "Second";
    // Must be overwritten by the name of the first cue, not by that of the second.
    active.activeCueName = "from the cache";
    publisher.publish({f, second});

    EXPECT_EQ(active.activeCueName.get(), "Intro");
    EXPECT_EQ(active.activeCueTargetNumber.get(), "1");
    EXPECT_EQ(active.activeCueFilePath.get(), "/show/intro.wav");
    EXPECT_EQ(active.activeCueElapsedTime.get(), 3.96);
    // Whole tenths: 3.96 → 4.0 shown, 10.04 → 10.0, so 6.0 remain.
    EXPECT_DOUBLE_EQ(active.activeCueElapsedTimeDisplay.get(), 4.0);
    EXPECT_DOUBLE_EQ(active.activeCueRemainingTime.get(), 6.0);
    EXPECT_EQ(active.activeCueDuration.get(), 10.04);
    EXPECT_EQ(active.activeCueStartTime.get(), 0.5);
    EXPECT_EQ(active.activeCueEndTime.get(), std::nullopt);
    EXPECT_TRUE(active.activeCueIsRunning);
    EXPECT_FALSE(active.activeCueIsPaused);
    EXPECT_FALSE(active.activeCueHasAutoContinue);
    EXPECT_TRUE(active.activeCueHasAutoFollow);
    EXPECT_TRUE(active.activeCueHasLoop);
    // The fraction uses the unrounded times, giving about 0.394; the rounded 4.0 and 10.0 would
    // give 0.4.
    EXPECT_NEAR(active.activeCuePercentElapsed.get(), 3.96 / 10.04, 1e-12);

    // An empty name or file path leaves the one shown; an absent number is published.
    PlayingCue g = reported("A", 1.0);
    g.isPaused = true;
    g.continueMode = 1;
    publisher.publish({g});
    EXPECT_EQ(active.activeCueName.get(), "Intro");
    EXPECT_EQ(active.activeCueFilePath.get(), "/show/intro.wav");
    EXPECT_EQ(active.activeCueTargetNumber.get(), std::nullopt);
    EXPECT_EQ(active.activeCueDuration.get(), std::nullopt);
    EXPECT_TRUE(active.activeCueIsPaused);
    EXPECT_FALSE(active.activeCueIsRunning);
    EXPECT_TRUE(active.activeCueHasAutoContinue);
    EXPECT_EQ(active.activeCueElapsedTimeDisplay.get(), 1.0); // no duration: not rounded
}

TEST_F(PlayingCuePublisherTest, PercentElapsedWithoutADuration)
{
    struct Row {
        double received;
        double shown;
    };
    for (const Row row :
         {Row{45, 0.45}, Row{1.7, 0.017}, Row{0.3, 0.3}, Row{-0.2, 0}, Row{250, 1}}) {
        SCOPED_TRACE(row.received);
        PlayingCue c = cue("A");
        c.percentElapsed = row.received;
        publisher.publish({c});
        EXPECT_DOUBLE_EQ(active.activeCuePercentElapsed.get(), row.shown);
    }
    // With a duration the fraction comes from the shown time, at most 1.
    PlayingCue c = cue("A");
    // 5 / 4 = 1.25 is cut to 1. The received 10 would have given 0.1, so the duration takes
    // precedence.
    c.duration = 4;
    c.elapsed = 5;
    c.percentElapsed = 10;
    publisher.publish({c});
    EXPECT_EQ(active.activeCuePercentElapsed.get(), 1.0);
}

TEST_F(PlayingCuePublisherTest, HugeDurationsRoundWithoutOverflow)
{
    PlayingCue c = cue("A");
    c.isRunning = false;
    // In tenths this is 1e301, far beyond any integer type, so the rounding has to stay in
    // doubles. The elapsed 2.25 becomes 22.5 tenths, rounds to 23 and shows as 2.3.
    c.duration = 1e300;
    c.elapsed = 2.25;
    publisher.publish({c});
    EXPECT_DOUBLE_EQ(active.activeCueElapsedTimeDisplay.get(), 2.3);
    EXPECT_EQ(active.activeCueRemainingTime.get(), (std::round(1e301) - 23) / 10);

    // Tenths beyond a double's range: the fields keep the unrounded time.
    c.duration = 1e308;
    publisher.publish({c});
    EXPECT_EQ(active.activeCueElapsedTimeDisplay.get(), 2.25);
}

// Through the model: replies in, the list and the active cue out at the UI tick.
using PlayingCueModelTest = ReadyLinkFixture;

TEST_F(PlayingCueModelTest, RepliesShowAtTheUITickAndAnIdleShowPublishesNoList)
{
    OSCManager& model = buildReady();
    setWorkspace("W");
    int listWrites = 0;
    Subscription watch = model.playingCues.subscribe([&](const auto&) { ++listWrites; });
    listWrites = 0;
    scheduler.advance(300ms);
    runPostedWork();
    EXPECT_EQ(listWrites, 0);
    EXPECT_FALSE(model.runningCueListReady);
    // Empties the record of sent messages, so that the addresses taken below are those the new cue
    // caused.
    takeSent();

    PlayingCueReplies& replies = model.playingCueReplies();
    // The record already carries the name, number and type, yet the name is among the details
    // asked for below.
    replies.applyRunningCueRecords({{"A", "Intro", "1", "Audio"}});
    // The list counts as an active-cue reply for the poll tick.
    EXPECT_EQ(model.dataCache().lastActiveCueResponseTime, scheduler.clock().now());
    EXPECT_TRUE(model.dataCache().activeCueNameReceived);
    // The two cache checks above come before the posted work runs, so they hold as soon as the
    // reply is applied.
    runPostedWork();
    EXPECT_TRUE(model.runningCueListReady);
    // The new cue's ten details are asked at once; its progress with the next poll.
    const QStringList asked = takeSentAddresses().filter("/cue_id/A/");
    EXPECT_EQ(asked.size(), 10);
    EXPECT_EQ(asked.first(), "/workspace/W/cue_id/A/name");
    EXPECT_EQ(asked.last(), "/workspace/W/cue_id/A/preWait");

    const QString base = "/reply/workspace/W/cue_id/A/";
    replies.applyPlayingCueProperty("A", base + "duration", 10);
    replies.applyPlayingCueProperty("A", base + "actionElapsed", 2.0);
    // Keeps the elapsed time at 2.0 when the clock moves on for the tick, which makes the
    // remaining time exactly 10 − 2 = 8.
    replies.applyPlayingCueProperty("A", base + "isPaused", true);
    replies.applyPlayingCueProperty("A", base + "fileTarget", "/show/a.wav");
    // Checked before the clock moves: preloading starts with the reply itself and does not wait
    // for a UI tick.
    EXPECT_EQ(preloader.paths(), QStringList({"/show/a.wav"}));
    scheduler.advance(100ms);
    runPostedWork();
    ASSERT_EQ(model.playingCues.get().size(), 1u);
    EXPECT_EQ(model.playingCues.get().front().name, "Intro");
    EXPECT_EQ(model.activeCueName.get(), "Intro");
    EXPECT_TRUE(model.activeCueIsPaused);
    EXPECT_FALSE(model.activeCueIsRunning);
    EXPECT_DOUBLE_EQ(model.activeCueRemainingTime.get(), 8);

    // Paused, the list stays as it is: no more writes, however many ticks pass.
    const int writesWhilePaused = listWrites;
    scheduler.advance(500ms);
    runPostedWork();
    EXPECT_EQ(listWrites, writesWhilePaused);

    // Running, the shown time moves on every tick.
    replies.applyPlayingCueProperty("A", base + "isPaused", false);
    for (int tick = 0; tick < 3; ++tick) {
        // One tick's time per pass, with its posted work run before the next, so that three ticks
        // give three separate writes. The time shown stays well below the duration of 10; clamped
        // there, it would stop changing and the writes would end.
        scheduler.advance(100ms);
        runPostedWork();
    }
    EXPECT_EQ(listWrites, writesWhilePaused + 3);
    EXPECT_TRUE(model.activeCueIsRunning);

    // A closed link forgets the playing cues.
    model.disconnect();
    // The list is read after one more tick, since it is at the tick that the emptied set reaches
    // the fields.
    scheduler.advance(100ms);
    runPostedWork();
    EXPECT_TRUE(model.playingCues.get().empty());
    EXPECT_FALSE(model.activeCueIsRunning);
    EXPECT_TRUE(model.runningCueListReady); // once true, for the model's life
}

} // namespace
