#include "operator/MarkerRowText.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrel {
namespace {

// Wider than any row: a line laid out in it ends only at a line break.
constexpr qreal unbounded = 1e6;

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool isPrintableAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// The first `length` characters of text as the row sets them: each line break ("\r\n" too)
// one line separator, or a space, and no half of a surrogate pair at the end.
QString setText(const QString& text, qsizetype length, MarkerRowText::Breaks breaks)
{
    QString set = text.left(length);
    if (!set.isEmpty() && set.back().isHighSurrogate())
        set.chop(1);
    if (std::none_of(set.cbegin(), set.cend(), [](QChar c) { return isLineBreak(c.unicode()); }))
        return set;
    const QChar lineBreak =
        breaks == MarkerRowText::Breaks::Keep ? QChar(QChar::LineSeparator) : QChar(u' ');
    QString out;
    out.reserve(set.size());
    for (qsizetype i = 0; i < set.size(); ++i) {
        const char16_t c = set.at(i).unicode();
        if (!isLineBreak(c)) {
            out += set.at(i);
            continue;
        }
        out += lineBreak;
        if (c == u'\r' && i + 1 < set.size() && set.at(i + 1) == u'\n')
            ++i;
    }
    return out;
}

bool isLeftToRight(const QString& text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            return false;
        }
    });
}

// A line with text after it, ending in an ellipsis within the width. Cut where the line as
// laid out reaches the room left, so the line is not set again.
QString elided(const QString& shown, const QTextLine& line, const MarkerRowFont& font, int width)
{
    const QString ellipsis = QStringLiteral("…");
    if (!isLeftToRight(shown))
        return font.metrics.elidedText(shown + ellipsis, Qt::ElideRight, width);
    const qreal room = width - font.metrics.horizontalAdvance(ellipsis);
    const int cursor = room > 0 ? line.xToCursor(room, QTextLine::CursorOnCharacter) : 0;
    QString kept = shown.left(std::max(0, cursor - line.textStart()));
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + ellipsis;
}

} // namespace

MarkerRowFont::MarkerRowFont(const QFont& font)
    : font(font)
    , metrics(font)
    , drawsAscii(true)
{
    for (char16_t c = 0x20; c < 0x7f && drawsAscii; ++c)
        drawsAscii = metrics.inFont(QChar(c));
}

MarkerRowText MarkerRowText::measure(const QString& text, const MarkerRowFont& font, Breaks breaks)
{
    MarkerRowText measured;
    qreal ascent = font.metrics.ascent();
    qreal descent = font.metrics.descent();
    if (font.drawsAscii && text.size() <= setLength && isPrintableAscii(text)) {
        measured.width = std::ceil(font.metrics.horizontalAdvance(text));
    } else {
        // Laid out as it will be drawn, so each run of the text is measured in the face that
        // draws it.
        QTextLayout layout(setText(text, setLength, breaks), font.font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        int lines = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(unbounded);
            if (lines++ == 0)
                measured.width = std::ceil(line.naturalTextWidth());
            ascent = std::max(ascent, line.ascent());
            descent = std::max(descent, line.descent());
        }
        layout.endLayout();
        measured.oneLine = lines <= 1 && text.size() <= setLength;
    }
    measured.ascent = int(std::ceil(ascent));
    measured.height = measured.ascent + int(std::ceil(descent));
    return measured;
}

QStringList MarkerRowText::lines(const QString& text, const MarkerRowFont& font, int width,
                                 int maxLines, Breaks breaks)
{
    // No script sets its characters narrower than two pixels each at the rows' sizes: a line
    // never holds more than this, however long the text is.
    const qsizetype perLine = std::max(width, 0) / 2 + 16;
    const qsizetype shown = std::min<qsizetype>(setLength, maxLines * perLine);
    const QString set = setText(text, shown, breaks);
    const bool cut = text.size() > shown;

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Most text sets well over six pixels a character: that much is laid out first, more only
    // when the lines reach its end (where a word may have been cut short).
    qsizetype taken = std::min<qsizetype>(set.size(), maxLines * (std::max(width, 0) / 6 + 16));
    std::optional<QTextLayout> layout;
    QTextLine last;
    for (;;) {
        layout.emplace(set.left(taken), font.font);
        layout->setTextOption(option);
        layout->beginLayout();
        int count = 0;
        for (QTextLine line; count < maxLines && (line = layout->createLine()).isValid(); ++count) {
            line.setLineWidth(width);
            last = line;
        }
        layout->endLayout();
        const qsizetype end = count > 0 ? last.textStart() + last.textLength() : 0;
        if (end < taken || taken == set.size())
            break;
        taken = std::min(set.size(), taken * 4);
    }

    QStringList lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        QString shownLine = set.mid(line.textStart(), line.textLength());
        if (shownLine.endsWith(QChar::LineSeparator))
            shownLine.chop(1);
        lines << shownLine;
    }
    if (lines.isEmpty())
        return {QString()};
    const bool more = cut || last.textStart() + last.textLength() < set.size();
    if (more)
        lines.back() = elided(lines.back(), last, font, width);
    return lines;
}

} // namespace vantrel
