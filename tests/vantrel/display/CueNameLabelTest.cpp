// A cue card's name as a person sees it: its own line breaks, where its script lets it break
// and where the duration goes as the card narrows.
#include "display/CueNameLabel.h"
#include "display/CueCardView.h"

#include "cueviews/SettingsFont.h"

#include "support/ManualScheduler.h"
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;

namespace {

// A NEXT CUE card as the window's defaults make it: the name in the 70-point semibold system
// font, a duration, the 2-point still outline.
struct CueNameLabelTest : ::testing::Test {
    test::ManualScheduler scheduler;
    CueCardView card{scheduler};

    CueNameLabelTest()
    {
        QPalette black = card.palette();
        black.setColor(QPalette::Window, Qt::black);
        card.setPalette(black);
    }

    void setName(const QString& name, const std::optional<QString>& duration = "1:00.0")
    {
        CueCardView::Content content;
        content.name = name;
        content.durationLabel = duration;
        content.font = settingsFont(std::nullopt, 70, QFont::DemiBold, FontDesign::defaultDesign);
        content.fontSize = 70;
        content.border = StillBorder{Qt::white, 2};
        card.setContent(content);
    }
    // The card `width` wide at the height it asks for, laid out and shown.
    void lay(int width)
    {
        card.resize(width, card.heightForWidth(width));
        card.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const CueNameLabel& name() const { return *card.nameLabel(); }
    // The lines the card shows now.
    QStringList shownLines() const { return name().lines(name().width()); }
};

// Every line of `lines`, found in order in `text`, starts and ends at a grapheme boundary, and
// together they hold every character of `text` that is not white space.
void expectWholeClusters(const QString& text, const QStringList& lines)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    QString kept;
    for (const QString& line : lines) {
        const qsizetype at = text.indexOf(line, from);
        ASSERT_GE(at, 0) << line.toStdString();
        graphemes.setPosition(at);
        EXPECT_TRUE(graphemes.isAtBoundary()) << "a line starts inside a cluster at " << at;
        graphemes.setPosition(at + line.size());
        EXPECT_TRUE(graphemes.isAtBoundary()) << "a line ends inside a cluster at " << at;
        from = at + line.size();
        kept += line;
    }
    QString letters = text;
    letters.remove(QRegularExpression(QStringLiteral("\\s")));
    kept.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_EQ(kept, letters);
}

} // namespace

TEST_F(CueNameLabelTest, ALineBreakInTheNameStartsANewLine)
{
    const struct {
        const char* name;
        QStringList lines;
    } rows[] = {
        {"Fade out\npreshow", {"Fade out", "preshow"}},
        {"Fade out\r\npreshow", {"Fade out", "preshow"}},
        {"Fade out\rpreshow", {"Fade out", "preshow"}},
        {"Act 1\n\nFinale", {"Act 1", "", "Finale"}},
        {"第一幕\nOverture", {"第一幕", "Overture"}},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.name);
        SCOPED_TRACE(text.toStdString());
        setName(text);
        lay(1200);
        EXPECT_EQ(shownLines(), row.lines);
        EXPECT_EQ(name().lineCount(name().width()), row.lines.size());
        // Measured as painted: its widest line, never the lines run together.
        const QFontMetricsF metrics(name().font());
        double widest = 0;
        for (const QString& line : row.lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        EXPECT_NEAR(name().oneLineWidth(), widest, 2);
        EXPECT_GE(name().height(), name().heightForWidth(name().width())); // no line cut off
        EXPECT_FALSE(card.durationBelow(card.width())); // each line fits beside the duration
    }

    // What a person sees: two bands of white letters, one above the other.
    setName("Fade out\npreshow");
    lay(1200);
    const QImage image = card.grab().toImage();
    const QRect label = name().geometry();
    std::vector<bool> inked;
    for (int y = label.top(); y <= label.bottom(); ++y) {
        bool any = false;
        for (int x = label.left(); x <= label.right() && !any; ++x)
            any = qGray(image.pixel(x, y)) > 160;
        inked.push_back(any);
    }
    int bands = 0;
    for (std::size_t i = 0; i < inked.size(); ++i)
        bands += inked[i] && (i == 0 || !inked[i - 1]);
    EXPECT_EQ(bands, 2);
    EXPECT_FALSE(test::saveScreenshot(card, "line-feed").isEmpty());
}

