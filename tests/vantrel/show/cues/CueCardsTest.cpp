// The card rules shared by the main window and the status snapshot.
#include "show/cues/CueCards.h"

#include "support/ShowModelFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// A missing value prints as "(none)", which keeps it apart from an empty string both in the trace
// and where labels are compared as text.
std::string text(const std::optional<QString>& s)
{
    return s ? s->toStdString() : std::string("(none)");
}

// Sets the id and the two flags only. Tests that need a file path or a pre-wait add it to the
// returned cue.
PlayingCue playing(const char* id, bool running, bool paused)
{
    PlayingCue cue;
    cue.id = id;
    cue.isRunning = running;
    cue.isPaused = paused;
    return cue;
}

} // namespace

TEST(CueCards, LabelsCueNumbers)
{
    // One digit anywhere is enough, and the label is then "#" plus the text as held. So "2A" gets
    // a label, while "ACT" and "PLAYHEAD", which hold no digit, get none.
    const std::pair<std::optional<QString>, std::optional<QString>> rows[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"12", "#12"},
        {"2A", "#2A"},
        {"1.5", "#1.5"},
        {"ACT", std::nullopt}, // letters only
        {"   ", std::nullopt}, // white space only
        {" 12", "# 12"},       // kept exactly as held
        {"active", std::nullopt},
        {"Active", std::nullopt},
        {"PLAYHEAD", std::nullopt},
        {QString::fromUtf8("١٢"), QString::fromUtf8("#١٢")}, // any decimal digit counts
    };
    for (const auto& [number, label] : rows) {
        SCOPED_TRACE(text(number));
        EXPECT_EQ(text(cueNumberLabel(number)), text(label));
    }
}

TEST(CueCards, TellsFadeCues)
{
    // The trimmed text must be the whole word, whatever its case: "Fade In" and "Fader" both begin
    // with it and are still refused.
    const std::pair<std::optional<QString>, bool> rows[] = {
        {std::nullopt, false}, {"Fade", true},   {" fade ", true}, {"\tFADE", true},
        {"Fade In", false},    {"Fader", false}, {"Audio", false}, {"", false},
        {"\nFade", false}, // only spaces and tabs are trimmed
    };
    for (const auto& [type, fade] : rows) {
        SCOPED_TRACE(text(type));
        EXPECT_EQ(isFadeType(type), fade);
    }
}

