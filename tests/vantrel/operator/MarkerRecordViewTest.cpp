#include "operator/MarkerRecordView.h"
#include "operator/MarkerCommand.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRecordRow.h"
#include "operator/MarkerToolbarButton.h"
#include "ui/SwitchToggle.h"

#include "show/markers/LocationMemoryFile.h"

#include "MarkerTestSupport.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::markerRecord;
using test::playingCue;

// Closes a file dialog as its buttons do.
void close(QDialog* dialog, int result)
{
    dialog->done(result);
}

struct Alert {
    QString text, detail;
    QMessageBox::Icon icon;
    QStringList buttons;
    std::size_t recordsWhenShown;
};

struct MarkerRecordViewTest : test::ReadyLinkFixture {
    void SetUp() override
    {
        model = &buildReady();
        MarkerCommand::forModel(*model).setLogSink([this](const QString& line) { lines << line; });
        view = std::make_unique<MarkerRecordView>(*model);
        MarkerRecordView::Seams seams;
        seams.presentDialog = [this](QFileDialog* dialog) { dialogs << dialog; };
        seams.presentAlert = [this](QMessageBox* alert) {
            QStringList buttons;
            for (QAbstractButton* button : alert->buttons())
                buttons << button->text();
            alerts.push_back({alert->text(), alert->informativeText(), alert->icon(), buttons,
                              model->markerRecords.get().size()});
            delete alert;
        };
        seams.today = [] { return QDate(2024, 5, 1); };
        view->setSeams(seams);
        view->resize(view->minimumSizeHint().width(), 600);
        view->show();
    }
    void TearDown() override { view.reset(); }

    void fill(int count)
    {
        std::vector<std::shared_ptr<MarkerRecord>> records;
        for (int i = 0; i < count; ++i)
            records.push_back(markerRecord(QString::number(i + 1), 61.5 * (i + 1),
                                           QStringLiteral("Scene %1 — entrance").arg(i + 1)));
        model->markerRecords = records;
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    MarkerRecordRow* row(int i) const { return view->rows().value(i); }
    QStringList sent() { return test::takeMarkerDatagrams(*this); }
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = dir.path() + "/import.vantrel";
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }

    OSCManager* model = nullptr;
    std::unique_ptr<MarkerRecordView> view;
    QStringList lines;
    QList<QPointer<QFileDialog>> dialogs;
    std::vector<Alert> alerts;
};

TEST_F(MarkerRecordViewTest, ToolbarFollowsTheModelAndFitsTheWindow)
{
    // Nothing recorded, not connected.
    model->playheadCueName = QString("未连接");
    settle();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_TRUE(view->importButton()->isEnabled());
    EXPECT_FALSE(view->exportButton()->isEnabled());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "需要正在播放或暂停的 CUE 才能添加");

    model->playheadCueName = QString("Intro");
    model->playheadCueTargetNumber = QString("1");
    fill(2);
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_TRUE(view->exportButton()->isEnabled());
    EXPECT_TRUE(view->addButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "记录当前播放时间点");

    // Three buttons of 100 and the switch do not fit 360 points: the view asks for more.
    EXPECT_GT(view->minimumSizeHint().width(), 360);
    for (QWidget* button :
         {static_cast<QWidget*>(view->importButton()), static_cast<QWidget*>(view->exportButton()),
          static_cast<QWidget*>(view->addButton())}) {
        EXPECT_EQ(button->size(), QSize(100, 34));
        EXPECT_TRUE(view->rect().contains(
            button->geometry().translated(button->parentWidget()->mapTo(view.get(), QPoint()))));
    }
}

