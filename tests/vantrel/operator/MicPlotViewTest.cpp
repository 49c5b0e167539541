/*
 * Drives the mic plot window and its per-cue editor sheet against a show model, checking that
 * clicks end up in the model and that model changes come back to the widgets. The tests put
 * records, assignments and a mic count into the model with setPlot, act through synthesized mouse,
 * key and wheel events, and run the event loop with settle before they compare. That step matters
 * because some updates are queued rather than delivered inside the call. The second fixture builds
 * on the first and adds opening the sheet and checking that it has closed.
 */
#include "operator/MicPlotView.h"
#include "operator/MicCountStepper.h"
#include "operator/MicEditorSheet.h"
#include "operator/MicPlotExport.h"
#include "operator/MicPlotExportButton.h"
#include "operator/MicPlotRow.h"
#include "operator/OneLineLabel.h"
#include "ui/SwitchToggle.h"

#include "cueviews/MicBadge.h"

#include "support/ReadyLinkFixture.h"
#include "support/Screenshots.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Members are built in declaration order, so the model exists before the view that takes it. On
// the way down countWatch goes before countWrites, the vector its callback appends to.
struct MicPlotViewTest : test::ReadyLinkFixture {
    OSCManager& model = buildReady();
    MicPlotView view{model};
    std::vector<qint64> countWrites;
    Subscription countWatch;

    MicPlotViewTest()
    {
        view.resize(760, 640);
        view.show();
        settle();
    }

    void settle()
    {
        // Handling one event may post another, so a single pass could stop halfway through a chain
        // of updates.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The plot as the show model keeps it: records, their assignments and the mic count.
    void setPlot(std::vector<MicPlotRecord> records, qint64 micCount)
    {
        model.micCount = micCount;
        QHash<QString, std::vector<qint64>> assignments;
        // The assignments are derived from the records' own mics, so the two stores agree. A
        // record without mics gets no entry rather than an empty one.
        for (const MicPlotRecord& record : records) {
            if (!record.mics.empty())
                assignments.insert(record.id, record.mics);
        }
        model.micAssignments = assignments;
        model.micPlotRecords = std::move(records);
        settle();
    }

    void watchCountWrites()
    {
        countWrites.clear();
        countWatch =
            model.micCount.subscribe([this](qint64 count) { countWrites.push_back(count); });
        countWrites.clear(); // subscribe hands the current value at once
    }

    const MicPlotRecord& record(const QString& id) const
    {
        for (const MicPlotRecord& r : model.micPlotRecords.get()) {
            if (r.id == id)
                return r;
        }
        static const MicPlotRecord none;
        // ADD_FAILURE marks the test failed without leaving the function, which a fatal assertion
        // could not do in one that returns a value. The empty static record lets callers go on
        // comparing, so a missing id shows up as failures and not as a crash.
        ADD_FAILURE() << "no record " << id.toStdString();
        return none;
    }

    MicPlotRow* row(std::size_t index) const
    {
        const auto rows = view.rows();
        return index < rows.size() ? rows[index] : nullptr;
    }

    static MicBadge* badge(const QList<MicBadge*>& badges, qint64 number)
    {
        for (MicBadge* b : badges) {
            if (b->face().number == number)
                return b;
        }
        return nullptr;
    }

    static std::vector<qint64> numbers(const QList<MicBadge*>& badges, bool litOnly = false)
    {
        std::vector<qint64> result;
        for (MicBadge* b : badges) {
            if (!litOnly || b->face().lit)
                result.push_back(b->face().number);
        }
        // Sorting makes the result independent of the order on screen, so this helper cannot check
        // that order.
        std::sort(result.begin(), result.end());
        return result;
    }
};

// Mic 12 is the highest and is shared by two cues, so lowering the count to 11 has something to
// cut off. One cue has neither name nor number, and one number has spaces around it.
std::vector<MicPlotRecord> twelveMicPlot()
{
    return {
        {"cue-1", "Opening", "1", {1, 5, 12}},
        {"cue-2", "", std::nullopt, {3}},
        {"cue-3", "Finale", " 7 ", {2, 12}},
    };
}

TEST_F(MicPlotViewTest, TheStepperChangesTheCountOnlyByOneClickAtATime)
{
    setPlot(twelveMicPlot(), 12);
    MicCountStepper* stepper = view.stepper();
    EXPECT_EQ(stepper->label()->text(), "话筒数量 12");
    watchCountWrites();

    // The wheel and the keys over it change nothing; nothing in it takes focus.
    for (QWidget* target : {static_cast<QWidget*>(stepper), static_cast<QWidget*>(stepper->label()),
                            static_cast<QWidget*>(stepper->decrementButton()),
                            static_cast<QWidget*>(stepper->incrementButton())}) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // Qt counts 120 units of angle delta per notch of an ordinary wheel, so this is one and
        // three notches each way. The event is sent straight to the widget, wherever the real
        // pointer is.
        for (int delta : {120, -120, 360, -360}) {
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
        EXPECT_EQ(target->focusPolicy(), Qt::NoFocus);
    }
    // Keys go where the window sends them: the focused widget, never the stepper.
    view.activateWindow();
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Minus, Qt::Key_Plus, Qt::Key_Space,
                        Qt::Key_Return, Qt::Key_3}) {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_FALSE(focused && stepper->isAncestorOf(focused));
        QTest::keyClick(focused ? focused : &view, key);
    }
    settle();
    EXPECT_TRUE(countWrites.empty());
    EXPECT_EQ(record("cue-1").mics, (std::vector<qint64>{1, 5, 12}));

    QTest::mouseClick(stepper->decrementButton(), Qt::LeftButton);
    settle();
    // One click gives one write, 12 to 11. Lowering the count also takes mic 12 out of the cue's
    // assignments, so {1, 5, 12} becomes {1, 5}.
    EXPECT_EQ(countWrites, std::vector<qint64>{11});
    EXPECT_EQ(stepper->label()->text(), "话筒数量 11");
    EXPECT_EQ(record("cue-1").mics, (std::vector<qint64>{1, 5}));

    setPlot(twelveMicPlot(), 32);
    EXPECT_FALSE(stepper->incrementButton()->isEnabled());
    EXPECT_TRUE(stepper->decrementButton()->isEnabled());
    setPlot(twelveMicPlot(), 1);
    EXPECT_FALSE(stepper->decrementButton()->isEnabled());
    // Watching starts after setPlot, so its own write of 1 is not recorded. The click on the
    // disabled button writes nothing and the next one steps from 1 to 2, which leaves a single
    // write.
    watchCountWrites();
    QTest::mouseClick(stepper->decrementButton(), Qt::LeftButton);
    QTest::mouseClick(stepper->incrementButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(countWrites, std::vector<qint64>{2});
}

