/*
 * Checks text measuring and line setting against the metrics of the name font, the one font used
 * here. Outlines drawn with that font must stay inside the measured box, breaks and over-long text
 * must clear the one-line flag, and wrapped lines must match either an exact list or a set of
 * general rules. The texts mix scripts, so fallback glyphs and surrogate pairs are exercised as
 * well as Latin letters.
 */
#include "operator/MarkerRowText.h"
#include "operator/MarkerRowLayout.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

using Breaks = MarkerRowText::Breaks;
using Part = MarkerRowRun::Part;

const MarkerRowFont& nameFont()
{
    return MarkerRowLayout::rowFont(Part::Name);
}

qreal widthOf(const QString& text)
{
    return nameFont().metrics.horizontalAdvance(text);
}

TEST(MarkerRowText, GlyphsFitTheMeasuredLine)
{
    // Each text's outline drawn at the measured baseline lies within the measured line box.
    const QStringList texts = {
        QStringLiteral("Blackout"),
        QStringLiteral("long gypsy jig"),
        QStringLiteral("第8场 Scene 8 — the long walk"),
        QStringLiteral("夜の街 — 밤거리 glow"),
        QStringLiteral("Ångström Ölçü ẞ"),
        QStringLiteral("cue light 备注"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const MarkerRowText measured = MarkerRowText::measure(text, nameFont(), Breaks::Keep);
        EXPECT_TRUE(measured.oneLine);
        QPainterPath path;
        // The y given to addText is the baseline, so drawing at the measured ascent puts the top
        // of the line box at 0. Ink above the box then shows as a negative top.
        path.addText(0, measured.ascent, nameFont().font, text);
        const QRectF ink = path.boundingRect();
        EXPECT_GE(ink.top(), -0.5);
        EXPECT_LE(ink.bottom(), measured.height + 0.5);
        EXPECT_LE(ink.right(), measured.width + 0.5);
        EXPECT_GE(measured.width, std::ceil(widthOf(text)) - 1);
    }
    // Ascent and descent are rounded up separately: 11.2 and 3.1 give 12 + 4 = 16, where rounding
    // their sum would give 15.
    const MarkerRowText latin =
        MarkerRowText::measure(QStringLiteral("the long walk"), nameFont(), Breaks::Keep);
    EXPECT_EQ(latin.height, int(std::ceil(nameFont().metrics.ascent())) +
                                int(std::ceil(nameFont().metrics.descent())));
}

TEST(MarkerRowText, LineBreaksAndCutsAreNeverOneLine)
{
    struct Case {
        QString text;
        Breaks breaks;
        bool oneLine;
    };
    // The same break gives false under Keep and true under AsSpaces. Text one character over
    // setLength is not one line even without a break, while empty text is.
    const Case cases[] = {
        {QStringLiteral("Act 2\nScene 3"), Breaks::Keep, false},
        {QStringLiteral("Act 2\r\nScene 3"), Breaks::Keep, false},
        {QStringLiteral("Act 2\nScene 3"), Breaks::AsSpaces, true},
        {QString(MarkerRowText::setLength + 1, u'x'), Breaks::Keep, false},
        {QString(), Breaks::Keep, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.left(40).toStdString());
        EXPECT_EQ(MarkerRowText::measure(row.text, nameFont(), row.breaks).oneLine, row.oneLine);
    }
}

TEST(MarkerRowText, LinesWrapBreakAndElide)
{
    const QString mixed = QStringLiteral("第8场 Scene 8 — the long walk to the door");
    const int natural = int(std::ceil(widthOf(mixed)));
    struct Case {
        QString text;
        int width, maxLines;
        Breaks breaks;
        // A list holding one empty string is not an empty list, so the empty text is still
        // compared exactly.
        QStringList lines; // empty: checked by the rules below
    };
    const Case cases[] = {
        {"Act 2\nScene 3", 1000, 2, Breaks::Keep, {"Act 2", "Scene 3"}},
        {"Act 2\r\nScene 3", 1000, 2, Breaks::Keep, {"Act 2", "Scene 3"}},
        {"A\nB\nC", 1000, 2, Breaks::Keep, {"A", "B…"}},
        {"A\nB\nC", 1000, 1, Breaks::Keep, {"A…"}},
        {"cue\nlight", 1000, 1, Breaks::AsSpaces, {"cue light"}},
        {"", 1000, 2, Breaks::Keep, {""}},
        {mixed, natural, 2, Breaks::Keep, {mixed}},
        {mixed, natural * 2 / 3, 2, Breaks::Keep, {}},
        {mixed, natural / 3, 2, Breaks::Keep, {}},
        {QString(300, u'W'), 120, 2, Breaks::Keep, {}},
        {QStringLiteral("😀").repeated(1000), 120, 2, Breaks::Keep, {}},
        {QStringLiteral("שלום עולם ").repeated(40), 120, 2, Breaks::Keep, {}},
        {QStringLiteral("the long walk 慢慢地走 ").repeated(100000), 300, 2, Breaks::Keep, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.text.left(40).toStdString() << " in " << row.width);
        const QStringList lines =
            MarkerRowText::lines(row.text, nameFont(), row.width, row.maxLines, row.breaks);
        if (!row.lines.isEmpty()) {
            EXPECT_EQ(lines, row.lines);
            continue;
        }
        // Must stop the test here on failure, since back() below needs at least one line.
        ASSERT_GE(lines.size(), 1);
        EXPECT_LE(lines.size(), row.maxLines);
        QString joined;
        for (const QString& line : lines) {
            EXPECT_LE(widthOf(line), row.width + 1) << line.toStdString();
            // Each emoji takes two UTF-16 units, so a cut between them would leave an invalid
            // string.
            EXPECT_TRUE(line.isValidUtf16()) << line.toStdString();
            joined += line;
        }
        // Whole when it fits, else its start and an ellipsis.
        const bool elided = lines.back().endsWith(u'…');
        if (elided)
            joined.chop(1);
        // With a natural width of 300, two lines of 200 hold the text, but two of 100 do not: 100
        // is below 150, so an ellipsis is due. The repeated texts exceed 200 units and must be
        // elided too.
        EXPECT_EQ(elided, row.width < natural / 2 || row.text.size() > 200);
        // Joining the lines must give back the start of the text, so spaces at wraps have to stay
        // in the lines; only the outer ones are trimmed.
        EXPECT_TRUE(row.text.startsWith(joined.trimmed()) || row.text.isRightToLeft())
            << joined.toStdString();
        EXPECT_LE(joined.size(), row.width) << "no more is set than can show";
    }
}

} // namespace
} // namespace vantrel
