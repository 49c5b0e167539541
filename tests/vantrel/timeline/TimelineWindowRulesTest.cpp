/*
 * Checks the plain functions that decide what the timeline window says and follows, without
 * building a window. The text rules take bare values, while the cue rules take a ShowData, whose
 * snapshot feeds appearActions, timelineRows and followedMeterPath. TimelineState carries the
 * followed cue from one appearActions call to the next, so those calls depend on their order.
 */
#include "ShowData.h"

#include "timeline/TimelineRows.h"
#include "timeline/TimelineWindowRules.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

TEST(TimelineWindowRulesTest, HeaderTitleFallsBackToTheScanThenTheLink)
{
    // A name of spaces counts as no name. Without a name the message wins, even while loading
    // ("scan 3/9"); only an empty message lets the loading flag, then the connected flag, choose
    // the text.
    struct Case {
        const char* name;
        bool loading;
        const char* message;
        bool connected;
        const char* title;
    } cases[] = {{"Show.qlab5", false, "", false, "Show"},
                 {"   ", true, "", true, "正在读取名称和时长…"},
                 {"", true, "scan 3/9", true, "scan 3/9"},
                 {"", false, "", true, "正在获取工程名…"},
                 {"", false, "", false, "连上 QLab 后会显示时间线"},
                 {"", false, "还没有连上 QLab", false, "还没有连上 QLab"}};
    for (const Case& c : cases)
        EXPECT_EQ(headerTitle(QString::fromUtf8(c.name), c.loading, QString::fromUtf8(c.message),
                              c.connected),
                  QString::fromUtf8(c.title))
            << c.title;
    EXPECT_EQ(placeholderText(true), QStringLiteral("正在读取名称和时长…"));
    EXPECT_EQ(placeholderText(false), QStringLiteral("还没有可显示的 CUE"));
}

// A list QLab did not finish answering says so: in the placeholder when nothing came, after
// the workspace's name when some cues did.
TEST(TimelineWindowRulesTest, AnIncompleteListSaysWhy)
{
    const QString notice =
        QStringLiteral("QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
    EXPECT_EQ(placeholderText(false, notice), notice);
    EXPECT_EQ(placeholderText(true, QStringLiteral("正在读取名称和时长… 12 条")),
              QStringLiteral("正在读取名称和时长…"));
    // The notice joins the name only when the last argument is true and loading is false. Progress
    // text or an empty message leaves the bare name, with no separator behind it.
    EXPECT_EQ(headerTitle(QStringLiteral("Show.qlab5"), false, notice, true, true),
              QStringLiteral("Show · ") + notice);
    EXPECT_EQ(headerTitle(QStringLiteral("Show.qlab5"), false, notice, true, false),
              QStringLiteral("Show"));
    EXPECT_EQ(headerTitle(QStringLiteral("Show.qlab5"), true,
                          QStringLiteral("正在读取文件路径… 3/9"), true, true),
              QStringLiteral("Show"));
    EXPECT_EQ(headerTitle(QStringLiteral("Show.qlab5"), false, QString(), true, true),
              QStringLiteral("Show"));
    // The scan's other words are not the placeholder's.
    EXPECT_EQ(placeholderText(false, QStringLiteral("这个工作区里没有 CUE")),
              QStringLiteral("还没有可显示的 CUE"));
    EXPECT_EQ(placeholderText(false, QStringLiteral("还没有连上 QLab")),
              QStringLiteral("还没有可显示的 CUE"));
}

TEST(TimelineWindowRulesTest, ShowingTheWindowTakesTheRunningCueWithoutAFlash)
{
    ShowData show;
    TimelineState state;
    EXPECT_TRUE(appearActions(state, show.snapshot())); // no cues: scan
    EXPECT_FALSE(state.lastFollowedCueID);

    show.addCue(10);
    show.play("C1");
    EXPECT_FALSE(appearActions(state, show.snapshot()));
    EXPECT_EQ(state.lastFollowedCueID, QStringLiteral("C1"));
    EXPECT_EQ(state.rulerFlashGeneration, 0);
    // Changes the playing cue under a state that already follows C1, to show that appearing again
    // does not replace the followed id.
    show.playingCues[0].id = "other";
    appearActions(state, show.snapshot()); // a known id stays
    EXPECT_EQ(state.lastFollowedCueID, QStringLiteral("C1"));
}

TEST(TimelineWindowRulesTest, TheMeterPlaysTheFollowedCuesFileOrItsRows)
{
    ShowData show;
    show.addCue().filePath = QStringLiteral("/row.wav");
    show.addCue();
    PlayingCue& cue = show.play("c1");
    ShowSnapshot snapshot = show.snapshot();
    EXPECT_EQ(followedMeterPath(snapshot, timelineRows(snapshot)), QStringLiteral("/row.wav"));
    // `cue` refers into the show, and the snapshot taken earlier sees this edit. The cue's own
    // file now wins over its row's.
    cue.filePath = QStringLiteral("/own.wav");
    EXPECT_EQ(followedMeterPath(snapshot, timelineRows(snapshot)), QStringLiteral("/own.wav"));
    cue.id = "c2";
    cue.filePath.reset();
    // The id was changed by hand, so the playing index is rebuilt before the lookup. The second
    // cue has no file on itself or its row, hence no path.
    show.index.indexPlayingCues(show.playingCues);
    EXPECT_FALSE(followedMeterPath(snapshot, timelineRows(snapshot)));
}

} // namespace
} // namespace vantrel::test
