/*
 * Drives a MarkerRecordController on a model that the fixture has made ready, and checks the
 * selection, the record list and the commands sent. The selection and the drag change within the
 * call, while the record list is read after land() has run the event loop. Records are found by
 * their current position through at(), so the same position means another record once the list has
 * changed. Sent commands pile up until takeMarkerDatagrams() takes them, so a test drains them
 * before it checks the next step. Several tests are tables whose rows run one after another on the
 * same controller.
 */
#include "operator/MarkerRecordController.h"
#include "operator/MarkerCommand.h"

#include "MarkerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::markerRecord;
using test::playingCue;

// The model belongs to the base fixture and the controller holds on to it, so buildReady() has to
// come first in SetUp. Controller and log sink use the same MarkerCommand, the one forModel()
// returns for this model.
struct MarkerRecordControllerTest : test::ReadyLinkFixture {
    void SetUp() override
    {
        model = &buildReady();
        MarkerCommand::forModel(*model).setLogSink([this](const QString& line) { lines << line; });
        controller =
            std::make_unique<MarkerRecordController>(*model, MarkerCommand::forModel(*model));
    }
    // Five records "0" ... "4", named by their cue numbers.
    void fillFive()
    {
        // The list is built aside and assigned once, so the model sees one change from the old
        // list to the five new records.
        std::vector<std::shared_ptr<MarkerRecord>> records;
        for (int i = 0; i < 5; ++i)
            records.push_back(markerRecord(QString::number(i), 1.5, QString::number(i)));
        model->markerRecords = records;
    }
    // The reference points into the model's own list. Copy the id or the pointer before a step
    // that moves or deletes records, as the drag tests do.
    const std::shared_ptr<MarkerRecord>& at(qsizetype p) const
    {
        return model->markerRecords.get()[std::size_t(p)];
    }
    QString order() const
    {
        QStringList names;
        for (const auto& record : model->markerRecords.get())
            names << record->cueName;
        return names.join(',');
    }
    // Goes through the records, not the selection, so a selected id whose record is gone does not
    // show here. Tests that care about such leftovers ask selectedMarkerIds() itself.
    QSet<QString> selectedNames() const
    {
        QSet<QString> names;
        for (const auto& record : model->markerRecords.get())
            if (controller->selectedMarkerIds().contains(record->id))
                names.insert(record->cueName);
        return names;
    }
    // Adds, deletes and moves are checked in the record list after this call; what the controller
    // keeps itself can be checked before it.
    void land() { QCoreApplication::processEvents(); }

    OSCManager* model = nullptr;
    std::unique_ptr<MarkerRecordController> controller;
    QStringList lines;
};

// Fractions are cut, not rounded: 59.99 stays 0:59 and 3599.5 stays 59:59. Hours appear from 3600
// on and are not limited to two digits; 45296 is 12 * 3600 + 34 * 60 + 56, so 12:34:56. Values
// with no usable whole second give dashes, among them 9.3e18, which lies past the largest signed
// 64-bit integer (about 9.22e18).
TEST(MarkerFormatTimeTest, WholeSecondsAsMinutesOrHours)
{
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        {0.9, "0:00"},       {59.99, "0:59"},       {3599.5, "59:59"}, {3600, "1:00:00"},
        {45296, "12:34:56"}, {360000, "100:00:00"}, {1e300, "--:--"},  {qInf(), "--:--"},
        {qQNaN(), "--:--"},  {9.3e18, "--:--"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MarkerRecordController::formatTime(row.seconds), row.text) << row.seconds;
}

// An active cue, running or paused, is enough whatever the playhead says, unless it is paused and
// panicking. Without one the playhead cue decides: it needs a number, and the name 未连接 (not
// connected) refuses even with a number.
TEST_F(MarkerRecordControllerTest, AddNeedsAnActiveCueOrANumberedPlayheadCue)
{
    const struct {
        const char* name;
        bool running, paused, panicking;
        QString playhead;
        std::optional<QString> playheadNumber;
        bool canAdd;
    } rows[] = {
        {"not connected", false, false, false, "未连接", QString("1"), false},
        {"playhead named and numbered", false, false, false, "Intro", QString("1"), true},
        {"playhead with an empty number", false, false, false, "Intro", QString(""), true},
        {"playhead without number", false, false, false, "Intro", std::nullopt, false},
        {"paused", false, true, false, "", std::nullopt, true},
        {"paused but panicking", false, true, true, "", std::nullopt, false},
        {"running", true, false, false, "未连接", std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->activeCueIsRunning = row.running;
        model->activeCueIsPaused = row.paused;
        model->activeCueIsPanicking = row.panicking;
        model->playheadCueName = row.playhead;
        model->playheadCueTargetNumber = row.playheadNumber;
        EXPECT_EQ(controller->canAdd(), row.canAdd);
    }
}

// The counter moves with each accepted call, not with each stored record: it stands at 4 after
// three adds, at 5 after the one that records nothing, and stays at 5 once adding is disabled.
TEST_F(MarkerRecordControllerTest, AddsNumberedMarkersAndCountsOnWhenNothingIsRecorded)
{
    model->activeCueIsPaused = true;
    model->activeCueTargetNumber = QString("4");
    model->activeCueName = QString("Storm");
    model->activeCueElapsedTimeDisplay = 12.5;
    for (int i = 0; i < 3; ++i)
        controller->addMarker();
    land();
    // Stops the test here on a wrong count, since at(i) below does not check its index.
    ASSERT_EQ(model->markerRecords.get().size(), 3u);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(at(i)->markerName, QString("Marker %1").arg(i + 1));
        EXPECT_EQ(at(i)->markerNumber, i + 1);
        EXPECT_EQ(at(i)->cueNumber, QString("4"));
    }

    // The playhead cue has no position past 0: nothing is recorded, the counter moves on.
    model->activeCueIsPaused = false;
    // With the active cue off, the playhead cue with its number 5 is what allows this add.
    model->playheadCueName = QString("Next");
    model->playheadCueTargetNumber = QString("5");
    controller->addMarker();
    land();
    EXPECT_EQ(model->markerRecords.get().size(), 3u);
    EXPECT_EQ(controller->markerCounter(), 5);

    // Disabled: nothing counts.
    model->playheadCueName = QString("未连接");
    controller->addMarker();
    EXPECT_EQ(controller->markerCounter(), 5);
}

