#include "ShowData.h"

#include "timeline/CueMatching.h"
#include "timeline/TimelineRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

TEST(TimelineRowsTest, RowsLieEndToEndWithFourSecondsAtLeast)
{
    ShowData show;
    show.addCue(10);
    show.addCue();
    show.addCue(2.5);
    const std::vector<TimelineRow> rows = timelineRows(show.snapshot());
    ASSERT_EQ(rows.size(), 3u);
    const double starts[] = {0, 10, 14}, layoutSpans[] = {10, 4, 4}, spans[] = {10, 0, 2.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].start, starts[i]) << i;
        EXPECT_EQ(rows[i].layoutSpan, layoutSpans[i]) << i;
        EXPECT_EQ(rows[i].span, spans[i]) << i;
        EXPECT_EQ(rows[i].index, i);
    }
    EXPECT_EQ(totalSpan(rows), 18);
    ShowData empty;
    EXPECT_TRUE(timelineRows(empty.snapshot()).empty());
}

TEST(TimelineRowsTest, SpanComesFromThePlayingCueThenTheMicPlot)
{
    ShowData show;
    show.addCue();    // playing with a duration, id in another case
    show.addCue(0);   // 0 counts as none: the mic plot knows it
    show.addCue(-3);  // matched by number only (the playing cue has no id)
    show.addCue(NAN); // not finite: unknown
    show.play("C1", std::nullopt, 0, 30);
    show.play("", QStringLiteral("3"), 0, 12);
    show.micPlotCues.push_back(MicPlotCue{"C2", "x", {}, {}, 7, {}, {}});
    const std::vector<TimelineRow> rows = timelineRows(show.snapshot());
    EXPECT_EQ(rows[0].span, 30);
    EXPECT_EQ(rows[1].span, 7);
    EXPECT_EQ(rows[2].span, 12);
    EXPECT_EQ(rows[3].span, 0);
    EXPECT_EQ(rows[3].layoutSpan, 4);
}

TEST(TimelineRowsTest, SharedRowsLastUntilASpanOrTheCueListChanges)
{
    ShowData show;
    show.addCue();
    show.addCue(5);
    ShowSnapshot snapshot = show.snapshot();
    const auto first = sharedTimelineRows(snapshot);
    EXPECT_EQ(sharedTimelineRows(snapshot), first);
    EXPECT_EQ(*first, timelineRows(snapshot));

    // A playing cue lends the first row its duration: laid out anew.
    show.play("c1", {}, 0, 30);
    show.index.indexPlayingCues(show.playingCues);
    const auto longer = sharedTimelineRows(snapshot);
    EXPECT_NE(longer, first);
    EXPECT_EQ((*longer)[1].start, 30);

    // The same spans over a new cue list: laid out anew, with the new cues.
    show.timelineCues[1].name = "Renamed";
    show.index.indexTimelineCues(show.timelineCues);
    const auto renamed = sharedTimelineRows(snapshot);
    EXPECT_NE(renamed, longer);
    EXPECT_EQ((*renamed)[1].cue.name, "Renamed");

    // Lists published again unchanged, the playing cues ticking on: the same rows, shared.
    show.index.indexTimelineCues(show.timelineCues);
    show.index.indexMicPlotCues(show.micPlotCues);
    show.playingCues[0].elapsed = 12;
    show.index.indexPlayingCues(show.playingCues);
    EXPECT_EQ(sharedTimelineRows(snapshot), renamed);

    // A mic-plot duration for the cue without one, once it stops: laid out anew.
    show.playingCues.clear();
    show.index.indexPlayingCues(show.playingCues);
    show.micPlotCues.push_back(MicPlotCue{"C1", "x", {}, {}, 9, {}, {}});
    show.index.indexMicPlotCues(show.micPlotCues);
    const auto plotted = sharedTimelineRows(snapshot);
    EXPECT_EQ((*plotted)[1].start, 9);
    EXPECT_EQ(*plotted, timelineRows(snapshot));
}

