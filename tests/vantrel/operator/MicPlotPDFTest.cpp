/*
 * Checks the MicPlot PDF from its layout arithmetic up to the finished bytes. The plain tests call
 * the functions for column width, row height, pagination and row building directly and compare
 * them with figures worked out by hand. The PopplerTest ones render whole plots, write the bytes
 * to a temporary folder and read them back through command-line tools as text, font list, page
 * count or image. Pages are drawn at 72 dpi, so a point of the layout is a pixel of the image and
 * layout constants serve as pixel coordinates.
 */
#include "operator/MicPlotPDF.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace PDF = MicPlotPDF;

// Printed on the page as "2024-03-05 14:07"; a fixed value keeps the expected text independent of
// the clock.
const QDateTime fixedDate(QDate(2024, 3, 5), QTime(14, 7));

// The counter runs on across all tests in the process, so ids are unique but depend on which tests
// ran before; no expectation should name one.
MicPlotRecord record(QString name, std::optional<QString> number, std::vector<qint64> mics)
{
    static int next = 0;
    return {QStringLiteral("cue-%1").arg(++next), std::move(name), std::move(number),
            std::move(mics)};
}

// Mics are numbered 1 to 32 and then start again, so a count of 33 ends with a second mic 1.
std::vector<PDF::Row> rowsWithMics(std::vector<std::size_t> micCounts)
{
    std::vector<PDF::Row> rows;
    for (std::size_t count : micCounts) {
        PDF::Row row{"#1", "Scene", {}};
        for (std::size_t i = 0; i < count; ++i)
            row.mics.push_back(qint64(i % 32) + 1);
        rows.push_back(row);
    }
    return rows;
}

// A square is 14 wide with a gap of 3 to the next, and the insets add 12, so n mics need 17n + 9:
// 26 for one, 60 for three, 553 for 32. A plot without mics keeps the width for one. 33 would need
// 570, but the column stops at 553.89, which still holds 32 a line.
TEST(MicPlotPDFTest, SizesTheMicColumnForTheRowWithMostMics)
{
    const struct {
        const char* name;
        std::vector<std::size_t> micCounts;
        double micW;
        int perLine;
    } rows[] = {
        {"no rows", {}, 26, 1},
        {"rows without mics", {0, 0}, 26, 1},
        {"one mic", {1}, 26, 1},
        {"three mics", {3, 1, 0}, 60, 3},
        {"thirty-two mics", {32}, 553, 32},
        {"thirty-three mics", {33, 2}, 553.89, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const double micW = PDF::micColumnWidth(rowsWithMics(row.micCounts));
        EXPECT_NEAR(micW, row.micW, 1e-9);
        // Takes the computed width, not the expected one, so the two functions are shown to agree:
        // a column sized for 32 squares must also hold 32.
        EXPECT_EQ(PDF::badgesPerLine(micW), row.perLine);
    }
}

TEST(MicPlotPDFTest, MeasuresRowsByNameAndMicLines)
{
    // The name and mic columns share 713.89 points; the widest mic column leaves 160 for the name.
    const double micW = 553.89;
    const double nameW = 713.89 - micW;
    std::vector<qint64> thirtyThree;
    for (qint64 i = 1; i <= 33; ++i)
        thirtyThree.push_back(i <= 32 ? i : 1);

    // 36 is the least height of a row: one line of squares with its insets takes only 14 + 12 =
    // 26, so having no mics or three makes no difference.
    EXPECT_EQ(PDF::measureRow("Opening", {}, nameW, micW), 36);
    EXPECT_EQ(PDF::measureRow("开场 合唱", {1, 2, 3}, nameW, micW), 36);
    // The 33rd square opens a second line 17 below: 14 + 3 + 14, plus the insets.
    EXPECT_EQ(PDF::measureRow("Opening", thirtyThree, nameW, micW), 31 + 12);
    // A name wider than its column wraps between characters and makes the row taller.
    const double wrapped = PDF::measureRow(QString(60, u'话'), {}, nameW, micW);
    EXPECT_GT(wrapped, 36);
    // Heights are whole points, rounded up.
    EXPECT_EQ(wrapped, std::ceil(wrapped));
    EXPECT_GT(PDF::measureRow(QString(200, u'x'), {}, nameW, micW), 36);
}

// Each of these rows is 36 high. Thirteen take 468 and fit on a page; a fourteenth would bring
// them to 504, which no longer fits and starts page 2.
TEST(MicPlotPDFTest, PaginatesRowsAndLetsAnOversizeRowStandAlone)
{
    const double micW = 26;
    const double nameW = 713.89 - micW;
    std::vector<PDF::Row> fourteen(14, PDF::Row{"#1", "Scene", {1}});
    const std::vector<PDF::Page> pages = PDF::paginate(fourteen, nameW, micW);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 13u);
    EXPECT_EQ(pages[1].size(), 1u);

    // An empty plot still gets one page, so the document is never without any.
    EXPECT_EQ(PDF::paginate({}, nameW, micW).size(), 1u);

    const PDF::Row tall{"#2", QString(6000, u'长'), {}};
    // Makes sure the row really is taller than the whole space for rows; otherwise the split below
    // would prove nothing.
    ASSERT_GT(PDF::measureRow(tall.name, {}, nameW, micW), PDF::rowLimit - PDF::firstRowTop);
    const std::vector<PDF::Page> split =
        PDF::paginate({fourteen[0], tall, fourteen[0]}, nameW, micW);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], PDF::Page{tall});
}