TEST_F(MarkerRecordViewTest, RowsStayTheSameWidgetsWhileACuePlaysAndTheNoteIsEdited)
{
    fill(3);
    const QList<MarkerRecordRow*> before = view->rows();
    ASSERT_EQ(before.size(), 3);

    // A click on the note opens its editor and fires nothing.
    QTest::mouseClick(row(1)->noteLabel(), Qt::LeftButton);
    ASSERT_TRUE(row(1)->isEditingNote());
    EXPECT_TRUE(view->controller().selectedMarkerIds().isEmpty());
    EXPECT_EQ(sent(), QStringList());
    row(1)->noteEditor()->setText("louder");
    QLineEdit* editor = row(1)->noteEditor();

    // A cue plays for 2 s: the list is published ten times a second.
    for (int tick = 0; tick < 20; ++tick) {
        model->playingCues = {playingCue("9", false)};
        scheduler.advance(100ms);
        settle();
    }
    EXPECT_EQ(view->rows(), before);
    EXPECT_EQ(row(1)->noteEditor(), editor);
    EXPECT_TRUE(row(1)->isEditingNote());
    EXPECT_EQ(editor->text(), "louder");
    model->playingCues = {playingCue("9", false)};
    settle();
    EXPECT_EQ(row(0)->toolTip(), "CUE 正在播放中，无法切换 marker 点");

    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(model->markerRecords.get()[1]->note.get(), "louder");
    EXPECT_EQ(row(1)->noteLabel()->text(), "louder");

    // An empty note shows the placeholder again.
    QTest::mouseClick(row(1)->noteLabel(), Qt::LeftButton);
    EXPECT_EQ(row(1)->noteEditor()->text(), "louder");
    row(1)->noteEditor()->clear();
    QTest::keyClick(row(1)->noteEditor(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(row(1)->isEditingNote());
    EXPECT_EQ(row(1)->noteLabel()->text(), "备注");
    EXPECT_TRUE(row(1)->noteLabel()->font().italic());
}

TEST_F(MarkerRecordViewTest, ClicksAndTheContextMenu)
{
    fill(3);
    QTest::mouseClick(row(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(sent(), (QStringList{"/select/1", "/cue/1/loadAt 0 1 1.5", "/select/1"}));
    QTest::mouseClick(row(2), Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 3));
    settle();
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(view->controller().selectedMarkerIds().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(row(i)->state().selected);
        EXPECT_EQ(row(i)->toolTip(), "点击执行 marker 命令");
    }

    // Deleting one row of the selection deletes all three, in performance mode too.
    model->showMode = ShowMode::performance;
    settle();
    EXPECT_EQ(row(0)->toolTip(), "演出模式下不能切换时间点");
    QTest::mouseClick(row(1), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(sent(), QStringList());
    const QList<QAction*> actions = row(1)->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "删除");
    actions[0]->trigger();
    settle();
    EXPECT_TRUE(model->markerRecords.get().empty());
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->showsEmptyState());
}

TEST_F(MarkerRecordViewTest, TheLoadStillFollowsAfterTheWindowCloses)
{
    fill(1);
    model->playingCues = {playingCue("5", true)};
    model->activeCueIsPaused = true;
    QTest::mouseClick(row(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(sent(), (QStringList{"/select/1", "/panic"}));
    scheduler.advance(50ms);
    view.reset();
    scheduler.advance(70ms);
    EXPECT_EQ(sent(), (QStringList{"/cue/1/loadAt 0 1 1.5", "/select/1"}));
}

TEST_F(MarkerRecordViewTest, DropsOnRowsMoveByIdEvenAfterARecordVanished)
{
    fill(5);
    const QList<MarkerRecordRow*> built = view->rows();
    const auto records = model->markerRecords.get();
    view->controller().beginDrag(records[0]);
    settle();
    EXPECT_TRUE(built[0]->state().dimmed);

    auto payload = std::make_unique<QMimeData>();
    payload->setText(MarkerRecordController::dragPayload(records[0]->id));
    // Record 2 goes while the drag hovers; the rows built before still receive the events.
    model->deleteMarker(records[1]->id);
    settle();
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(built[3], &enter);
    EXPECT_TRUE(enter.isAccepted());
    settle();
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(built[3], &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();

    QStringList order;
    for (const auto& record : model->markerRecords.get())
        order << *record->cueNumber;
    EXPECT_EQ(order, (QStringList{"3", "4", "1", "5"}));
    EXPECT_FALSE(view->controller().draggedItem());
    EXPECT_FALSE(built[0]->state().dimmed);
    EXPECT_EQ(view->rows().value(2), built[0]); // moved, not rebuilt
}

TEST_F(MarkerRecordViewTest, ExportProposesTodaysNameAndReportsTheResult)
{
    fill(2);
    view->exportMarkers();
    ASSERT_EQ(dialogs.size(), 1);
    QFileDialog* dialog = dialogs[0];
    EXPECT_EQ(dialog->windowTitle(), "导出 Marker 记录");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->nameFilters().join(';').contains("(*.vantrel *.json)"));
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
              "LocationMemory_2024-05-01.vantrel");

    // Cancelled: nothing written, no alert.
    const QString path = dir.path() + "/out.vantrel";
    dialog->selectFile(path);
    close(dialog, QDialog::Rejected);
    settle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(alerts.empty());

    view->exportMarkers();
    dialogs.last()->selectFile(path);
    close(dialogs.last(), QDialog::Accepted);
    settle();
    EXPECT_TRUE(QFile::exists(path));
    view->finishExport(QDialog::Accepted, {dir.path() + "/missing/folder/out.vantrel"});
    settle();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "导出成功");
    EXPECT_EQ(alerts[0].detail, "Marker 记录已成功导出到文件。");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Information);
    EXPECT_EQ(alerts[0].buttons, QStringList{"确定"});
    EXPECT_EQ(alerts[1].text, "导出失败");
    EXPECT_EQ(alerts[1].detail, "无法导出 marker 记录，请检查文件权限。");
    EXPECT_EQ(alerts[1].icon, QMessageBox::Warning);
    EXPECT_EQ(alerts[1].buttons, QStringList{"确定"});
}

TEST_F(MarkerRecordViewTest, ImportAppendsThenReportsOrRefusesTheWholeFile)
{
    fill(1);
    std::vector<MarkerRecordCodable> markers;
    for (const auto& record : {markerRecord("7", 12.5), markerRecord(std::nullopt, 1e300)})
        markers.push_back(MarkerRecordCodable::from(*record));
    const QString good = writeFile(LocationMemoryFile::encode(markers));

    view->importMarkers();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->windowTitle(), "导入 Marker 记录");
    EXPECT_EQ(dialogs[0]->fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(dialogs[0]->isModal());
    close(dialogs[0], QDialog::Rejected);
    settle();
    EXPECT_TRUE(alerts.empty());

    view->importMarkers();
    dialogs.last()->selectFile(good);
    close(dialogs.last(), QDialog::Accepted);
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "导入成功");
    EXPECT_EQ(alerts[0].detail, "Marker 记录已成功导入。");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Information);
    EXPECT_EQ(alerts[0].buttons, QStringList{"确定"});
    EXPECT_EQ(alerts[0].recordsWhenShown, 3u); // the rows came first
    ASSERT_EQ(view->rows().size(), 3);
    EXPECT_EQ(view->rows()[2]->findChildren<QLabel*>().value(0)->text(), "--:--");

    // Not an array: nothing is added.
    view->finishImport(QDialog::Accepted, {writeFile(R"({"id": "x"})")});
    settle();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].text, "导入失败");
    EXPECT_EQ(alerts[1].detail, "无法导入 marker 记录，请检查文件格式是否正确。");
    EXPECT_EQ(alerts[1].icon, QMessageBox::Warning);
    EXPECT_EQ(model->markerRecords.get().size(), 3u);
}

TEST_F(MarkerRecordViewTest, FollowsTheNewestRowWhileAutoScrollIsOn)
{
    fill(30);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    QTest::mouseClick(view->autoScrollSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view->controller().isAutoScroll());
    fill(31);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(MarkerRecordViewTest, Screenshots)
{
    fill(4);
    model->markerRecords.get()[2]->note = QString("Wait for the door slam");
    settle();
    QTest::mouseClick(row(1), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseClick(row(3)->noteLabel(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(test::saveScreenshot(*view, "rehearsal-selected-note-open").isEmpty());

    model->showMode = ShowMode::performance;
    settle();
    for (MarkerRecordRow* r : view->rows())
        EXPECT_EQ(r->toolTip(), "演出模式下不能切换时间点");
    EXPECT_FALSE(test::saveScreenshot(*view, "performance-locked").isEmpty());
}

} // namespace
} // namespace vantrel
