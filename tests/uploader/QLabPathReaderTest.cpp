// Reading QLab's cue paths: the script, the error texts, the result's texts and their cleaning,
// and the osascript source answering without holding up the event loop.
#include "uploader/QLabPathReader.h"

#include "support/FakeOsascript.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;

namespace {

// The texts shown to the operator, written out here so that a change of wording in the code fails
// these tests.
const QString permission =
    QStringLiteral("请允许本程序控制 QLab。系统设置 → 隐私与安全性 → 自动化。");
const QString openQLab = QStringLiteral("请先打开 QLab。");
const QString openWorkspace = QStringLiteral("请先在 QLab 里打开要播放的工程。");

// Runs one read to its end. The result is empty if no answer came within 10 s, so callers check it
// before use.
std::optional<QLabPathRead> readOnce(QLabPathSource& source)
{
    std::optional<QLabPathRead> answer;
    source.read([&](QLabPathRead read) { answer = std::move(read); });
    EXPECT_FALSE(answer.has_value()); // never answers before read returns
    EXPECT_TRUE(vantrel::test::waitUntil([&] { return answer.has_value(); }, 10000));
    return answer;
}

} // namespace

TEST(QLabPathReader, TheScriptIsThirtyLinesWithoutAFinalLineFeed)
{
    // The exact size makes any edit of the script fail here. 29 line feeds with none at the end
    // make thirty lines.
    const QByteArray script(qlabPathScript);
    EXPECT_EQ(script.size(), 1189);
    EXPECT_EQ(script.count('\n'), 29);
    EXPECT_FALSE(script.endsWith('\n'));
    EXPECT_TRUE(script.startsWith("if application \"QLab\" is not running then error"));
}

TEST(QLabPathReader, ErrorTexts)
{
    // The number is looked at first, then known phrases in the message, then the message itself is
    // shown, and an empty one gives the general text. The phrase for a QLab that is not open is
    // also the beginning of the one for no open workspace, so the longer one must not be taken for
    // the shorter.
    const struct {
        int number;
        QString message;
        QString text;
    } cases[] = {
        {-1743, "QLab 没有打开工程", permission}, // the number wins over the message
        {-600, "", openQLab},
        {0, "QLab 没有打开", openQLab},
        {-2700, "QLab 没有打开工程", openWorkspace},
        {-2700, "前台工程不可用", openWorkspace},
        {-1728, "Can’t get cue 3.", "Can’t get cue 3."},
        {0, "", "没有读到 QLab 的工程"},
        {-1, "", "没有读到 QLab 的工程"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qlabReadErrorText(c.number, c.message), c.text)
            << c.number << " " << c.message.toStdString();
}

TEST(QLabPathReader, StringListFromItemsOrText)
{
    vantrel::AppleScriptResult list;
    list.isList = true;
    // An item that is not text is skipped and does not spoil the rest of the list.
    list.items = {QString("/a.wav"), std::nullopt, QString("/b.wav")};
    EXPECT_EQ(qlabStringList(list), (QStringList{"/a.wav", "/b.wav"}));

    // A list with no text items falls back to the value's text, which a list has not.
    list.items = {std::nullopt};
    EXPECT_TRUE(qlabStringList(list).isEmpty());

    vantrel::AppleScriptResult text;
    text.text = "/a.wav\n\n/b.wav\n";
    EXPECT_EQ(qlabStringList(text), (QStringList{"/a.wav", "/b.wav"}));
    // Only a line feed on its own separates paths. The one after a carriage return does not, so
    // this text gives two entries and not three.
    text.text = "/a.wav\r\n/b.wav\n/c.wav";
    EXPECT_EQ(qlabStringList(text), (QStringList{"/a.wav\r\n/b.wav", "/c.wav"}));
    text.text = "";
    EXPECT_TRUE(qlabStringList(text).isEmpty());
    // No text at all gives an empty list, just as empty text does.
    text.text.reset();
    EXPECT_TRUE(qlabStringList(text).isEmpty());
}

TEST(QLabPathReader, CleaningTrimsDropsRelativeAndRepeats)
{
    // The same name in two Unicode forms: é as one character, and e followed by a combining
    // accent. They count as the same path.
    const QString nfc = QString::fromUtf8("/show/caf\xc3\xa9.wav");
    const QString nfd = QString::fromUtf8("/show/cafe\xcc\x81.wav");
    // Trimming comes before the comparison, so the first entry and the later /show/a.wav are
    // repeats, while A.wav differs by case and stays. A path starting with a tilde is not absolute
    // and is dropped. Of two equal paths the first spelling is kept, here the one with the
    // combining accent.
    const QStringList texts{
        "  /show/a.wav \r\n", "",  "   ", "show/rel.wav", "~/x.wav", "/show/A.wav",
        "/show/a.wav",        nfd, nfc,   "\t/show/b.wav"};
    EXPECT_EQ(cleanQLabPaths(texts),
              (QStringList{"/show/a.wav", "/show/A.wav", nfd, "/show/b.wav"}));
}

TEST(QLabPathReader, OsascriptGetsTheScriptAndItsPathsComeBackCleaned)
{
    vantrel::test::FakeOsascript osascript;
    osascript.write(
        "output",
        R"({"/Show/Sound, Music/a.wav", "/Show/say \"hi\".wav", "/Show/back\\slash.wav", )"
        R"("relative.wav", "/Show/Sound, Music/a.wav"})"
        "\n");
    AppleScriptPathSource source;
    const auto read = readOnce(source);
    ASSERT_TRUE(read && read->paths);
    EXPECT_EQ(*read->paths, (QStringList{"/Show/Sound, Music/a.wav", "/Show/say \"hi\".wav",
                                         "/Show/back\\slash.wav"}));
    EXPECT_EQ(osascript.read("script"), QByteArray(qlabPathScript));
    // -s s asks osascript for values in source form, which keeps the quotes needed to tell items
    // apart; the final dash makes it read the script from standard input.
    EXPECT_EQ(osascript.read("args"), "-s s -");
}

