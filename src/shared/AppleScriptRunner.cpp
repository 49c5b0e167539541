/*
 * Runs a script in an osascript child process and turns its output into an AppleScriptResult.
 * run() feeds the source to the process, waits for it, and picks a parser by how it ended:
 * standard error goes to parseAppleScriptError(), standard output to
 * parseAppleScriptSourceValue(). The latter moves a SourceReader, a cursor over the printed text,
 * through the value and recurses for nested ones. Problems come back as results with failed set.
 */
#include "shared/AppleScriptRunner.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vantrel {
namespace {

// Counted in bytes, before UTF-8 decoding. Standard output above this is rejected, while standard
// error is cut to it.
constexpr qint64 maxOutputBytes = 1 << 20;

// The guillemets that AppleScript prints around raw data.
const QChar openChevron(0x00AB);
const QChar closeChevron(0x00BB);

// Reads AppleScript values in source form, as `osascript -s s` prints them. Nothing is read
// past the end; a value that is cut off makes a read fail.
class SourceReader {
public:
    explicit SourceReader(const QString& text)
        : m_text(text)
    {
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end this gives a null character, which equals none of the delimiters, so callers can
    // compare without testing atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void advance() { ++m_pos; }
    qsizetype pos() const { return m_pos; }
    QString textFrom(qsizetype from) const { return m_text.mid(from, m_pos - from); }

    // A string literal, at its opening quote.
    std::optional<QString> readString()
    {
        // In "a\"b" the backslash makes the inner quote plain text, so the result is a"b and the
        // cursor stops just past the last quote.
        QString out;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            // A backslash as the very last character has nothing to escape and leaves the literal
            // unclosed.
            if (m_pos >= m_text.size())
                break;
            const QChar escaped = m_text[m_pos++];
            if (escaped == QLatin1Char('n'))
                out.append(QLatin1Char('\n'));
            else if (escaped == QLatin1Char('r'))
                out.append(QLatin1Char('\r'));
            else if (escaped == QLatin1Char('t'))
                out.append(QLatin1Char('\t'));
            else
                out.append(escaped); // \" and \\ stand for themselves
        }
        return std::nullopt;
    }

    // Skips one value of any kind: a text, a list or record, raw data, or a bare token
    // (number, constant, `date "..."`), which ends at a separator outside quotes and braces.
    bool skipValue()
    {
        skipSpace();
        if (peek() == QLatin1Char('"'))
            return readString().has_value();
        // Jumps to the first closing mark without looking at the content, so commas or braces in
        // the raw data don't count as separators.
        if (peek() == openChevron) {
            const qsizetype close = m_text.indexOf(closeChevron, m_pos);
            if (close < 0)
                return false;
            m_pos = close + 1;
            return true;
        }
        // Commas and colons are both just stepped over, so lists and records share this loop. In
        // {size:{1, 2}} the name size, then the inner braces, are each skipped by a recursive
        // call.
        if (peek() == QLatin1Char('{')) {
            ++m_pos;
            for (;;) {
                skipSpace();
                if (atEnd())
                    return false;
                if (peek() == QLatin1Char('}')) {
                    ++m_pos;
                    return true;
                }
                if (peek() == QLatin1Char(',') || peek() == QLatin1Char(':'))
                    ++m_pos;
                else if (!skipValue())
                    return false;
            }
        }
        const qsizetype from = m_pos;
        while (!atEnd() && peek() != QLatin1Char(',') && peek() != QLatin1Char('}') &&
               peek() != QLatin1Char(':')) {
            // A quoted or bracketed part is skipped whole, so the comma in date "Monday, 5 May" or
            // the colons in a quoted path don't end the token.
            if (peek() == QLatin1Char('"') || peek() == QLatin1Char('{') || peek() == openChevron) {
                if (!skipValue())
                    return false;
            } else {
                ++m_pos;
            }
        }
        // An empty token fails. Success therefore means the cursor moved, which keeps the loops
        // that call this from spinning in place.
        return m_pos > from;
    }

private:
    // Only a reference: the string must outlive the reader.
    const QString& m_text;
    qsizetype m_pos = 0;
};

// Accepts forms such as 12, -3.5, .5 and 1.0E+10. The anchors reject words like true and tokens
// that merely contain digits.
bool isNumberToken(const QString& token)
{
    static const QRegularExpression number(
        QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$"));
    return number.match(token).hasMatch();
}

AppleScriptResult unreadable()
{
    return AppleScriptResult::failure(QStringLiteral("unreadable result"));
}

// The items of the list literal at the reader's opening brace; a record is no list.
AppleScriptResult readList(SourceReader& reader)
{
    AppleScriptResult result;
    result.isList = true;
    reader.advance();
    for (;;) {
        reader.skipSpace();
        if (reader.atEnd())
            return unreadable();
        if (reader.peek() == QLatin1Char('}'))
            return result;
        std::optional<QString> item;
        if (reader.peek() == QLatin1Char('"')) {
            item = reader.readString();
            if (!item)
                return unreadable();
        } else {
            const qsizetype from = reader.pos();
            if (!reader.skipValue())
                return unreadable();
            const QString token = reader.textFrom(from).trimmed();
            if (isNumberToken(token))
                item = token;
        }
        // Items without a text are stored too, so positions match the script's list: {"a", 2,
        // true} gives "a", "2" and an empty optional.
        result.items.push_back(std::move(item));
        reader.skipSpace();
        // A record is recognised only here: its first name is skipped as a bare token, and the
        // colon after it is neither a comma nor a closing brace.
        if (reader.peek() == QLatin1Char(','))
            reader.advance();
        else if (reader.peek() != QLatin1Char('}'))
            return AppleScriptResult(); // a record ("{name:...}"): no list, no text
    }
}

} // namespace

AppleScriptResult AppleScriptResult::failure(const QString& why)
{
    AppleScriptResult result;
    result.failed = true;
    result.errorText = why;
    return result;
}

AppleScriptResult parseAppleScriptSourceValue(const QString& printed)
{
    QString text = printed;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1); // osascript ends its output with a line break
    SourceReader reader(text);
    reader.skipSpace();
    // Blank output is a success with no text, distinct from "" printed by the script, which gives
    // an empty text.
    if (reader.atEnd())
        return AppleScriptResult(); // the script gave no value
    if (reader.peek() == QLatin1Char('{'))
        return readList(reader);
    AppleScriptResult result;
    if (reader.peek() == QLatin1Char('"')) {
        result.text = reader.readString();
        if (!result.text)
            return unreadable();
        return result;
    }
    // Constants, numbers and dates keep their printed form, so true becomes the text "true".
    result.text = text.trimmed();
    return result;
}

