/*
 * Gets the file paths of QLab's Audio and Video cues by running an AppleScript on a worker thread,
 * and turns the result into a clean list or a message for the operator. A successful result passes
 * through qlabStringList, which finds the texts, and cleanQLabPaths, which decides which of them
 * count as paths. A failed one skips both and carries its number and message on. OscPathSource
 * uses the same cleaning and failure helpers, so both sources answer alike.
 */
#include "uploader/QLabPathReader.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace uploader {

// The two errors before the loop end the script, while a cue that raises one inside the loop is
// skipped. Both error texts are matched in qlabReadErrorText, so change them together.
const char qlabPathScript[] =
    "if application \"QLab\" is not running then error \"QLab 没有打开\"\n"
    "tell application \"QLab\"\n"
    "    if (count of workspaces) is 0 then error \"QLab 没有打开工程\"\n"
    "    tell front workspace\n"
    "        set collected to {}\n"
    "        repeat with aCue in cues\n"
    "            try\n"
    "                set cueType to q type of aCue as text\n"
    "                set takeIt to false\n"
    "                ignoring case\n"
    "                    if cueType is \"Audio\" or cueType is \"Video\" then set takeIt to true\n"
    "                end ignoring\n"
    "                if takeIt then\n"
    "                    set targetFile to file target of aCue\n"
    "                    if targetFile is not missing value then\n"
    "                        try\n"
    "                            set end of collected to POSIX path of targetFile\n"
    "                        on error\n"
    "                            try\n"
    "                                set pathText to targetFile as text\n"
    "                                if pathText starts with \"/\" then set end of collected to "
    "pathText\n"
    "                            end try\n"
    "                        end try\n"
    "                    end if\n"
    "                end if\n"
    "            end try\n"
    "        end repeat\n"
    "        return collected\n"
    "    end tell\n"
    "end tell";

QString qlabReadErrorText(int errorNumber, const QString& errorMessage)
{
    if (errorNumber == -1743)
        return QStringLiteral("请允许本程序控制 QLab。系统设置 → 隐私与安全性 → 自动化。");
    // Compared whole, because this text is also the beginning of the script's "QLab 没有打开工程", which
    // needs the advice below.
    if (errorNumber == -600 || errorMessage == QStringLiteral("QLab 没有打开"))
        return QStringLiteral("请先打开 QLab。");
    if (errorMessage.contains(QStringLiteral("工程")))
        return QStringLiteral("请先在 QLab 里打开要播放的工程。");
    if (!errorMessage.isEmpty())
        return errorMessage;
    return QStringLiteral("没有读到 QLab 的工程");
}

QStringList qlabStringList(const vantrel::AppleScriptResult& result)
{
    QStringList texts;
    if (result.failed)
        return texts;
    for (const std::optional<QString>& item : result.items)
        if (item)
            texts.append(*item);
    // The result's own text counts only when no item held a text, so the two are never mixed.
    if (!texts.isEmpty() || !result.text)
        return texts;
    // Lines end at a line feed, but a CR LF pair is one character that is no line feed.
    const QString& text = *result.text;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The end of the text closes the last line and is tested first, so text[i] is not read
        // there. For "a\nb\r\nc", i = 1 gives "a", the line feed at 4 is passed over, and i = 6
        // gives "b\r\nc".
        const bool lineEnd = i == text.size() || (text[i] == QLatin1Char('\n') &&
                                                  (i == 0 || text[i - 1] != QLatin1Char('\r')));
        if (!lineEnd)
            continue;
        // Empty lines add nothing.
        if (i > start)
            texts.append(text.mid(start, i - start));
        start = i + 1;
    }
    return texts;
}

bool isPathLength(QStringView text)
{
    // No UTF-8 form is longer than three bytes per UTF-16 unit, nor shorter than one.
    if (text.size() > maxQLabPathBytes)
        return false;
    // Up to 1365 units (4095 bytes at most) pass without being encoded; from 1366 to 4096 units
    // the real UTF-8 size decides.
    return text.size() * 3 <= maxQLabPathBytes || text.toUtf8().size() <= maxQLabPathBytes;
}

QStringList cleanQLabPaths(const QStringList& texts)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& text : texts) {
        const QString path = text.trimmed();
        if (!path.startsWith(QLatin1Char('/')) || !isPathLength(path))
            continue;
        // The normalized form serves only as the key. An accented letter written as one character
        // or as two gives the same key, and the spelling that came first is kept unchanged.
        const QString key = path.normalized(QString::NormalizationForm_C);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(path);
    }
    return kept;
}

QLabPathRead QLabPathRead::failure(int number, const QString& message)
{
    QLabPathRead read;
    read.errorNumber = number;
    read.errorMessage = message;
    return read;
}

AppleScriptPathSource::AppleScriptPathSource(vantrel::AppleScriptRunner runner)
    : m_runner(runner)
{
}

void AppleScriptPathSource::read(Done done)
{
    auto* watcher = new QFutureWatcher<vantrel::AppleScriptResult>(&m_context);
    // Connected before setFuture, so a script that ends at once is still noticed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context,
                     [watcher, done = std::move(done)] {
                         const vantrel::AppleScriptResult result = watcher->result();
                         // Deferred, because this runs inside the watcher's own signal.
                         watcher->deleteLater();
                         if (result.failed) {
                             done(QLabPathRead::failure(result.errorNumber, result.errorMessage));
                             return;
                         }
                         QLabPathRead read;
                         read.paths = cleanQLabPaths(qlabStringList(result));
                         done(read);
                     });
    // The worker gets its own copy, since the script can still be running after this source is
    // destroyed.
    const vantrel::AppleScriptRunner runner = m_runner;
    watcher->setFuture(
        QtConcurrent::run([runner] { return runner.run(QString::fromUtf8(qlabPathScript)); }));
}

} // namespace uploader