TEST(QLabPathReader, OsascriptErrorsBecomeTheirTexts)
{
    vantrel::test::FakeOsascript osascript;
    osascript.write("status", "1");
    AppleScriptPathSource source;
    // The number comes from the last brackets, and the position and the words before the message
    // are cut off, as the -609 row shows. A line without that form is not shown to the operator;
    // the general text is used.
    const struct {
        QByteArray standardError;
        QString text;
    } cases[] = {
        {"osascript: -:44:52: execution error: Not authorized to send Apple events to QLab. "
         "(-1743)\n",
         permission},
        {"-:0:62: execution error: QLab 没有打开 (-2700)\n", openQLab},
        {"-:119:147: execution error: QLab 没有打开工程 (-2700)\n", openWorkspace},
        {"-:3:9: execution error: QLab got an error: Connection is invalid. (-609)\n",
         "QLab got an error: Connection is invalid."},
        {"something else went wrong\n", "没有读到 QLab 的工程"},
    };
    for (const auto& c : cases) {
        osascript.write("error", c.standardError);
        const auto read = readOnce(source);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->paths);
        EXPECT_EQ(read->failureText(), c.text) << c.standardError.toStdString();
    }
}

TEST(QLabPathReader, ASlowQLabLeavesTheEventLoopAnswering)
{
    vantrel::test::FakeOsascript osascript;
    // Longer than the 1.5 s the runner is given below, so the script cannot finish by itself.
    osascript.write("delay", "30");
    AppleScriptPathSource source(vantrel::AppleScriptRunner(1500ms));
    std::optional<QLabPathRead> answer;
    QElapsedTimer clock;
    clock.start();
    source.read([&](QLabPathRead read) { answer = std::move(read); });
    bool ticked = false;
    // This timer can fire only if the event loop is running while the read is still open.
    QTimer::singleShot(20ms, [&] { ticked = true; });
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return ticked; }, 1000));
    EXPECT_LT(clock.elapsed(), 1000); // a read that blocked would take the runner's 1.5 s
    EXPECT_FALSE(answer.has_value());
    // Cut off by the runner's time-out: a failure, not a hang.
    ASSERT_TRUE(vantrel::test::waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->paths);
}

TEST(QLabPathReader, NoAnswerAfterTheSourceIsGone)
{
    vantrel::test::FakeOsascript osascript;
    osascript.write("output", "{\"/a.wav\"}");
    bool answered = false;
    {
        AppleScriptPathSource source;
        source.read([&](QLabPathRead) { answered = true; });
    }
    // Once the pool's work is done and the queued events are handled, a late answer would have
    // arrived, so the check below is not merely too early.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