TEST_F(MicPlotViewTest, ShowsTheHintUntilThereAreRecords)
{
    EXPECT_TRUE(view.hint()->isVisible());
    EXPECT_EQ(view.hint()->text(), MicPlotView::hintText);
    EXPECT_FALSE(view.list()->isVisible());
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_TRUE(view.rows().empty());
    test::saveScreenshot(view, "hint");

    setPlot(twelveMicPlot(), 12);
    EXPECT_FALSE(view.hint()->isVisible());
    EXPECT_TRUE(view.list()->isVisible());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.exportButton()->toolTip(), "导出黑底 PDF");
    EXPECT_EQ(view.exportButton()->size(), QSize(100, 34));
}

// The rows follow QLab's cue list: when QLab left it incomplete, a line under them says which
// list; the crawl's other texts (reading, none, not connected) are not the window's business.
TEST_F(MicPlotViewTest, SaysWhenQLabLeftTheCueListIncomplete)
{
    // The view shows this text but leaves out those in the loop further down, so it decides by
    // what the message says and not just by whether there is one.
    const QString notice =
        QStringLiteral("QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，播放 CUE 不完整");
    setPlot(twelveMicPlot(), 12);
    EXPECT_FALSE(view.notice()->isVisible());

    model.micPlotLoading = false;
    model.micPlotMessage = notice;
    settle();
    EXPECT_TRUE(view.notice()->isVisible());
    EXPECT_EQ(view.notice()->text(), notice);
    test::saveScreenshot(view, "list");

    setPlot({}, 12);
    EXPECT_TRUE(view.hint()->isVisible());
    EXPECT_TRUE(view.notice()->isVisible());
    test::saveScreenshot(view, "hint");

    for (const char* text : {"这个工作区里没有播放 CUE", "还没有连上 QLab", ""}) {
        model.micPlotMessage = QString::fromUtf8(text);
        settle();
        EXPECT_FALSE(view.notice()->isVisible()) << text;
    }
    model.micPlotMessage = notice;
    // The message is again the one that was shown above, so here the loading flag alone hides it.
    model.micPlotLoading = true; // a new crawl reads the list again
    settle();
    EXPECT_FALSE(view.notice()->isVisible());
}

