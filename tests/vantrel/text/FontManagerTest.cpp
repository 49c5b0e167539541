/*
 * Checks that a font scan becomes one flat list of PostScript names, without duplicates or empty
 * names and sorted by code point. Most tests hand the manager a made-up source, call loadFonts()
 * and read availableFonts. The shared manager is instead compared with the fonts that fontconfig
 * reports on the machine.
 */
#include "text/FontManager.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;

namespace {

// Builds a name from one code point plus UTF-8 text. A code point above U+FFFF takes two UTF-16
// units, so 0x1D400 is stored as D835 DC00.
QString fromUcs4(char32_t codePoint, const char* rest)
{
    return QString::fromUcs4(&codePoint, 1) + QString::fromUtf8(rest);
}

bool isStrictlyOrdered(const QStringList& names)
{
    // Looks for a neighbouring pair whose left name is not less than the right one. Equal
    // neighbours count as such a pair, so a pass rules out duplicates too; an empty list passes.
    return std::adjacent_find(names.cbegin(), names.cend(), [](const QString& a, const QString& b) {
               return !FontManager::codePointLess(a, b);
           }) == names.cend();
}

} // namespace

TEST(FontManagerTest, ListsEachPostScriptNameOnceInCodePointOrder)
{
    int scans = 0;
    FontManager fonts([&] {
        ++scans;
        // Nine faces here have a name. The second "Helvetica" is merged with the first and the
        // nameless faces are dropped, which leaves the eight expected names.
        return QList<FontFamily>{
            {"Helvetica", {{"Helvetica-Bold", "Bold"}, {"Helvetica", "Regular"}}},
            {"Helvetica Neue", {{"Helvetica", "Regular"}}}, // same face name in another family
            {"Empty", {}},
            {"Broken", {{}, {"", "Regular"}}},
            {"arial", {{"arial", "Regular"}, {"Zapfino"}}},
            {"Emoji", {{fromUcs4(0x1D400, "Math")}, {fromUcs4(0xFF21, "Wide")}}},
            {"Accents", {{"\xc3\x89lan"}, {"Elan"}}},
        };
    });
    EXPECT_TRUE(fonts.availableFonts.get().isEmpty());
    EXPECT_EQ(scans, 0); // the scan waits for loadFonts

    std::vector<QStringList> published;
    Subscription subscription =
        fonts.availableFonts.subscribe([&](const QStringList& names) { published.push_back(names); });
    fonts.loadFonts();

    // Upper case before lower case, accents after ASCII, and a face above U+FFFF after one
    // just below it (plain UTF-16 unit order would put it first).
    const QStringList expected{"Elan", "Helvetica", "Helvetica-Bold", "Zapfino", "arial",
                               "\xc3\x89lan", fromUcs4(0xFF21, "Wide"), fromUcs4(0x1D400, "Math")};
    EXPECT_EQ(fonts.availableFonts.get(), expected);
    EXPECT_EQ(scans, 1);
    ASSERT_EQ(published.size(), 2u); // the value at subscription, then one publication
    EXPECT_EQ(published.back(), expected);
}

TEST(FontManagerTest, CodePointOrder)
{
    // The surrogate rows are the ones that plain QString comparison gets wrong: U+10000 starts
    // with unit D800, below E000, yet has to sort after U+E000.
    const struct {
        QString a;
        QString b;
        bool less;
    } rows[] = {
        {"A", "B", true},
        {"Z", "a", true},
        {"a", "Z", false},
        {"Arial", "Arial-Bold", true},
        {"Arial-Bold", "Arial", false},
        {"", "A", true},
        {"A", "A", false},
        {fromUcs4(0xFFFD, ""), fromUcs4(0x10000, ""), true},
        {fromUcs4(0x10000, ""), fromUcs4(0xE000, ""), false},
        {fromUcs4(0x1F600, "a"), fromUcs4(0x1F601, ""), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE((row.a + " < " + row.b).toStdString());
        EXPECT_EQ(FontManager::codePointLess(row.a, row.b), row.less);
    }
}

TEST(FontManagerTest, NoFontsGiveAnEmptyList)
{
    FontManager none([] { return QList<FontFamily>{}; });
    none.loadFonts();
    EXPECT_TRUE(none.availableFonts.get().isEmpty());

    // A default-constructed source has to give an empty list as well, just like a source that
    // finds nothing.
    FontManager noSource(FontSource{});
    noSource.loadFonts();
    EXPECT_TRUE(noSource.availableFonts.get().isEmpty());
}

// Against fontconfig's own command-line tool, when the machine has it.
TEST(FontManagerTest, SharedListMatchesFontconfig)
{
    FontManager& shared = FontManager::shared();
    EXPECT_EQ(&shared, &FontManager::shared());
    // Read without a loadFonts() call, so shared() itself has to hand out a manager that is
    // already loaded.
    const QStringList names = shared.availableFonts.get();
    EXPECT_TRUE(isStrictlyOrdered(names));

    const QString fcList = QStandardPaths::findExecutable("fc-list");
    if (fcList.isEmpty())
        GTEST_SKIP() << "fc-list is not installed";
    QProcess process;
    process.start(fcList, {":", "postscriptname"});
    // False on a timeout of 30 seconds and also when the tool could not be started.
    ASSERT_TRUE(process.waitForFinished(30000));
    QStringList expected;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        const QString prefix = ":postscriptname=";
        // Skips the empty piece after the last newline and entries whose name is blank.
        if (line.startsWith(prefix) && line.size() > prefix.size())
            expected.append(line.mid(prefix.size()));
    }
    expected.removeDuplicates();
    std::sort(expected.begin(), expected.end(), &FontManager::codePointLess);
    EXPECT_EQ(names, expected);
}
