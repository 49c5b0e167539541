// The card rules shared by the main window and the status snapshot.
#include "show/cues/CueCards.h"

#include "support/ShowModelFixture.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

std::string text(const std::optional<QString>& s)
{
    return s ? s->toStdString() : std::string("(none)");
}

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
    const QHash<QString, std::vector<qint64>> assignments{{"C1", {3, 12, 3, 0}}, {"C2", {5, 2}}};
    struct Row {
        const char* name;
        bool enabled;
        qint64 count;
        ShowMode mode;
        std::optional<QString> cue;
        Badges badges;
    };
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
        {"performance", true, 8, ShowMode::performance, "C1", {{3, true}}},
        {"performance sorts", true, 8, ShowMode::performance, "C2", {{2, true}, {5, true}}},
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
    model.micCount = 8;
    model.micAssignments = QHash<QString, std::vector<qint64>>{{"A", {3, 5}}, {"N", {2}}};
    model.showMode = ShowMode::performance;
    PlayingCue first = playing("A", true, false);
    first.filePath = "/show/a.wav";

    const CueCard card = playingCueCard(model, first, 0);
    EXPECT_EQ(card.mics, (std::vector<CueMic>{{3, true}, {5, true}}));
    EXPECT_EQ(card.waveformPath, first.filePath);
    const CueCard later = playingCueCard(model, first, 1);
    EXPECT_TRUE(later.mics.empty()); // only the first card carries mics and a waveform
    EXPECT_FALSE(later.waveformPath);

    // The next cue without an id is found by its number among the mic plot's cues.
    MicPlotCue plotted;
    plotted.id = "N";
    plotted.number = "7";
    model.micPlotCues = std::vector<MicPlotCue>{plotted};
    model.playheadCueTargetNumber = QString("7");
    EXPECT_EQ(nextCueCard(model).mics, (std::vector<CueMic>{{2, true}}));
    EXPECT_EQ(nextCueCard(model).number, QString("#7"));
}