TEST_F(CueNameLabelTest, WhereANameMayBreakAndWhereTheDurationGoes)
{
    // Widths of the card from wide to narrow: the duration changes sides once at most, from
    // beside the name to below it; the name keeps every character, whole clusters only.
    const struct {
        const char* name;
        int wide;   // beside the duration, on one line
        int narrow; // below it
        int maximumLinesNarrow;
    } rows[] = {
        {"第一幕开场序曲音乐", 1200, 549, 2}, // nine CJK characters
        {"Go Go Go Go Go Go", 1200, 400, 3},
        {"第二幕 Overture 序曲", 1400, 500, 3},
        // Clusters (an ideograph with its variation selector, an e with its accent) never
        // split, even where a word is wider than the line and breaks inside.
        {"葛\U000E0100城合唱团 Cafe\u0301s", 1200, 140, 10},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.name);
        SCOPED_TRACE(text.toStdString());
        setName(text);
        int changes = 0;
        bool below = false;
        const bool failedBefore = HasFailure();
        for (int width = row.wide; width >= row.narrow && HasFailure() == failedBefore;
             width -= 3) {
            lay(width);
            const bool now = card.durationBelow(width);
            changes += now != below;
            below = now;
            expectWholeClusters(text, shownLines());
        }
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(below);
        EXPECT_LE(shownLines().size(), row.maximumLinesNarrow)
            << shownLines().join('|').toStdString();
        lay(row.wide);
        EXPECT_FALSE(card.durationBelow(row.wide));
        EXPECT_EQ(shownLines().size(), 1);
    }

    // A CJK name breaks between its characters: at 917 it stands beside the duration, at 655
    // and at 549 below it, each time the same way.
    setName(QString::fromUtf8("第一幕开场序曲音乐"));
    const int longest = name().longestWordWidth();
    EXPECT_LT(longest, 2 * 70); // a character, not the whole name
    for (const int width : {917, 655, 549}) {
        lay(width);
        EXPECT_EQ(card.durationBelow(width), width != 917) << width;
        EXPECT_FALSE(test::saveScreenshot(card, QString("cjk-%1").arg(width)).isEmpty());
    }

    // Short words: the name gets the line and the duration its own below, not one word a line.
    setName("Go Go Go Go Go Go");
    for (const int width : {400, 500, 600}) {
        lay(width);
        EXPECT_TRUE(card.durationBelow(width)) << width;
        EXPECT_LE(shownLines().size(), 3) << width;
        EXPECT_LT(card.height(), 400) << width;
        EXPECT_FALSE(test::saveScreenshot(card, QString("go-%1").arg(width)).isEmpty());
    }
}

// A card given less height than its name needs (a long name at 70 points in the narrowest
// window) shows the name from its first line, cut only at the bottom, as the window cuts what it
// has no room for; centred, both its beginning and its end were lost.
TEST_F(CueNameLabelTest, ANameWithoutRoomShowsItsBeginning)
{
    const QString text = QString::fromUtf8(
        "第八场 Scene 8 — 森林里的长夜 The long walk home through the dark forest 终场音");
    ASSERT_EQ(text.size(), 67);
    setName(text);
    lay(368); // the card in a window 400 wide
    CueNameLabel& label = *card.nameLabel();
    ASSERT_GT(label.lineCount(label.width()), 6);
    const QImage whole = label.grab().toImage();
    ASSERT_GE(label.height(), label.heightForWidth(label.width()));

    const struct {
        const char* name;
        double part; // of the height the card asks for
    } rows[] = {{"half", 0.5}, {"a fifth", 0.2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        card.resize(card.width(), int(card.heightForWidth(card.width()) * row.part));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_LT(label.height(), label.heightForWidth(label.width()));
        const QImage squeezed = label.grab().toImage();
        EXPECT_EQ(squeezed, whole.copy(0, 0, whole.width(), squeezed.height()))
            << "the name's first lines are not where they are at full height";
        EXPECT_FALSE(test::saveScreenshot(card, row.name).isEmpty());
    }
}