TEST_F(MicPlotViewTest, ListsEveryRecordWithItsNumberNameAndMics)
{
    // {12, 1, 5} is unsorted, so a row that sorted its mics would be noticed. {20, 0} lies outside
    // 1 to 12: the row drops both numbers and shows the dash, as if the cue had no mics.
    setPlot(
        {
            {"cue-1", "Opening", "1", {12, 1, 5}},
            {"cue-2", "", std::nullopt, {3}},
            {"cue-3", "Finale", " 7 ", {2}},
            {"cue-4", "Bows", "", {20, 0}},
        },
        12);
    ASSERT_EQ(view.rows().size(), 4u);
    test::saveScreenshot(view, "list");

    const struct {
        const char* number;
        const char* name;
        std::vector<qint64> mics; // empty: the dash
    } expected[] = {
        {"#1", "Opening", {12, 1, 5}},
        {"", "未命名", {3}},
        {"# 7 ", "Finale", {2}},
        {"", "Bows", {}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        MicPlotRow* r = row(i);
        EXPECT_EQ(r->numberLabel()->text(), expected[i].number);
        EXPECT_EQ(r->nameLabel()->text(), expected[i].name);
        EXPECT_GE(r->numberLabel()->width(), 72);
        std::vector<qint64> shown;
        for (MicBadge* b : r->badges()) {
            shown.push_back(b->face().number);
            EXPECT_TRUE(b->face().lit);
            EXPECT_EQ(b->face().size, 18);
            EXPECT_EQ(b->face().numberScale, 0.64);
        }
        EXPECT_EQ(shown, expected[i].mics) << "in stored order";
        // The dash is the one QLabel expected in the mics area, so the lookup has to come back
        // null for rows that show badges.
        const QLabel* dash = r->micsArea()->findChild<QLabel*>();
        EXPECT_EQ(dash != nullptr, expected[i].mics.empty());
        if (dash) {
            EXPECT_EQ(dash->text(), "—");
        }
    }

    // Rows are kept per record: a change of one record leaves the others' widgets alone.
    MicPlotRow* first = row(0);
    MicPlotRow* third = row(2);
    std::vector<MicPlotRecord> records = model.micPlotRecords;
    records[1].name = "Scene two";
    // After the swap the order is cue-3, cue-2, cue-1. Comparing widget pointers shows that a row
    // follows its record and not its position: the widget that was third is now first.
    std::swap(records[0], records[2]);
    setPlot(records, 12);
    EXPECT_EQ(row(0), third);
    EXPECT_EQ(row(2), first);
    EXPECT_EQ(row(1)->nameLabel()->text(), "Scene two");
}

TEST_F(MicPlotViewTest, AClickOutsideEditModeTakesTheMicOffWithoutNameOrNumber)
{
    // The spaces around name and number act as a probe. The model trims them when an assignment
    // passes them along, as it does in edit mode, so finding them intact shows that this path
    // passed neither.
    setPlot({{"cue-1", "  Opening  ", " 1 ", {3, 5}}}, 12);
    QTest::mouseClick(badge(row(0)->badges(), 5), Qt::LeftButton);
    settle();
    EXPECT_EQ(record("cue-1").mics, std::vector<qint64>{3});
    // Without a name or a number passed, the record keeps them untrimmed.
    EXPECT_EQ(record("cue-1").name, "  Opening  ");
    EXPECT_EQ(record("cue-1").number, " 1 ");

    QTest::mouseClick(badge(row(0)->badges(), 3), Qt::LeftButton);
    settle();
    EXPECT_TRUE(record("cue-1").mics.empty());
    ASSERT_EQ(view.rows().size(), 1u) << "the record stays";
    ASSERT_NE(row(0)->micsArea()->findChild<QLabel*>(), nullptr);
}

TEST_F(MicPlotViewTest, EditModeOffersEveryMicAndAssignsWithNameAndNumber)
{
    setPlot({{"cue-1", "  Opening  ", " 1 ", {3}}, {"cue-2", "Finale", "2", {}}}, 32);
    QTest::mouseClick(view.editSwitch(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view.isEditingMics());
    EXPECT_TRUE(view.editSwitch()->isChecked());
    test::saveScreenshot(view, "edit-32-mics");

    const QList<MicBadge*> badges = row(0)->badges();
    ASSERT_EQ(badges.size(), 32);
    EXPECT_EQ(numbers(badges, true), std::vector<qint64>{3});

    // Lines at most 460 wide, flush right, the number and name at the top.
    const QRect area = row(0)->micsArea()->geometry();
    EXPECT_LE(area.width(), 460);
    int rightmost = 0;
    int lines = 0;
    int lastTop = -1;
    for (MicBadge* b : badges) {
        const QRect frame = b->geometry();
        EXPECT_GE(frame.left(), 0);
        // QRect::right() is left + width - 1, so the last column inside an area 460 wide is 459.
        // The flush-right check below accepts one pixel less.
        EXPECT_LE(frame.right(), area.width() - 1);
        rightmost = std::max(rightmost, frame.right());
        // A new top means a new line. This holds because the badges come in reading order and
        // those of one line share their top. Starting from -1 makes the first badge open line one.
        if (frame.top() != lastTop) {
            ++lines;
            lastTop = frame.top();
        }
    }
    EXPECT_GE(lines, 2);
    EXPECT_GE(rightmost, area.width() - 2);
    EXPECT_LE(row(0)->nameLabel()->geometry().top(), area.top() + 2);
    EXPECT_GT(row(0)->height(), 2 * 18);

    QTest::mouseClick(badge(badges, 7), Qt::LeftButton);
    settle();
    EXPECT_EQ(record("cue-1").mics, (std::vector<qint64>{3, 7}));
    // The name and number went along, and the model keeps them trimmed.
    EXPECT_EQ(record("cue-1").name, "Opening");
    EXPECT_EQ(record("cue-1").number, "1");

    QTest::mouseClick(badge(row(0)->badges(), 3), Qt::LeftButton);
    settle();
    EXPECT_EQ(record("cue-1").mics, std::vector<qint64>{7});

    // With one mic, each row offers the single badge 1.
    setPlot(model.micPlotRecords, 1);
    // Row 1 is the cue without mics, so its badge is there because edit mode offers it and not
    // because it is assigned.
    EXPECT_EQ(numbers(row(1)->badges()), std::vector<qint64>{1});
}

TEST_F(MicPlotViewTest, TheEnableSwitchReachesTheModelOneTurnLater)
{
    const bool before = model.micPlotEnabled.get();
    QTest::mouseClick(view.enableSwitch(), Qt::LeftButton);
    // Checked before the test runs further events: the switch itself flips at once. It is checked
    // again after settle, because the model's new value coming back must not flip it over.
    EXPECT_EQ(view.enableSwitch()->isChecked(), !before);
    settle();
    EXPECT_EQ(model.micPlotEnabled.get(), !before);
    EXPECT_EQ(view.enableSwitch()->isChecked(), !before);
}

TEST_F(MicPlotViewTest, ExportWritesThePlotAsItWasAtThePress)
{
    setPlot(twelveMicPlot(), 12);
    QTest::mouseClick(view.exportButton(), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // The click returns while the dialog is still open, so the dialog has to be looked for
        // among the top-level widgets. The isVisible test skips one that exists but is not shown.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), "导出 MicPlot");

    // What changes while the dialog is open does not reach the file.
    setPlot({{"cue-8", "Added later", "8", {1}}}, 12);
    QTemporaryDir dir;
    dialog->setDirectory(dir.path()); // under the suggested name
    const QString path = dir.filePath(suggestedMicPlotFileName(QDate::currentDate()));
    // QFileDialog declares accept protected, so it is called by name through the meta-object. The
    // file has to exist as soon as this returns, since the check below does not wait.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QFile::exists(path));
    QProcess text;
    // With "-" as its output pdftotext prints to standard output, and -raw keeps the text in
    // content stream order. If the tool is not installed the path is empty, the process does not
    // start and the assertion below fails the test.
    text.start(QStandardPaths::findExecutable("pdftotext"), {"-raw", path, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Opening")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("话筒数量 12"));
    EXPECT_FALSE(printed.contains("Added later"));
}

struct MicEditorSheetTest : MicPlotViewTest {
    // Goes through the row's context menu as a user would, but triggers the action directly, so no
    // popup has to be shown. The menu belongs to the caller, hence the unique_ptr. When no row has
    // the id nothing is triggered, and the result is null unless a sheet was already open.
    MicEditorSheet* openEditor(const QString& id)
    {
        for (MicPlotRow* r : view.rows()) {
            if (r->state().record.id == id) {
                std::unique_ptr<QMenu> menu(r->makeContextMenu());
                EXPECT_EQ(menu->actions().size(), 1);
                EXPECT_EQ(menu->actions().value(0)->text(), "编辑话筒");
                menu->actions().value(0)->trigger();
            }
        }
        settle();
        return view.sheet();
    }

    bool sheetClosed()
    {
        settle();
        return view.sheet() == nullptr && !view.editingCueID();
    }
};

TEST(MicEditorSheetRulesTest, TitlesAndColumns)
{
    const struct {
        // An empty number counts as none and leaves no stray "#". A missing name gets the
        // placeholder even behind a number. No record at all has a title of its own, which the
        // sheet shows for a cue that is gone.
        std::optional<MicPlotRecord> record;
        const char* title;
    } titles[] = {
        {MicPlotRecord{"a", "Name", "12", {}}, "#12  Name"},
        {MicPlotRecord{"a", "Name", "", {}}, "Name"},
        {MicPlotRecord{"a", "", std::nullopt, {}}, "未命名"},
        {MicPlotRecord{"a", "", "12", {}}, "#12  未命名"},
        {std::nullopt, "这条记录已经去掉"},
    };
    for (const auto& row : titles)
        EXPECT_EQ(micEditorTitle(row.record), row.title);

    // The columns are the count held between 1 and 8: 3 stays 3, 12 becomes 8, and 0 still gives
    // 1.
    for (auto [count, columns] : {std::pair{1, 1}, {3, 3}, {8, 8}, {12, 8}, {32, 8}, {0, 1}})
        EXPECT_EQ(micEditorColumns(count), columns) << count;
}

TEST_F(MicEditorSheetTest, LaysOutEveryMicInRowsOfEightFromTheLeft)
{
    setPlot(twelveMicPlot(), 12);
    MicEditorSheet* sheet = openEditor("cue-1");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(view.editingCueID(), "cue-1");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->width(), 420);
    EXPECT_EQ(sheet->titleLabel()->text(), "#1  Opening");
    EXPECT_TRUE(sheet->doneButton()->isDefault());
    test::saveScreenshot(*sheet, "sheet-12-mics");

    QGridLayout* grid = sheet->grid();
    const QList<MicBadge*> badges = sheet->badges();
    ASSERT_EQ(badges.size(), 12);
    EXPECT_EQ(numbers(badges, true), (std::vector<qint64>{1, 5, 12}));
    for (MicBadge* b : badges) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(b), &row, &column, &rowSpan, &columnSpan);
        // Mic numbers start at 1 and grid cells at 0. Mic 12 has index 11, so it belongs in row 11
        // / 8 = 1 and column 11 % 8 = 3.
        const int index = int(b->face().number) - 1;
        EXPECT_EQ(row, index / 8) << b->face().number;
        EXPECT_EQ(column, index % 8) << b->face().number;
        EXPECT_EQ(b->face().size, 36);
        EXPECT_EQ(b->face().numberScale, 0.72);
    }
    // Columns 46 wide, 8 apart: badge 9 sits under badge 1, badge 2 one column on.
    const QRect one = badge(badges, 1)->geometry();
    EXPECT_EQ(badge(badges, 9)->geometry().center().x(), one.center().x());
    EXPECT_EQ(badge(badges, 2)->geometry().center().x() - one.center().x(), 46 + 8);
    EXPECT_EQ(badge(badges, 9)->geometry().top() - one.top(), one.height() + 8);

    // The count changes while the sheet is open. The same sheet and grid stay in use, now with
    // badges in columns 0 to 2.
    setPlot(twelveMicPlot(), 3);
    ASSERT_EQ(sheet->badges().size(), 3);
    int maxColumn = 0;
    for (MicBadge* b : sheet->badges()) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(b), &r, &c, &rs, &cs);
        EXPECT_EQ(r, 0);
        maxColumn = std::max(maxColumn, c);
    }
    EXPECT_EQ(maxColumn, 2);
}

