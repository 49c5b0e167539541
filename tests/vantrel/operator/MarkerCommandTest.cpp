/*
 * Drives the marker command against a model on a ready link, checking the OSC text that leaves and
 * the log lines it prints. The fixture's click sends a select and then runs the marker command.
 * That run either refuses, loads the time at once and selects again, or sends a panic and finishes
 * from the scheduler. Tests set the model's state before clicking, and advance the scheduler by
 * hand to reach the delayed half. The pure rules for busy cues and number matching are checked
 * without a model, and the real output stream is captured through file descriptors.
 */
#include "operator/MarkerCommand.h"

#include "MarkerTestSupport.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::markerRecord;
using test::playingCue;

struct MarkerCommandTest : test::ReadyLinkFixture {
    void SetUp() override
    {
        model = &buildReady();
        command = &MarkerCommand::forModel(*model);
        // The sink captures this fixture and stays on the command that forModel returns for the
        // model, so later lookups of the same model log here too.
        command->setLogSink([this](const QString& line) { lines << line; });
    }
    // What a plain click on a row runs.
    void click(const MarkerRecord& record)
    {
        command->sendSelectCommand(record);
        command->runMarkerCommand(record);
    }
    // Takes what has been sent since the last call, so a second call in a test shows only newer
    // messages. Tests with a delay depend on this to tell the two halves apart.
    QStringList sent() { return test::takeMarkerDatagrams(*this); }

    OSCManager* model = nullptr;
    MarkerCommand* command = nullptr;
    QStringList lines;
};

// A non-empty list decides alone: one unpaused entry makes it busy, and with every entry paused it
// is not, even if the running flag is set. Only an empty list falls back to the flags, where
// running counts unless paused or panicking. The second argument of playingCue is the paused
// state.
TEST(MarkerCommandRulesTest, BusyMeansSomethingPlaysUnpaused)
{
    const struct {
        const char* name;
        std::vector<PlayingCue> playing;
        bool running, paused, panicking;
        bool busy;
    } rows[] = {
        {"nothing", {}, false, false, false, false},
        {"a listed cue runs",
         {playingCue("1", true), playingCue("2", false)},
         false,
         false,
         false,
         true},
        {"every listed cue is paused, the active flag is not consulted",
         {playingCue("1", true)},
         true,
         false,
         false,
         false},
        {"no list, active running", {}, true, false, false, true},
        {"no list, active running and paused", {}, true, true, false, false},
        {"no list, active running but panicking", {}, true, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isCueBusy(row.playing, row.running, row.paused, row.panicking), row.busy);
    }
}

// The order matters: " #12\n" is trimmed to "#12" and then loses its hash, while "# 12" has
// nothing to trim at its ends, so the inner blank survives. An absent number becomes an empty
// string.
TEST(MarkerCommandRulesTest, NormalizedNumberTrimsThenDropsEveryHash)
{
    EXPECT_EQ(normalizedCueNumber(std::nullopt), "");
    EXPECT_EQ(normalizedCueNumber(QString(" #12\n")), "12");
    EXPECT_EQ(normalizedCueNumber(QString("1#2#")), "12");
    EXPECT_EQ(normalizedCueNumber(QString("# 12")), " 12"); // the blank after "#" stays
    EXPECT_EQ(normalizedCueNumber(QString("A1")), "A1");    // no case folding
}

TEST_F(MarkerCommandTest, IsOnePerModel)
{
    EXPECT_EQ(&MarkerCommand::forModel(*model), command);
}