TEST(CueCards, ListsMicBadges)
{
    using Badges = std::vector<std::pair<qint64, bool>>;
    // C1 repeats mic 3 and adds 12 and 0, which lie outside a count of 8 at either end. C3 is
    // unsorted and repeats 5, so sorting or dropping repeats would change its result.
    const QHash<QString, std::vector<qint64>> assignments{{"C1", {3, 12, 3, 0}}, {"C2", {5, 2}}, {"C3", {5, 2, 5}}};
    struct Row {
        const char* name;
        bool enabled;
        qint64 count;
        ShowMode mode;
        std::optional<QString> cue;
        Badges badges;
    };
    // Rehearsal lists the mics from 1 up to the count and lights the assigned ones; performance
    // lists just the assigned ones, in the order held. For C1 in performance, 3, 12, 3, 0 loses 12
    // and 0 and leaves 3, 3. With a count of 4, mic 5 of C2 falls away and only 2 is lit. Without
    // a cue, rehearsal still shows its mics unlit, while performance shows none.
    const Row rows[] = {
        {"mic plot off", false, 8, ShowMode::rehearsal, "C1", {}},
        {"no mics", true, 0, ShowMode::rehearsal, "C1", {}},
        {"rehearsal",
         true,
         8,
         ShowMode::rehearsal,
         "C1",
         {{1, false},
          {2, false},
          {3, true},
          {4, false},
          {5, false},
          {6, false},
          {7, false},
          {8, false}}},
        {"performance keeps repeats", true, 8, ShowMode::performance, "C1", {{3, true}, {3, true}}},
        {"performance keeps the order",
         true,
         8,
         ShowMode::performance,
         "C3",
         {{5, true}, {2, true}, {5, true}}},
        {"beyond the count",
         true,
         4,
         ShowMode::rehearsal,
         "C2",
         {{1, false}, {2, true}, {3, false}, {4, false}}},
        {"no cue, rehearsal", true, 2, ShowMode::rehearsal, std::nullopt, {{1, false}, {2, false}}},
        {"no cue, performance", true, 2, ShowMode::performance, std::nullopt, {}},
        {"unassigned cue", true, 2, ShowMode::performance, "C9", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Badges badges;
        for (const CueMic& mic : micBadges(row.enabled, row.count, row.mode, assignments, row.cue))
            badges.emplace_back(mic.number, mic.lit);
        EXPECT_EQ(badges, row.badges);
    }
}

TEST(CueCards, TimeDisplayModesChooseTheTimes)
{
    // Both questions are put to each of these three modes, since a yes to one says nothing about
    // the other.
    EXPECT_TRUE(showsElapsedTime(TimeDisplayMode::both));
    EXPECT_TRUE(showsRemainingTime(TimeDisplayMode::both));
    EXPECT_TRUE(showsElapsedTime(TimeDisplayMode::elapsedOnly));
    EXPECT_FALSE(showsRemainingTime(TimeDisplayMode::elapsedOnly));
    EXPECT_FALSE(showsElapsedTime(TimeDisplayMode::remainingOnly));
    EXPECT_TRUE(showsRemainingTime(TimeDisplayMode::remainingOnly));
}

using CueCardsModelTest = test::ShowModelFixture;

TEST_F(CueCardsModelTest, PlayingStatusPanicFirstThenTheListThenTheActiveCue)
{
    OSCManager& model = buildSettled();
    // The rows set a lower-ranked source against the expected answer, so a wrong order of checks
    // shows. Panic wins over a running cue. A ready list wins over the active cue's flags: "idle
    // list" has both flags set and is still idle. Among the listed cues one that plays outweighs a
    // paused one, but a cue with both flags set counts as paused.
    const struct {
        const char* name;
        bool panicking;
        bool listReady;
        std::vector<PlayingCue> cues;
        bool activePaused, activeRunning;
        PlayingStatus expected;
    } rows[] = {
        {"panicking while cues run",
         true,
         true,
         {playing("a", true, false)},
         false,
         true,
         PlayingStatus::stop},
        {"running and paused",
         false,
         true,
         {playing("a", false, true), playing("b", true, false)},
         false,
         false,
         PlayingStatus::play},
        {"paused only", false, true, {playing("a", true, true)}, false, true, PlayingStatus::pause},
        {"idle list", false, true, {playing("a", false, false)}, true, true, PlayingStatus::idle},
        {"no list: paused", false, false, {}, true, true, PlayingStatus::pause},
        {"no list: running", false, false, {}, false, true, PlayingStatus::play},
        {"no list: idle", false, false, {}, false, false, PlayingStatus::idle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All five inputs are set for each row because the rows share one model; one left out
        // would carry over from the row before.
        model.activeCueIsPanicking = row.panicking;
        model.runningCueListReady = row.listReady;
        model.playingCues = row.cues;
        model.activeCueIsPaused = row.activePaused;
        model.activeCueIsRunning = row.activeRunning;
        EXPECT_EQ(playingStatus(model), row.expected);
    }
}

TEST_F(CueCardsModelTest, CardsFindTheMicsOfTheirCue)
{
    OSCManager& model = buildSettled();
    // A count of 8 keeps mics 3 and 5 in range, and performance mode leaves out unassigned mics,
    // so the expected lists hold lit ones only.
    model.micCount = 8;
    model.micAssignments = QHash<QString, std::vector<qint64>>{{"A", {3, 5}}, {"N", {2}}};
    model.showMode = ShowMode::performance;
    PlayingCue first = playing("A", true, false);
    first.filePath = "/show/a.wav";

    const CueCard card = playingCueCard(model, first, 0);
    EXPECT_EQ(card.mics, (std::vector<CueMic>{{3, true}, {5, true}}));
    EXPECT_EQ(card.waveformPath, first.filePath);
    // The same cue at index 1 instead of 0, so the position alone accounts for the difference.
    const CueCard later = playingCueCard(model, first, 1);
    EXPECT_TRUE(later.mics.empty()); // only the first card carries mics and a waveform
    EXPECT_FALSE(later.waveformPath);

    // The next cue without an id is found by its number among the mic plot's cues.
    MicPlotCue plotted;
    plotted.id = "N";
    plotted.number = "7";
    model.micPlotCues = std::vector<MicPlotCue>{plotted};
    // The number is the link: playhead number 7 leads to the plotted cue with number 7, its id N
    // leads to the assignments, and those give mic 2.
    model.playheadCueTargetNumber = QString("7");
    EXPECT_EQ(nextCueCard(model).mics, (std::vector<CueMic>{{2, true}}));
    EXPECT_EQ(nextCueCard(model).number, QString("#7"));
}

TEST(CueCards, TimeRowShowsWhatTheModeAndTheTimesAllow)
{
    using Texts = std::optional<TimeRowTexts>;
    // When no time is left to show, the whole row is absent, not a pair of empty texts. With 0.0
    // remaining, only the elapsed "1:00.0" is kept. In the last row 10 s remain, yet an elapsed
    // time of 0.0 hides both times.
    const struct {
        const char* name;
        TimeDisplayMode mode;
        std::optional<double> remaining;
        double elapsed;
        Texts expected;
    } rows[] = {
        {"both", TimeDisplayMode::both, 47.7, 12.3, TimeRowTexts{"0:12.3", "-0:47.7"}},
        {"elapsed only", TimeDisplayMode::elapsedOnly, 47.7, 12.3, TimeRowTexts{"0:12.3", {}}},
        {"remaining only", TimeDisplayMode::remainingOnly, 12.4, 1, TimeRowTexts{{}, "-0:12.4"}},
        {"remaining only, no duration", TimeDisplayMode::remainingOnly, {}, 12.3, {}},
        {"nothing remains", TimeDisplayMode::both, 0.0, 60, TimeRowTexts{"1:00.0", {}}},
        {"before the first tenth", TimeDisplayMode::both, 10.0, 0.0, {}}, // 0.04 shows as 0.0
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(timeRowTexts(row.mode, row.remaining, row.elapsed), row.expected);
    }
}

TEST(CueCards, PreWaitCountsDownWhileTheCueWaits)
{
    // This clock moves only when told to, so the test needs no real waiting and the 5.7 s are
    // exact.
    ManualClock clock;
    PlayingCue cue = playing("a", true, false);
    cue.preWait = 10;
    cue.preWaitStartedAt = clock.now();
    clock.advance(std::chrono::nanoseconds(5700ms));

    const auto progress = preWaitProgress(cue, clock.now());
    ASSERT_TRUE(progress);
    // 10 s less 5.7 s leaves 4.3 s, and 5.7 / 10 gives the fraction 0.57, the part already waited.
    // The tolerance allows for binary rounding. The label rounds up to whole seconds, so 4.3 shows
    // as 5.
    EXPECT_NEAR(progress->remaining, 4.3, 1e-9);
    EXPECT_NEAR(progress->fraction, 0.57, 1e-9);
    EXPECT_EQ(preWaitLabel(progress->remaining), "PREWAITING 00:00:05");

    // Times are counted from the start of the pre-wait, not from the clock's present time, so the
    // checks do not depend on the advance above.
    const auto at = [&](std::chrono::milliseconds sinceStart) {
        return *cue.preWaitStartedAt + std::chrono::nanoseconds(sinceStart);
    };
    // The countdown ends slightly before zero: the limit lies between 0.02 and 0.03 s left.
    EXPECT_TRUE(preWaitProgress(cue, at(9970ms)));   // 0.03 s left
    EXPECT_FALSE(preWaitProgress(cue, at(9980ms)));  // 0.02 s left
    EXPECT_FALSE(preWaitProgress(cue, at(20000ms))); // long past

    // Each variant copies the waiting cue and changes one field. At 1 s the unchanged cue would
    // have 9 s left, so that field alone must end the progress.
    PlayingCue started = cue;
    started.lastElapsedOSC = 0.5; // its action began: no longer in the pre-wait
    EXPECT_FALSE(preWaitProgress(started, at(1000ms)));
    PlayingCue none = cue;
    none.preWait.reset();
    EXPECT_FALSE(preWaitProgress(none, at(1000ms)));
    PlayingCue notANumber = cue;
    // NaN fails every ordered comparison, so a plain "remaining below the limit" test would let it
    // through as still waiting.
    notANumber.preWait = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(preWaitProgress(notANumber, at(1000ms)));
}