TEST_F(MicEditorSheetTest, AClickLightsOrDarkensAMicOfTheCue)
{
    setPlot({{"cue-1", "Opening", "1", {2}}}, 8);
    MicEditorSheet* sheet = openEditor("cue-1");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(badge(sheet->badges(), 6), Qt::LeftButton);
    settle();
    EXPECT_EQ(record("cue-1").mics, (std::vector<qint64>{2, 6}));
    EXPECT_EQ(numbers(sheet->badges(), true), (std::vector<qint64>{2, 6}));

    for (qint64 mic : {2, 6}) {
        QTest::mouseClick(badge(sheet->badges(), mic), Qt::LeftButton);
        settle();
    }
    EXPECT_TRUE(record("cue-1").mics.empty());
    EXPECT_EQ(view.rows().size(), 1u) << "the record stays in the list";
    EXPECT_EQ(view.sheet(), sheet);
}

TEST_F(MicEditorSheetTest, ReturnAndDoneClose)
{
    setPlot(twelveMicPlot(), 12);
    ASSERT_NE(openEditor("cue-1"), nullptr);
    // A real key press goes to the focused widget. When the application has no focused widget, the
    // sheet gets the key instead.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.sheet(),
                    Qt::Key_Return);
    EXPECT_TRUE(sheetClosed());

    ASSERT_NE(openEditor("cue-2"), nullptr);
    EXPECT_EQ(view.sheet()->titleLabel()->text(), "未命名");
    QTest::mouseClick(view.sheet()->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(sheetClosed());
}