// Mics outside 1 to the mic count are dropped and the rest sorted, with repeats kept: {12, 3, 40,
// 0} becomes {3, 12} and {5, 5, 1} becomes {1, 5, 5}. A missing or empty number gives no "#". Only
// an empty name is replaced; one made of blanks stays, and numbers are not trimmed either.
TEST(MicPlotPDFTest, BuildsRowsFromTheRecords)
{
    const std::vector<MicPlotRecord> records{
        {"a", "Opening", "12", {12, 3, 40, 0}},
        {"b", "", std::nullopt, {5, 5, 1}},
        {"c", "  ", QString(), {}},
        {"d", "Finale", " 7 ", {33}},
    };
    const std::vector<PDF::Row> rows = PDF::makeRows(records, 32);
    const std::vector<PDF::Row> expected{
        {"#12", "Opening", {3, 12}},
        {"", "未命名", {1, 5, 5}},
        {"", "  ", {}},
        {"# 7 ", "Finale", {}},
    };
    EXPECT_EQ(rows, expected);

    EXPECT_EQ(PDF::effectiveMicCount(0), 1);
    EXPECT_EQ(PDF::effectiveMicCount(-5), 1);
    // A mic count of 0 is raised to 1, so of {5, 5, 1} only mic 1 remains.
    EXPECT_EQ(PDF::makeRows(records, PDF::effectiveMicCount(0))[1].mics, std::vector<qint64>{1});
}

// The PDF as poppler's tools read it.
struct PopplerTest : ::testing::Test {
    // Each test has its own fixture and so its own folder, deleted with it; that is why the same
    // file names can be used again.
    QTemporaryDir dir;

    // ASSERT works only in functions returning void, so the helpers here use EXPECT: a missing
    // tool marks the test as failed, but the test goes on with an empty path.
    static QString tool(const QString& name)
    {
        const QString path = QStandardPaths::findExecutable(name);
        EXPECT_FALSE(path.isEmpty()) << name.toStdString()
                                     << " is missing: scripts/install-deps.sh installs "
                                        "poppler-utils";
        return path;
    }

