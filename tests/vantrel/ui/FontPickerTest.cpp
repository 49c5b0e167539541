/*
 * Drives a real FontPicker through its combo box and checks the rows it offers, the name it holds
 * and the changes it reports. The fixture feeds it from a made-up list of installed fonts and a
 * LocalizedString, and both can change while a picker is alive. Tests then process events so that
 * the picker can refresh before its rows are read. Picks made by key must emit fontNameChanged,
 * while values set through setFontName must not.
 */
#include "ui/FontPicker.h"

#include "text/FontManager.h"
#include "text/LocalizedString.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;

namespace {

// Member order matters: defaults needs the directory, and texts needs defaults and notifications.
// They are destroyed in reverse, after the pickers, which are local to each test.
struct FontPickerTest : ::testing::Test {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    NotificationCenter notifications;
    LocalizedString texts{defaults, notifications};
    QList<FontFamily> installed{{"Alpha", {{"Alpha-Regular", "Regular"}, {"Alpha-Bold", "Bold"}}},
                                {"Beta", {{"Beta", "Regular"}}}};
    // The provider reads `installed` at each call, so a test edits that list and calls loadFonts()
    // again to act out a new scan.
    FontManager fonts{[this] { return installed; }};

    FontPickerTest()
    {
        texts.registerStringsInto();
        fonts.loadFonts();
    }

    static QStringList rows(const FontPicker& picker)
    {
        QStringList rows;
        for (int i = 0; i < picker.comboBox()->count(); ++i)
            rows << picker.comboBox()->itemText(i);
        return rows;
    }

    // The operator picks a row with the keyboard, as the pull-down's own keys do.
    static void pick(FontPicker& picker, int row)
    {
        QComboBox* box = picker.comboBox();
        // Row 0 has no row above it to step down from, so Home reaches it instead.
        if (row == 0) {
            QTest::keyClick(box, Qt::Key_Home);
            return;
        }
        // Moves to the row above in code, then lets the Down key make the real choice. For row 3
        // the box is set to 2 and the key lands on 3; only the key step may report a name.
        box->setCurrentIndex(row - 1);
        QTest::keyClick(box, Qt::Key_Down);
    }
};

} // namespace

TEST_F(FontPickerTest, OffersTheSystemFontThenEveryListedFontInListOrder)
{
    FontPicker picker(fonts, texts);
    EXPECT_EQ(picker.label()->text(), "字体");
    // Alpha-Bold comes before Alpha-Regular although `installed` names Regular first, so the rows
    // follow the font manager's order.
    EXPECT_EQ(rows(picker), (QStringList{"系统默认", "Alpha-Bold", "Alpha-Regular", "Beta"}));
    EXPECT_LE(picker.comboBox()->maximumWidth(), 200);
    EXPECT_EQ(picker.fontName(), std::nullopt);
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);

    installed.clear();
    fonts.loadFonts();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(picker), QStringList{"系统默认"}); // the system row stays with no fonts listed
}

TEST_F(FontPickerTest, PickingARowWritesTheOptionalName)
{
    FontPicker picker(fonts, texts);
    std::vector<std::optional<QString>> written;
    QObject::connect(&picker, &FontPicker::fontNameChanged,
                     [&](const std::optional<QString>& name) { written.push_back(name); });

    pick(picker, 3);
    pick(picker, 1);
    pick(picker, 0);
    // Rows 3, 1 and 0 give Beta, Alpha-Bold and no name. Three entries also prove that the in-code
    // moves inside pick() wrote nothing.
    const std::vector<std::optional<QString>> expected{QString("Beta"), QString("Alpha-Bold"), std::nullopt};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(picker.fontName(), std::nullopt);

    // The model's value selects its row without writing it back.
    picker.setFontName(QString("Alpha-Regular"));
    EXPECT_EQ(picker.comboBox()->currentIndex(), 2);
    picker.setFontName(std::nullopt);
    EXPECT_EQ(picker.comboBox()->currentIndex(), 0);
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(FontPickerTest, LabelAndSystemRowFollowTheLanguageAtOnce)
{
    FontPicker picker(fonts, texts);
    picker.setFontName(QString("Beta"));
    const struct {
        AppLanguage language;
        const char* label;
        const char* systemDefault;
    } cases[] = {
        {AppLanguage::english, "Font", "System Default"},
        {AppLanguage::japanese, "フォント", "システムデフォルト"},
        {AppLanguage::traditionalChinese, "字體", "系統預設"},
        {AppLanguage::simplifiedChinese, "字体", "系统默认"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(rawValue(row.language).toStdString());
        texts.setCurrentLanguage(row.language);
        QCoreApplication::processEvents(); // the view's refresh turn
        EXPECT_EQ(picker.label()->text(), QString::fromUtf8(row.label));
        EXPECT_EQ(picker.comboBox()->itemText(0), QString::fromUtf8(row.systemDefault));
        // The system row plus three fonts: a relabel must not add rows or drop them.
        EXPECT_EQ(picker.comboBox()->count(), 4);
        EXPECT_EQ(picker.comboBox()->currentIndex(), 3); // the choice survives the relabel
    }
}

TEST_F(FontPickerTest, AFontNoLongerInstalledSelectsNoRowAndIsKeptUntilThePick)
{
    FontPicker picker(fonts, texts);
    int writes = 0;
    QObject::connect(&picker, &FontPicker::fontNameChanged, [&] { ++writes; });

    picker.setFontName(QString("Gone-Regular"));
    EXPECT_EQ(picker.comboBox()->currentIndex(), -1);
    // A language change and a new font scan both refresh the picker while its name has no row.
    // Neither may replace the name or report a change.
    texts.setCurrentLanguage(AppLanguage::english);
    fonts.loadFonts();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.comboBox()->currentIndex(), -1);
    EXPECT_EQ(picker.fontName(), QString("Gone-Regular"));
    EXPECT_EQ(writes, 0);

    // Installed again (a later scan lists it): its row is selected.
    installed.append({"Gone", {{"Gone-Regular", "Regular"}}});
    fonts.loadFonts();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.comboBox()->currentText(), "Gone-Regular");

    picker.setFontName(QString("Other-Missing"));
    // Starts with no row selected: the box goes to row 0, then Down picks row 1. The single write
    // is this pick; both setFontName calls and the refreshes added none.
    pick(picker, 1);
    EXPECT_EQ(picker.fontName(), QString("Alpha-Bold"));
    EXPECT_EQ(writes, 1);
}