TEST_F(MicEditorSheetTest, ClosesWhenItsRecordLeavesTheListOrTheListGoes)
{
    setPlot(twelveMicPlot(), 12);
    ASSERT_NE(openEditor("cue-1"), nullptr);
    // Another workspace's plot that also holds the record: the sheet stays.
    setPlot({{"cue-9", "Other", "9", {1}}, {"cue-1", "Opening", "1", {4}}}, 12);
    // The sheet is bound to the cue id and not to a position in the list: cue-1 has moved to
    // second place and now has mic 4.
    ASSERT_NE(view.sheet(), nullptr);
    EXPECT_EQ(numbers(view.sheet()->badges(), true), std::vector<qint64>{4});
    // One without it: the sheet closes.
    setPlot({{"cue-9", "Other", "9", {1}}}, 12);
    EXPECT_TRUE(sheetClosed());

    // Edit mode going off closes it.
    setPlot(twelveMicPlot(), 12);
    // Switched on first, so that the click on the switch below turns it off.
    view.setEditingMics(true);
    ASSERT_NE(openEditor("cue-3"), nullptr);
    QTest::mouseClick(view.editSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view.isEditingMics());
    EXPECT_TRUE(sheetClosed());

    // The list giving way to the hint closes it.
    ASSERT_NE(openEditor("cue-3"), nullptr);
    setPlot({}, 12);
    EXPECT_TRUE(sheetClosed());
    // With an empty list the request is dropped rather than kept, so the records coming back below
    // do not open a sheet.
    view.setEditingCueID(QStringLiteral("cue-3"));
    EXPECT_TRUE(sheetClosed()) << "no editor over the hint";
    setPlot(twelveMicPlot(), 12);
    EXPECT_EQ(view.sheet(), nullptr) << "and it does not come back with the list";
}