// A playing cue meets its row by id, in any letter case. Its number stands in only when QLab
// left its id out: a cue put in place of another under the same number (a new id) is not the
// row's cue, so the row never shows it as playing, nor is it followed there.
TEST(TimelineRowsTest, ANumberStandsInOnlyForAPlayingCueWithoutAnId)
{
    struct Case {
        const char* what;
        QString id;
        std::optional<QString> number;
        int row; // the row both searches find; −1 for none
    } cases[] = {
        {"its own id, in another case", "C1", QStringLiteral("1"), 0},
        {"a new id under its number", "new-eleven", QStringLiteral("1"), -1},
        {"a new id, no number", "new-eleven", std::nullopt, -1},
        {"no id, its number", "", QStringLiteral("1"), 0},
        {"no id, an empty number: only the one-pass search", "", QString(), 1},
        {"no id, no number", "", std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowData show;
        show.addCue();                    // c1, number "1"
        show.addCue().number = QString(); // c2, empty number
        show.play(c.id, c.number);
        const ShowSnapshot snapshot = show.snapshot();
        const std::vector<TimelineRow> rows = timelineRows(snapshot);
        const TimelineRow* found = rowOf(snapshot, rows, show.playingCues[0]);
        EXPECT_EQ(found ? found->index : -1, c.row);
        // The two-pass search never matches an empty number.
        const int playingRow = c.row == 1 ? -1 : c.row;
        for (const TimelineRow& row : rows)
            EXPECT_EQ(isRowPlaying(snapshot, row), row.index == playingRow) << row.index;
        EXPECT_EQ(snapshot.index.playingPositions(),
                  playingRow < 0 ? std::vector<int>() : std::vector<int>{playingRow});
    }

    // Its own id wins over an earlier cue without an id that has its number.
    ShowData show;
    show.addCue();
    show.play("", QStringLiteral("1"));
    show.play("C1");
    const ShowSnapshot snapshot = show.snapshot();
    EXPECT_EQ(playingCue(snapshot, timelineRows(snapshot)[0])->id, "C1");
}

// The links of the playing cues follow each new list of them, and a new cue list under them.
TEST(TimelineRowsTest, PlayingLinksFollowEachNewListOfPlayingCues)
{
    ShowData show;
    for (int i = 0; i < 6; ++i)
        show.addCue();
    show.play("c2");
    show.play("c5");
    ShowSnapshot snapshot = show.snapshot();
    EXPECT_EQ(snapshot.index.playingPositions(), (std::vector<int>{1, 4}));

    const struct {
        std::vector<QString> playing;
        std::vector<int> positions;
    } steps[] = {{{"C6", "c1"}, {0, 5}}, {{}, {}}, {{"c3", "elsewhere"}, {2}}, {{"c3"}, {2}}};
    for (const auto& step : steps) {
        show.playingCues.clear();
        for (const QString& id : step.playing)
            show.play(id);
        show.index.indexPlayingCues(show.playingCues);
        EXPECT_EQ(show.index.playingPositions(), step.positions);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(bool(show.index.playingCueAt(i)),
                      std::count(step.positions.begin(), step.positions.end(), i) > 0)
                << i;
    }
    // A shorter cue list under a playing cue: linked again, nothing out of the list.
    const std::vector<MicPlotCue> all = show.timelineCues;
    show.timelineCues.resize(2);
    show.index.indexTimelineCues(show.timelineCues);
    EXPECT_TRUE(show.index.playingPositions().empty());
    EXPECT_FALSE(show.index.playingCueAt(2));
    show.timelineCues.assign(all.begin(), all.begin() + 4);
    show.index.indexTimelineCues(show.timelineCues);
    EXPECT_EQ(show.index.playingPositions(), (std::vector<int>{2}));
}

// Rows laid out from a list the index no longer holds (a view between a new list's
// publication and its next layout) never take the cue now at their place for their own.
TEST(TimelineRowsTest, RowsOfAnEarlierListDoNotTakeTheCueNowAtTheirPlace)
{
    ShowData show;
    for (int i = 0; i < 3; ++i)
        show.addCue(10);
    const std::vector<TimelineRow> earlier = timelineRows(show.snapshot());
    show.timelineCues[1].id = "new-2"; // replaced under the same number, and it plays
    show.play("new-2", QStringLiteral("2"));
    const ShowSnapshot snapshot = show.snapshot();
    EXPECT_FALSE(isRowPlaying(snapshot, earlier[1]));
    EXPECT_EQ(rowOf(snapshot, earlier, show.playingCues[0]), nullptr);
    EXPECT_TRUE(playingRows(snapshot, earlier).empty());
    const std::vector<TimelineRow> now = timelineRows(snapshot);
    EXPECT_TRUE(isRowPlaying(snapshot, now[1]));
    EXPECT_EQ(rowOf(snapshot, now, show.playingCues[0]), &now[1]);
    EXPECT_EQ(playingRows(snapshot, now), std::vector<int>{1});
}

TEST(TimelineRowsTest, RowsMeetingATimeRangeAreFoundWithoutAWalk)
{
    ShowData show;
    for (double duration : {10.0, 2.0, 6.0, 4.0}) // rows 0–10, 10–14, 14–20, 20–24
        show.addCue(duration);
    const std::vector<TimelineRow> rows = timelineRows(show.snapshot());
    const struct {
        double from, to;
        std::pair<int, int> range;
    } cases[] = {
        {0, 0, {0, 1}},       {5, 12, {0, 2}},          {10, 10, {1, 2}},
        {13.9, 14, {1, 3}},   {-50, 3, {0, 1}},         {-50, -1, {4, 4}},
        {23, 1e9, {3, 4}},    {24.5, 30, {4, 4}},       {15, 12, {4, 4}},
        {NAN, 11, {0, 2}},    {21, NAN, {3, 4}},        {NAN, NAN, {0, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowsMeeting(rows, c.from, c.to), c.range) << c.from << " … " << c.to;
    EXPECT_EQ(rowsMeeting({}, 0, 10), (std::pair<int, int>(0, 0)));
}

TEST(TimelineRowsTest, FollowedCueIsTheFirstRunningUnpausedThenTheFirstHeld)
{
    std::vector<PlayingCue> cues(3);
    cues[0].id = "paused";
    cues[0].isPaused = true;
    cues[1].id = "running";
    cues[2].id = "also";
    EXPECT_EQ(followedCue(cues)->id, "running");
    cues[1].isPaused = cues[2].isPaused = true;
    EXPECT_EQ(followedCue(cues)->id, "paused");
    for (PlayingCue& cue : cues)
        cue.isRunning = cue.isPaused = false;
    EXPECT_EQ(followedCue(cues), nullptr);
}

TEST(TimelineRowsTest, FillColoursAndLabels)
{
    TimelineRow row;
    row.cue.colorName = QStringLiteral("Light Blue");
    EXPECT_EQ(rowFillColor(row, true), QColor::fromRgbF(0.16f, 0.38f, 0.78f));
    EXPECT_NEAR(rowFillColor(row, false).alphaF(), 0.88, 1e-4);
    EXPECT_FALSE(qlabColor(QStringLiteral("lavender")));

    struct Case {
        const char* type;
        bool playing;
        float opacity;
        QColor color;
    } cases[] = {{"AUDIO", true, 0.24f, standardColor(StandardColor::White)},
                 {"Video", false, 0.16f, standardColor(StandardColor::White)},
                 {"fade", true, 0.4f, standardColor(StandardColor::Orange)},
                 {"Group", false, 0.1f, standardColor(StandardColor::White)}};
    row.cue.colorName = QStringLiteral("lavender");
    for (const Case& c : cases) {
        row.cue.type = QString::fromLatin1(c.type);
        const QColor fill = rowFillColor(row, c.playing);
        EXPECT_NEAR(fill.alphaF(), c.opacity, 1e-4) << c.type;
        EXPECT_EQ(fill.rgb(), c.color.rgb()) << c.type;
    }

    row.cue.name.clear();
    row.cue.number = QStringLiteral("5");
    EXPECT_EQ(cueStripLabel(row), QStringLiteral("5  未命名"));
    row.cue.number.reset();
    EXPECT_EQ(cueStripLabel(row), QStringLiteral("未命名"));
}

TEST(TimelineRowsTest, HeaderWidthGrowsWithTheRowHeight)
{
    EXPECT_DOUBLE_EQ(rowHeaderWidth(40), 266);
    EXPECT_NEAR(rowHeaderWidth(48), 284.816, 1e-9);
    EXPECT_NEAR(rowHeaderWidth(120), 638.9, 0.05);
}

TEST(PlayPositionTest, EstimatesMoveOnFromTheLastReport)
{
    ShowData show;
    show.addCue(60);
    PlayingCue& cue = show.play("c1", {}, 12.0, 60);
    cue.lastElapsedUpdate = show.now;
    show.now += 250ms;
    EXPECT_DOUBLE_EQ(estimatedElapsed(show.snapshot(), show.playingCues[0]), 12.25);

    // Paused: the reported value, at least the active cue's shown time while followed.
    show.playingCues[0].isPaused = true;
    show.activeCueElapsedTimeDisplay = 12.1;
    const ShowSnapshot snapshot = show.snapshot();
    EXPECT_DOUBLE_EQ(estimatedElapsed(snapshot, show.playingCues[0]), 12.1);
    const std::vector<TimelineRow> rows = timelineRows(snapshot);
    EXPECT_NEAR(*remainingTime(snapshot, rows[0]), 47.9, 1e-9);
    EXPECT_EQ(remainingSecondsText(snapshot, rows[0]), "47");
}

TEST(PlayPositionTest, LoopingCueCountsWithinItsCurrentPass)
{
    // QLab's elapsed time of an infinite loop grows over the passes; the shown list already holds
    // the time within the pass. The row, its countdown and the cues after it count from there.
    struct Case {
        const char* pass;
        double qlabElapsed; // at the instant drawn
        double withinPass;
    } cases[] = {{"first", 30, 30}, {"second", 181.4, 85.9}, {"tenth", 9 * 95.5 + 12, 12}};
    for (const Case& c : cases) {
        ShowData show;
        show.addCue(10);
        show.addCue(95.5);
        show.addCue(20);
        PlayingCue& cue = show.play("c2", {}, c.withinPass, 95.5);
        cue.infiniteLoop = true;
        cue.lastElapsedOSC = c.qlabElapsed - 0.4;
        cue.lastElapsedUpdate = show.now;
        show.now += 400ms;
        show.activeCueElapsedTimeDisplay = c.withinPass;
        const ShowSnapshot snapshot = show.snapshot();
        const std::vector<TimelineRow> rows = timelineRows(snapshot);
        TimelineState state;

        EXPECT_NEAR(estimatedElapsed(snapshot, snapshot.playingCues[0]), c.withinPass, 1e-9)
            << c.pass;
        EXPECT_NEAR(*remainingTime(snapshot, rows[1]), 95.5 - c.withinPass, 1e-9) << c.pass;
        EXPECT_EQ(remainingSecondsText(snapshot, rows[1]),
                  QString::number(qint64(std::floor(95.5 - c.withinPass))))
            << c.pass;
        const double playTime = countdownPlayTime(state, snapshot, rows);
        EXPECT_NEAR(playTime, 10 + c.withinPass, 1e-9) << c.pass;
        EXPECT_EQ(countdownSeconds(snapshot, rows[1], playTime),
                  qint64(std::floor(95.5 - c.withinPass)))
            << c.pass;
        // The loop never ends: the next cue counts from the loop's end, as in the first pass.
        EXPECT_EQ(countdownSeconds(snapshot, rows[2], playTime),
                  qint64(std::floor(125.5 - 10 - c.withinPass)))
            << c.pass;
        EXPECT_NEAR(*playheadX(state, snapshot, rows), (10 + c.withinPass) * 28, 1e-6) << c.pass;
    }
}

TEST(PlayPositionTest, ProgressFromElapsedOrPercent)
{
    for (double percent : {42.0, 0.42}) {
        ShowData show;
        show.addCue();
        show.play("c1").percentElapsed = percent;
        const ShowSnapshot snapshot = show.snapshot();
        const std::vector<TimelineRow> rows = timelineRows(snapshot);
        EXPECT_DOUBLE_EQ(progressFraction(snapshot, rows[0]), 0.42) << percent;
        // Without any length a row has no remaining time.
        EXPECT_FALSE(remainingTime(snapshot, rows[0]));
        EXPECT_EQ(remainingSecondsText(snapshot, rows[0]), "");
    }
}

TEST(PlayPositionTest, PlayheadInTheFollowedRow)
{
    struct Case {
        double elapsed;
        double expectedSeconds;
    } cases[] = {{12, 14}, {-1, 4}, {3, 7}};
    for (const Case& c : cases) {
        ShowData show;
        show.addCue(); // 0 … 4
        show.addCue(10);
        show.play("c2", {}, c.elapsed);
        const ShowSnapshot snapshot = show.snapshot();
        TimelineState state;
        EXPECT_DOUBLE_EQ(*playheadX(state, snapshot, timelineRows(snapshot)),
                         c.expectedSeconds * 28)
            << c.elapsed;
    }
}

TEST(PlayPositionTest, AfterTheShowStopsThePlayheadWaitsAtTheLastFollowedRow)
{
    ShowData show;
    show.addCue(5);
    show.addCue(10);
    show.addCue(3);
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);
    TimelineState state;
    state.lastFollowedCueID = QStringLiteral("c2");
    EXPECT_DOUBLE_EQ(*playheadX(state, snapshot, rows), 15 * 28);
    EXPECT_DOUBLE_EQ(countdownPlayTime(state, snapshot, rows), 15);
    state.lastFollowedCueID = QStringLiteral("C2"); // case counts here only
    EXPECT_EQ(lastFollowedRow(state, snapshot, rows), nullptr);
    EXPECT_FALSE(playheadX(state, snapshot, rows));
    state.lastFollowedCueID = QStringLiteral("c2");
    state.followPlayhead = false;
    EXPECT_FALSE(playheadX(state, snapshot, rows));
    EXPECT_DOUBLE_EQ(countdownPlayTime(state, snapshot, rows), 0);
}

TEST(PlayPositionTest, WaveformPathFromTheRowThenThePlayingCueThenTheMicPlot)
{
    ShowData show;
    show.addCue().filePath = QStringLiteral("/own.wav");
    show.addCue().filePath = QString();
    show.addCue();
    show.addCue();
    show.play("C2").filePath = QStringLiteral("/playing.wav");
    show.micPlotCues.push_back(MicPlotCue{"C3", "x", {}, {}, {}, {}, QStringLiteral("/plot.wav")});
    const ShowSnapshot snapshot = show.snapshot();
    const std::vector<TimelineRow> rows = timelineRows(snapshot);
    EXPECT_EQ(waveformFilePath(snapshot, rows[0]), QStringLiteral("/own.wav"));
    EXPECT_EQ(waveformFilePath(snapshot, rows[1]), QStringLiteral("/playing.wav"));
    EXPECT_EQ(waveformFilePath(snapshot, rows[2]), QStringLiteral("/plot.wav"));
    EXPECT_FALSE(waveformFilePath(snapshot, rows[3]));
}

TEST(PlayPositionTest, HugeTimesGiveFiniteResults)
{
    for (double huge : {1e300, -1e300}) {
        ShowData show;
        show.addCue(huge);
        show.addCue();
        PlayingCue& cue = show.play("c1", {}, huge, huge);
        cue.lastElapsedOSC = huge;
        cue.percentElapsed = huge;
        cue.lastElapsedUpdate = show.now;
        show.activeCueElapsedTimeDisplay = huge;
        const ShowSnapshot snapshot = show.snapshot();
        const std::vector<TimelineRow> rows = timelineRows(snapshot);
        TimelineState state;
        EXPECT_TRUE(std::isfinite(*playheadX(state, snapshot, rows))) << huge;
        EXPECT_TRUE(std::isfinite(countdownPlayTime(state, snapshot, rows))) << huge;
        const double progress = progressFraction(snapshot, rows[0]);
        EXPECT_TRUE(progress >= 0 && progress <= 1) << huge;
        for (const TimelineRow& row : rows) {
            EXPECT_GE(countdownSeconds(snapshot, row, 0), 0) << huge;
            remainingSecondsText(snapshot, row);
        }
    }
}

} // namespace
} // namespace vantrel::test