AppleScriptResult parseAppleScriptError(const QString& standardError)
{
    const QString text = standardError.trimmed();
    AppleScriptResult result = AppleScriptResult::failure(text);
    // The greedy group and the end anchor make the last parenthesised number the error number.
    // "0:5: execution error: No item (b). (-50)" gives the message "No item (b)." and -50. The dot
    // option lets a message span lines.
    static const QRegularExpression error(QStringLiteral("execution error: (.*) \\((-?\\d+)\\)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = error.match(text);
    if (match.hasMatch()) {
        result.errorMessage = match.captured(1);
        result.errorNumber = match.captured(2).toInt();
    }
    return result;
}

AppleScriptResult AppleScriptRunner::run(const QString& source) const
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("osascript"));
    if (program.isEmpty())
        return AppleScriptResult::failure(QStringLiteral("osascript not found"));

    QProcess process;
    process.setProgram(program);
    // "-s s": the result in source form; "-": the script comes on standard input.
    process.setArguments({QStringLiteral("-s"), QStringLiteral("s"), QStringLiteral("-")});
    process.start(QIODevice::ReadWrite);
    const int timeout = int(m_timeout.count());
    if (!process.waitForStarted(timeout))
        return AppleScriptResult::failure(QStringLiteral("osascript did not start"));
    process.write(source.toUtf8());
    // The end of input tells osascript that the script is complete; without it the process would
    // keep waiting for more. Data still buffered is written before the channel closes.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout)) {
        process.kill();
        // kill() doesn't wait, so the process is given time to end before the QProcess object is
        // destroyed.
        process.waitForFinished();
        return AppleScriptResult::failure(QStringLiteral("osascript timed out"));
    }
    // The exit code means nothing after a crash, so the exit status is tested as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return parseAppleScriptError(
            QString::fromUtf8(process.readAllStandardError().left(maxOutputBytes)));
    const QByteArray output = process.readAllStandardOutput();
    // Rejected rather than cut, because a truncated literal would no longer be the value the
    // script returned.
    if (output.size() > maxOutputBytes)
        return AppleScriptResult::failure(QStringLiteral("result too large"));
    return parseAppleScriptSourceValue(QString::fromUtf8(output));
}

} // namespace vantrel