    // The QFile closes on return, which flushes it, so a tool started afterwards reads the
    // complete document.
    QString write(const QByteArray& bytes, const QString& name = "plot.pdf")
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QString run(const QString& name, const QStringList& arguments)
    {
        QProcess process;
        process.start(tool(name), arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << name.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // With -singlefile pdftoppm names its output exactly prefix + ".png", without a page number of
    // its own. If no image was written the result is a null QImage, which callers check before
    // reading pixels.
    QImage page(const QString& pdf, int number)
    {
        const QString prefix = dir.filePath(QStringLiteral("page%1").arg(number));
        run("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", QString::number(number), "-l",
                         QString::number(number), pdf, prefix});
        return QImage(prefix + ".png");
    }
};

// Fourteen rows are one more than a page holds, so page 2 gets a single row. The first record's
// mics are out of order and partly out of range, to show sorting and filtering in the printed
// result.
std::vector<MicPlotRecord> fourteenRecords()
{
    std::vector<MicPlotRecord> records;
    for (int i = 1; i <= 14; ++i) {
        records.push_back(
            record(i % 2 ? QStringLiteral("第%1场 森林").arg(i) : QStringLiteral("Scene %1").arg(i),
                   QString::number(i), {qint64(i % 8) + 1}));
    }
    records[0].mics = {12, 3, 40, 0};
    return records;
}

TEST_F(PopplerTest, PrintsTwoA4LandscapePagesWithEmbeddedFontsAndTheTable)
{
    const std::optional<QByteArray> bytes = PDF::render(fourteenRecords(), 32, fixedDate);
    ASSERT_TRUE(bytes);
    const QString pdf = write(*bytes);

    const QString info = run("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    const QRegularExpressionMatch size =
        QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // A4 on its side is 297 x 210 mm; at 72 points to 25.4 mm that is 841.89 x 595.28.
    EXPECT_EQ(size.captured(1), "841.89");
    EXPECT_EQ(size.captured(2), "595.28");

    // pdffonts: a header of two lines, then one line per font with "emb" in the fifth column.
    const QStringList fonts = run("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts) {
        const QStringList columns = font.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5) << font.toStdString();
        // Counted from the end because a font type such as "CID TrueType" contains a space itself.
        // The last five columns are emb, sub, uni, and the object's number and generation.
        EXPECT_EQ(columns[columns.size() - 5], "yes") << font.toStdString();
    }

    // In content order: each row is one line.
    const QString text = run("pdftotext", {"-raw", pdf, "-"});
    for (const char* expected :
         {"Mic Plot", "编号", "名称", "话筒", "第1场 森林", "第13场 森林", "Scene 2", "#14",
          "1 / 2", "2 / 2", "2024-03-05 14:07", "话筒数量 32"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The first row's mics print ascending, without those outside 1...32.
    const QString firstRow = text.split('\n').filter("第1场 森林").value(0);
    // The pattern is tied to the end of the line, so nothing may follow the 12. If no line
    // matched, value(0) is an empty string and this check fails.
    EXPECT_TRUE(firstRow.contains(QRegularExpression("\\b3\\s+12\\s*$"))) << firstRow.toStdString();
    EXPECT_FALSE(firstRow.contains("40"));
    // Thirteen rows on page 1, the fourteenth on page 2.
    const QStringList pages = text.split('\f');
    // pdftotext ends every page with a form feed, so the split yields an empty piece after the
    // last page.
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("第13场 森林"));
    EXPECT_FALSE(pages[0].contains("#14"));
    EXPECT_TRUE(pages[1].contains("#14"));
}

TEST_F(PopplerTest, TheTextLayerGivesBackEveryCharacterDrawn)
{
    // Common Hanzi (many share their glyph with a Kangxi or CJK radical code point in Noto
    // CJK), kana and Hangul, each name on a row of its own.
    const QStringList names = {
        "一 大 长 门 人 口 山 水",  "火 木 金 土 日 月 女 子",    "马 鱼 鸟 车 见 风 飞 龙",
        "心 手 目 耳 言 走 食 雨",  "中国 上海 北京 长城 大门",   "あいうえお かきくけこ",
        "カタカナ テスト ひらがな", "한국어 안녕하세요 가나다라", "第1场 森林 Scene 2 (Mixed)",
    };
    std::vector<MicPlotRecord> records;
    for (int i = 0; i < names.size(); ++i)
        records.push_back(record(names[i], QString::number(i + 1), {1}));
    const auto bytes = PDF::render(records, 2, fixedDate);
    ASSERT_TRUE(bytes);
    const QString pdf = write(*bytes);
    const QString text = run("pdftotext", {"-raw", pdf, "-"});
    for (const QString& name : names)
        EXPECT_TRUE(text.contains(name)) << name.toStdString() << "\n" << text.toStdString();
    // This range holds the CJK and Kangxi radicals. U+2F00 looks just like 一, U+4E00, but is
    // another character, so searching for or copying the name would go wrong though the page looks
    // right.
    for (const QChar c : text)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            << "radical U+" << QString::number(c.unicode(), 16).toStdString();
    // The rewritten document still reads as a whole: every cross-reference entry points at
    // its object.
    const QByteArray& out = *bytes;
    const qsizetype xref =
        out.mid(out.lastIndexOf("startxref") + 9).trimmed().split('\n')[0].toLongLong();
    // The table begins with the line "xref", then "0 N" with the number of entries, then the entry
    // for object 0, so object k stands at table[2 + k]. An entry in use such as "0000000015 00000
    // n " says that its object begins at byte 15; free entries end in "f " and are passed over.
    ASSERT_TRUE(out.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> table = out.mid(xref).split('\n');
    const int entries = table[1].split(' ')[1].toInt();
    for (int object = 1; object < entries; ++object) {
        const QByteArray entry = table[2 + object];
        if (entry.endsWith("n ")) {
            EXPECT_TRUE(out.mid(entry.left(10).toLongLong())
                            .startsWith(QByteArray::number(object) + " 0 obj"))
                << object;
        }
    }
    EXPECT_TRUE(run("pdfinfo", {pdf}).contains("Pages:"));
    const QImage image = page(pdf, 1);
    ASSERT_FALSE(image.isNull());
    image.save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/MicPlotPDF-hanzi-kana-hangul.png"));
}

TEST_F(PopplerTest, ALineFeedInANameBreaksTheLine)
{
    const auto bytes = PDF::render(
        {record("Line one\nLine two", "1", {1}), record("Single", "2", {1})}, 4, fixedDate);
    ASSERT_TRUE(bytes);
    const QString pdf = write(*bytes);
    page(pdf, 1).save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/MicPlotPDF-line-feed.png"));
    const QString text = run("pdftotext", {"-raw", pdf, "-"});
    EXPECT_FALSE(text.contains("Line oneLine two")) << text.toStdString();
    const QStringList lines = text.split('\n');
    // indexOf with a pattern has to match the whole line, hence the ".*" for whatever follows the
    // name.
    const qsizetype first = lines.indexOf(QRegularExpression("^#1 Line one.*"));
    ASSERT_GE(first, 0) << text.toStdString();
    EXPECT_TRUE(lines.value(first + 1).startsWith("Line two")) << text.toStdString();
    // Two lines of 13 points make the row taller than one line does.
    EXPECT_GT(PDF::measureRow("Line one\nLine two", {1}, 600, 26),
              PDF::measureRow("Line one", {1}, 600, 26));
}

TEST_F(PopplerTest, PrintsAMicCountBelowOneAsOne)
{
    const std::optional<QByteArray> bytes =
        PDF::render({record("Opening", "1", {1, 2})}, 0, fixedDate);
    ASSERT_TRUE(bytes);
    const QString text = run("pdftotext", {"-raw", write(*bytes), "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("话筒数量 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 / 1")));
}

TEST_F(PopplerTest, DrawsWhiteSquaresAndGreyRulesOnBlack)
{
    std::vector<MicPlotRecord> records = fourteenRecords();
    const std::optional<QByteArray> bytes = PDF::render(records, 32, fixedDate);
    ASSERT_TRUE(bytes);
    const QImage image = page(write(*bytes), 1);
    ASSERT_FALSE(image.isNull());
    // The page is 841.89 x 595.28 points, so the image size depends on how the tool rounds.
    ASSERT_NEAR(image.width(), 842, 1);
    ASSERT_NEAR(image.height(), 595, 1);

    const auto expectBlack = [&](int x, int y) {
        EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::black)) << x << ", " << y;
    };
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
          QPoint(image.width() - 1, image.height() - 1)})
        expectBlack(corner.x(), corner.y());
    expectBlack(300, 40);  // between the title and the date line
    expectBlack(300, 580); // beside the page number
    expectBlack(20, 300);  // left of the table

    // The first row's first square: 6 in from the mic column and 6 below the row's top.
    const double micW = 17 * 2 + 9; // the widest row has 2 mics after filtering
    const int left = int(std::ceil(PDF::tableRight - micW + 6));
    // Probes near three corners of the 14-point square, clear of the digits in its middle.
    for (const QPoint inside :
         {QPoint(left + 1, 103), QPoint(left + 12, 103), QPoint(left + 1, 114)}) {
        const QColor seen = image.pixelColor(inside);
        // Digits are black inside the square; its border pixels stay white.
        EXPECT_EQ(seen, QColor(Qt::white)) << inside.x() << ", " << inside.y();
    }
    // Three pixels left of the square lies within the inset of 6, so the background must show.
    expectBlack(left - 3, 108);

    // The left rule: grey, not white, beside the rows.
    const int rule = std::max(qGray(image.pixel(31, 300)), qGray(image.pixel(32, 300)));
    // The thin rule can fall on either pixel or be spread over both, so the brighter one is
    // judged, between wide bounds: above 40 something is drawn, below 200 it is not white.
    EXPECT_GT(rule, 40);
    EXPECT_LT(rule, 200);
}

TEST_F(PopplerTest, WrapsLongNamesAndRunsManyMicsOntoFurtherLines)
{
    std::vector<qint64> thirtyThree;
    for (qint64 i = 1; i <= 32; ++i)
        thirtyThree.push_back(i);
    thirtyThree.push_back(7); // a repeat: the 33rd square
    const std::vector<MicPlotRecord> records{
        record("Everyone", "1", thirtyThree),
        record(QString(120, u'话') + "end", "123456789012345", {2}),
        record("", std::nullopt, {}),
    };
    const std::optional<QByteArray> bytes = PDF::render(records, 32, fixedDate);
    ASSERT_TRUE(bytes);
    const QString pdf = write(*bytes);
    const QImage image = page(pdf, 1);
    ASSERT_FALSE(image.isNull());
    image.save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/MicPlotPDF-wrapped-and-many-mics.png"));

    // 32 squares on the first line, the 33rd 17 below the first, all inside the mic column.
    const int left = int(std::ceil(PDF::tableRight - PDF::maximumMicColumn + 6));
    EXPECT_EQ(image.pixelColor(left + 1, 103), QColor(Qt::white));
    // The 32nd square starts 31 * 17 = 527 to the right of the first.
    EXPECT_EQ(image.pixelColor(left + 31 * 17 + 1, 103), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(left + 1, 103 + 17), QColor(Qt::white));
    // The second place on the second line stays empty, so just one square was carried over.
    EXPECT_NE(image.pixelColor(left + 17 + 1, 103 + 17), QColor(Qt::white));

    const QString text = run("pdftotext", {"-raw", pdf, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("未命名")));
    EXPECT_TRUE(text.contains(QStringLiteral("…"))) << "the long number is cut";
    EXPECT_FALSE(text.contains(QStringLiteral("123456789012345")));
    EXPECT_TRUE(text.contains(QStringLiteral("—"))) << "the row without mics";
    // The name wraps between characters, also inside a word.
    EXPECT_GE(text.count(
                  QRegularExpression(QStringLiteral("^话+$"), QRegularExpression::MultilineOption)),
              9);
    // The 33 mics push their column to its maximum, leaving the name 160 points. Where exactly
    // "end" is broken follows from that width and the font, so changing either moves this break.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("话en\\nd\\n"))));
}

TEST_F(PopplerTest, KeepsAThousandRowPlotSmall)
{
    std::vector<MicPlotRecord> records;
    // Each mic list is 1, 2 and a third from 3 to 32, all within the mic count and without
    // repeats.
    for (int i = 0; i < 1000; ++i)
        records.push_back(record(QStringLiteral("第%1场 合唱与独白").arg(i), QString::number(i),
                                 {1, 2, qint64(i % 30) + 3}));
    const std::optional<QByteArray> bytes = PDF::render(records, 32, fixedDate);
    ASSERT_TRUE(bytes);
    // The limit allows about 40 KB for each of the 77 pages, fonts included.
    EXPECT_LT(bytes->size(), 3 * 1024 * 1024);
    const QString info = run("pdfinfo", {write(*bytes)});
    // At 13 rows a page, 76 full pages hold 988 rows and the last one takes the remaining 12.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+77\\n"))) << info.toStdString();
}

} // namespace
} // namespace vantrel