TEST_F(MicEditorSheetTest, ARecordThatIsGoneShowsItsAssignmentsAndIgnoresClicks)
{
    setPlot(twelveMicPlot(), 12);
    QHash<QString, std::vector<qint64>> assignments = model.micAssignments;
    assignments.insert("cue-gone", {4, 6});
    model.micAssignments = assignments;
    // Assignments can outlive their record. The id is set directly because there is no row to open
    // a menu on. The list still has other records, so the hint is not in the way and the sheet can
    // open.
    view.setEditingCueID(QStringLiteral("cue-gone"));
    settle();
    MicEditorSheet* sheet = view.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "这条记录已经去掉");
    EXPECT_EQ(numbers(sheet->badges(), true), (std::vector<qint64>{4, 6}));
    test::saveScreenshot(*sheet, "record-gone");

    // auto makes a copy, so the comparison below is with the state before the clicks. Mic 1 is
    // dark and mic 4 is lit, so both adding and removing are tried.
    const auto recordsBefore = model.micPlotRecords.get();
    QTest::mouseClick(badge(sheet->badges(), 1), Qt::LeftButton);
    QTest::mouseClick(badge(sheet->badges(), 4), Qt::LeftButton);
    settle();
    EXPECT_EQ(model.micPlotRecords.get(), recordsBefore);
    EXPECT_EQ(model.micAssignments.get().value("cue-gone"), (std::vector<qint64>{4, 6}));
}

} // namespace
} // namespace vantrel