TEST_F(MarkerRecordControllerTest, ClicksSelectAndFireByModifier)
{
    fillFive();
    // Plain click: the row alone, select and marker command.
    controller->handleRowTap(at(1), 1, Qt::NoModifier);
    EXPECT_EQ(selectedNames(), QSet<QString>{"1"});
    EXPECT_EQ(controller->lastSelectedIndex(), 1);
    // The first select comes from selecting the row; the load and the second select are the marker
    // command. The record's 1.5 seconds go out as 0 0 1.5.
    EXPECT_EQ(test::takeMarkerDatagrams(*this),
              (QStringList{"/select/1", "/cue/1/loadAt 0 0 1.5", "/select/1"}));

    // Shift from anchor 2 to 5 (one past the end): rows 2-4 join, nothing is sent.
    controller->handleRowTap(at(2), 2, Qt::ControlModifier);
    // Drains what the Ctrl click sent, so the empty list expected after the Shift click speaks for
    // that click alone.
    test::takeMarkerDatagrams(*this);
    controller->selectMarker(at(4), 5, Qt::ShiftModifier);
    // Row 1 is still selected from the first click; the range 2 to 5 ends at the last record, 4,
    // while the index remembered is the 5 that was passed in.
    EXPECT_EQ(selectedNames(), (QSet<QString>{"1", "2", "3", "4"}));
    EXPECT_EQ(controller->lastSelectedIndex(), 5);
    EXPECT_EQ(test::takeMarkerDatagrams(*this), QStringList());

    // Ctrl on a selected row only deselects; on another it adds and only selects.
    controller->handleRowTap(at(3), 3, Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), (QSet<QString>{"1", "2", "4"}));
    EXPECT_EQ(test::takeMarkerDatagrams(*this), QStringList());
    controller->handleRowTap(at(0), 0, Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), (QSet<QString>{"0", "1", "2", "4"}));
    EXPECT_EQ(test::takeMarkerDatagrams(*this), QStringList{"/select/0"});

    // A plain click on the only selected row fires again.
    controller->handleRowTap(at(0), 0, Qt::NoModifier);
    controller->handleRowTap(at(0), 0, Qt::NoModifier);
    EXPECT_EQ(selectedNames(), QSet<QString>{"0"});
    // Each plain click sends the select twice, once for the row and once in the marker command, so
    // two clicks make four. The first also reduced the selection of four rows to this one.
    EXPECT_EQ(test::takeMarkerDatagrams(*this).count("/select/0"), 4);
}