TEST_F(MarkerCommandTest, NothingActiveLoadsAtTheTimeBetweenTwoSelects)
{
    click(*markerRecord("7", 83.25));
    // 83.25 seconds is split into hours, minutes and seconds: 0, 1 and 23.25. The first select
    // comes from sendSelectCommand, the load and second select from runMarkerCommand. The extra
    // parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(sent(), (QStringList{"/select/7", "/cue/7/loadAt 0 1 23.25", "/select/7"}));
    const QStringList expected = {
        "  → 选中 marker 记录，发送 select 命令选中 CUE: 7",
        "🎯 [Marker] 执行 marker 命令",
        "  Marker 记录:",
        "    CUE 名称: Song",
        "    CUE 编号: 7",
        "    Marker 名称: Marker 1",
        "    Marker 编号: 1",
        "    已播放时间: 83.25 秒",
        "  CUE 状态:",
        "    当前播放的 CUE 编号: nil",
        "    目标 CUE 编号: 7",
        "    是否正在播放: false",
        "    是否暂停: false",
        "  → 使用 loadAt 命令",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(MarkerCommandTest, TheHeldCueLoadsIntoItsAction)
{
    // Listed as paused: "#12" matches 12 and is sent as recorded, "#" included.
    model->playingCues = {playingCue("12", true)};
    click(*markerRecord("#12"));
    EXPECT_EQ(sent(),
              (QStringList{"/select/#12", "/cue/#12/loadActionAt 0 1 23.25", "/select/#12"}));
    EXPECT_EQ(lines.first(), "  → 选中 marker 记录，发送 select 命令选中 CUE: #12");
    EXPECT_EQ(lines.last(), "  → 使用 loadActionAt 命令");

    // The active cue itself, running while panicking (so not busy), no list.
    lines.clear();
    model->playingCues = {};
    model->activeCueTargetNumber = QString("12");
    model->activeCueIsRunning = true;
    // With an empty list the flags decide, and panicking cancels running, so the command goes on.
    // The target number equals the record's, which picks loadActionAt without a panic; 3600
    // seconds becomes 1 0 0.
    model->activeCueIsPanicking = true;
    click(*markerRecord("12", 3600));
    EXPECT_EQ(sent(), (QStringList{"/select/12", "/cue/12/loadActionAt 1 0 0", "/select/12"}));
    EXPECT_EQ(lines.last(), "  → 使用 loadActionAt 命令");
}

TEST_F(MarkerCommandTest, AnotherHeldCueIsStoppedFirstAndTheLoadFollowsLater)
{
    model->playingCues = {playingCue("5", true)};
    model->activeCueTargetNumber = QString("5");
    model->activeCueIsPaused = true;
    click(*markerRecord("7", 83.25));
    EXPECT_EQ(sent(), (QStringList{"/select/7", "/panic"}));
    EXPECT_EQ(lines.last(), "  → 先停下当前 CUE");

    // The load is still pending at 110 ms and has gone out by 120 ms, so these two steps bracket
    // the delay after the panic.
    scheduler.advance(110ms);
    EXPECT_EQ(sent(), QStringList());
    scheduler.advance(10ms);
    EXPECT_EQ(sent(), (QStringList{"/cue/7/loadAt 0 1 23.25", "/select/7"}));
    EXPECT_EQ(lines.last(), "  → 使用 loadAt 命令");
}

TEST_F(MarkerCommandTest, TheLaterHalfRefusesOncePerformanceModeIsOn)
{
    model->playingCues = {playingCue("5", true)};
    model->activeCueIsPaused = true;
    click(*markerRecord("7"));
    EXPECT_EQ(sent(), (QStringList{"/select/7", "/panic"}));
    scheduler.advance(50ms);
    // The mode changes after the panic but before the load is due. At 120 ms in total the delayed
    // half runs, reads the mode again and refuses, so checking it only at the click would not be
    // enough.
    model->showMode = ShowMode::performance;
    scheduler.advance(70ms);
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(lines.last(), "❌ [Marker] 演出模式，不切换时间点");
}

TEST_F(MarkerCommandTest, NoPanicForATimeThatCannotBeSent)
{
    model->playingCues = {playingCue("5", true)};
    model->activeCueIsPaused = true;
    // The select carries no time, so it still goes out. The time is checked before the panic,
    // otherwise a paused cue would be stopped for a load that can never follow.
    click(*markerRecord("7", 1e300)); // only from a file
    EXPECT_EQ(lines.filter("已播放时间").value(0), "    已播放时间: 1e+300 秒");
    EXPECT_EQ(lines.last(), "❌ [Marker] 错误: 时间点无法发送给 QLab");
    EXPECT_FALSE(lines.contains("  → 先停下当前 CUE"));
    // Counted after the click, so the comparison shows that no further sender is created while 200
    // ms pass, well beyond the 120 ms a delayed load needs.
    const std::size_t links = senders.probes.size();
    scheduler.advance(200ms);
    EXPECT_EQ(senders.probes.size(), links);
    EXPECT_EQ(sent(), QStringList{"/select/7"});
}

TEST_F(MarkerCommandTest, RefusalsPrintTheRecordFirstAndSendNothingMore)
{
    const struct {
        const char* name;
        std::optional<QString> number;
        ShowMode mode;
        bool running;
        QStringList sent;
        QString last;
    } rows[] = {
        {"absent number",
         std::nullopt,
         ShowMode::rehearsal,
         false,
         {},
         "❌ [Marker] 错误: CUE 编号为空"},
        {"empty number",
         QString(),
         ShowMode::rehearsal,
         false,
         {},
         "❌ [Marker] 错误: CUE 编号为空"},
        {"performance",
         QString("7"),
         ShowMode::performance,
         false,
         {"/select/7"},
         "❌ [Marker] 演出模式，不切换时间点"},
        {"busy",
         QString("7"),
         ShowMode::rehearsal,
         true,
         {"/select/7"},
         "❌ [Marker] 错误: CUE 正在播放中，无法切换 marker 点"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        // The model is shared by all rows, so mode and running flag are set afresh each time. The
        // playing list stays empty, which leaves the busy row to the running flag alone.
        model->showMode = row.mode;
        model->activeCueIsRunning = row.running;
        click(*markerRecord(row.number));
        EXPECT_EQ(sent(), row.sent);
        // One line from the select, seven for the heading and record, and one refusal; the cue
        // state block is not reached. Asserting the size also protects the lines[4] lookup below.
        ASSERT_EQ(lines.size(), 9);
        EXPECT_EQ(lines.last(), row.last);
        if (!row.number || row.number->isEmpty()) {
            EXPECT_EQ(lines.first(), "❌ [Marker] 错误: CUE 编号为空，无法发送 select 命令");
            // Both rows are refused alike, but the log keeps them apart: an absent number prints
            // nil, an empty one prints nothing after the colon.
            EXPECT_EQ(lines[4], row.number ? "    CUE 编号: " : "    CUE 编号: nil");
        }
    }
}

TEST_F(MarkerCommandTest, NumbersThatWouldChangeTheAddressAreRefusedAndSaySo)
{
    // Slash separates parts of an OSC address, and the other symbols are pattern characters there.
    // Outer blanks are refused, not trimmed: "12 " fails here although normalizedCueNumber would
    // match it with 12.
    const struct {
        QString number;
        QString why;
    } rows[] = {
        {"1/2", "CUE 编号含有 \"/\""},
        {"1*", "CUE 编号含有 \"*\""},
        {"?", "CUE 编号含有 \"?\""},
        {"[12]", "CUE 编号含有 \"[\""},
        {"{1,2}", "CUE 编号含有 \"{\""},
        {"12 ", "CUE 编号含有控制字符、首尾空白或超过 256 个字符"},
        {"1\n2", "CUE 编号含有控制字符、首尾空白或超过 256 个字符"},
    };
    for (const bool paused : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.number.toStdString() + (paused ? " (a cue paused)" : ""));
            lines.clear();
            // With a cue paused the command would otherwise panic first.
            model->playingCues =
                paused ? std::vector{playingCue("5", true)} : std::vector<PlayingCue>{};
            click(*markerRecord(row.number));
            // Runs past the delay of a panicked load, so a late message would show up in the empty
            // check too.
            scheduler.advance(200ms);
            EXPECT_EQ(sent(), QStringList());
            ASSERT_EQ(lines.size(), 9);
            EXPECT_EQ(lines.first(), "❌ [Marker] 错误: " + row.why + "，无法发送 select 命令");
            EXPECT_EQ(lines.last(), "❌ [Marker] 错误: " + row.why + "，无法发送 marker 命令");
            EXPECT_TRUE(lines.filter("→").isEmpty());
        }
    }
}

// Reads what the process writes to a file descriptor while `work` runs.
template <typename Work> QByteArray captureDescriptor(int fd, FILE* stream, Work&& work)
{
    QTemporaryFile file;
    if (!file.open())
        return "<no temporary file>";
    // Text buffered earlier must reach the old target before the switch. The flush after the work
    // matters equally: without it, buffered output would land in the restored descriptor and be
    // absent from the result.
    std::fflush(stream);
    const int saved = ::dup(fd);
    ::dup2(file.handle(), fd);
    work();
    std::fflush(stream);
    ::dup2(saved, fd);
    ::close(saved);
    // The duplicated descriptor shares its file offset with the temporary file, which now stands
    // at the end of the written text. A second handle starts reading at the beginning, and must
    // finish before the temporary file is removed on return.
    QFile read(file.fileName());
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}

TEST_F(MarkerCommandTest, PrintsToStandardOutputOnly)
{
    command->setLogSink({}); // back to standard output
    QByteArray out;
    // The captures are nested so both streams are watched during the same two commands: the inner
    // call fills out, and the outer one returns whatever reached standard error.
    const QByteArray err = captureDescriptor(2, stderr, [&] {
        out = captureDescriptor(1, stdout, [&] {
            command->runMarkerCommand(*markerRecord("7", 83.25));
            command->runMarkerCommand(*markerRecord("8", 3600));
        });
    });
    const QStringList printed = QString::fromUtf8(out).split('\n');
    EXPECT_TRUE(printed.contains("    已播放时间: 83.25 秒"));
    EXPECT_TRUE(printed.contains("    已播放时间: 3600.0 秒"));
    // Guards the size - 2 index below; splitting empty output gives just one element.
    ASSERT_GE(printed.size(), 2);
    EXPECT_EQ(printed.last(), ""); // every line ends with a line feed
    EXPECT_EQ(printed[printed.size() - 2], "  → 使用 loadAt 命令");
    EXPECT_EQ(err, QByteArray());
}

} // namespace
} // namespace vantrel