// Performance mode locks whether or not a cue plays; rehearsal locks only while a playing cue is
// not paused. The help text follows the mode alone, so the unlocked rehearsal rows carry the same
// text as the locked one.
TEST_F(MarkerRecordControllerTest, LockedRowsIgnoreClicksAndSayWhy)
{
    fillFive();
    const struct {
        const char* name;
        ShowMode mode;
        std::vector<PlayingCue> playing;
        bool locked;
        const char* help;
    } rows[] = {
        {"rehearsal, idle", ShowMode::rehearsal, {}, false, "CUE 正在播放中，无法切换 marker 点"},
        {"rehearsal, a cue plays",
         ShowMode::rehearsal,
         {playingCue("9", false)},
         true,
         "CUE 正在播放中，无法切换 marker 点"},
        {"rehearsal, the cue paused",
         ShowMode::rehearsal,
         {playingCue("9", true)},
         false,
         "CUE 正在播放中，无法切换 marker 点"},
        {"performance, idle", ShowMode::performance, {}, true, "演出模式下不能切换时间点"},
        {"performance, a cue plays",
         ShowMode::performance,
         {playingCue("9", false)},
         true,
         "演出模式下不能切换时间点"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->showMode = row.mode;
        model->playingCues = row.playing;
        EXPECT_EQ(controller->jumpLocked(), row.locked);
        EXPECT_EQ(controller->lockHelp(), row.help);
        // Unlocked rows are not clicked here: a click would select a row, and the empty selection
        // expected by the rows after it would no longer hold.
        if (row.locked) {
            controller->handleRowTap(at(0), 0, Qt::NoModifier);
            EXPECT_TRUE(controller->selectedMarkerIds().isEmpty());
            EXPECT_EQ(controller->lastSelectedIndex(), std::nullopt);
            EXPECT_EQ(test::takeMarkerDatagrams(*this), QStringList());
        }
    }
}

TEST_F(MarkerRecordControllerTest, DeletesTheSelectionItBelongsToOrTheRowAlone)
{
    fillFive();
    // Ctrl adds a row without dropping the others, so 0, 2 and 4 end up selected together.
    for (qsizetype p : {0, 2, 4})
        controller->selectMarker(at(p), p, Qt::ControlModifier);
    model->showMode = ShowMode::performance; // deleting is never locked

    controller->deleteMarker(*at(2));
    // The selection is emptied within the call, before the list has been read again.
    EXPECT_TRUE(controller->selectedMarkerIds().isEmpty());
    land();
    EXPECT_EQ(order(), "1,3");

    // Positions count in the shortened list now: at(0) is record 1 and at(1) is record 3.
    controller->selectMarker(at(0), 0, Qt::ControlModifier);
    controller->deleteMarker(*at(1)); // outside the selection
    EXPECT_EQ(selectedNames(), QSet<QString>{"1"});
    land();
    EXPECT_EQ(order(), "1");

    // Records removed elsewhere leave the selection when the count changes.
    model->markerRecords = {};
    // The list was replaced past the controller, so the selection has to be told to drop ids that
    // no longer have a record.
    controller->pruneSelection();
    EXPECT_TRUE(controller->selectedMarkerIds().isEmpty());
}

// The dragged record takes the place of the row it enters: going down it lands behind that row,
// going up before it. A dragged row that is selected brings the selection along as one block in
// list order, so 0, 2 and 4 dragged over 3 give 1,3,0,2,4. A row outside the selection moves
// alone.
TEST_F(MarkerRecordControllerTest, DraggingOverARowMovesTheRecordOrItsSelection)
{
    const struct {
        const char* name;
        std::vector<qsizetype> selected;
        qsizetype dragged, over;
        const char* order;
    } rows[] = {
        {"down", {}, 0, 2, "1,2,0,3,4"},
        {"up", {}, 3, 1, "0,3,1,2,4"},
        {"onto itself", {}, 2, 2, "0,1,2,3,4"},
        {"a selection", {0, 2, 4}, 0, 3, "1,3,0,2,4"},
        {"a row outside the selection", {0, 2}, 4, 1, "0,4,1,2,3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fillFive();
        // The refill replaced the records of the table row before, so this keeps its selection
        // from carrying over into the next one.
        controller->pruneSelection();
        for (qsizetype p : row.selected)
            controller->selectMarker(at(p), p, Qt::ControlModifier);
        // Copied now, because the move changes which record stands at this position.
        const QUuid over = at(row.over)->id;
        controller->beginDrag(at(row.dragged));
        EXPECT_TRUE(controller->isDimmed(at(row.dragged)->id));
        controller->dragEntered(over);
        land();
        EXPECT_EQ(order(), row.order);
        test::takeMarkerDatagrams(*this);
        controller->endDrag();
    }
}

// drop() answers true only for the id being dragged, and only then ends the drag; foreign text or
// another record's id leaves the drag as it was.
TEST_F(MarkerRecordControllerTest, ADropCountsOnlyForTheDraggedRecord)
{
    fillFive();
    controller->beginDrag(at(1));
    EXPECT_FALSE(controller->drop("not an id"));
    EXPECT_FALSE(controller->drop(MarkerRecordController::dragPayload(at(2)->id)));
    EXPECT_TRUE(controller->draggedItem());

    // A record vanishes mid-drag: positions are looked up by id, the move lands in order.
    const QUuid over = at(4)->id;
    // Leaves 1,2,3,4 with record 1 still dragged. Had the controller kept positions from the start
    // of the drag, the move over 4 would go wrong; by id it gives 2,3,4,1.
    model->deleteMarker(at(0)->id);
    land();
    controller->dragEntered(over);
    land();
    EXPECT_EQ(order(), "2,3,4,1");
    const QString payload = MarkerRecordController::dragPayload(controller->draggedItem()->id);
    EXPECT_EQ(payload, payload.toUpper());
    // An id without braces: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(payload.size(), 36);
    EXPECT_TRUE(controller->drop(payload));
    EXPECT_FALSE(controller->draggedItem());

    // The dragged record itself is deleted: entering a row does nothing.
    controller->beginDrag(at(0));
    model->deleteMarker(at(0)->id);
    land();
    // The deleted record was 2, so the list is 3,4,1 and the row entered is 4. The drag still
    // names a record that is no longer listed, and the order must not change.
    controller->dragEntered(at(1)->id);
    land();
    EXPECT_EQ(order(), "3,4,1");
}

} // namespace
} // namespace vantrel
