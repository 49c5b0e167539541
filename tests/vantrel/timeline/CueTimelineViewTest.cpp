#include "StandInFixture.h"

#include "timeline/CueTimelineView.h"
#include "timeline/MarkTrack.h"
#include "timeline/RowDrawing.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TimelineHeaderBar.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkStore.h"
#include "timeline/TimelineRows.h"
#include "timeline/TimelineRowsArea.h"
#include "timeline/TimelineRulerBar.h"

#include "waveform/WaveformStore.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

// The demo show in the stand-in, the model following it, and a timeline window over stores of
// the fixture's own, 1600 × 900 offscreen.
struct TimelineWindowTest : StandInFixture {
    WaveformStore waveforms;
    std::unique_ptr<TimelineMarkStore> marks;
    std::unique_ptr<CueTimelineView> view;

    void scanDemoShow()
    {
        startDemoStandIn();
        ASSERT_FALSE(HasFatalFailure());
        connectModel();
        ASSERT_FALSE(HasFatalFailure());
        model->startTimelineScan();
        for (int i = 0; i < 100 && (model->isTimelineScanning() || model->timelineLoading()); ++i)
            tick();
        ASSERT_FALSE(model->timelineLoading());
        ASSERT_FALSE(model->timelineCues().empty());
    }

    CueTimelineView& open(OSCManager& model)
    {
        marks = std::make_unique<TimelineMarkStore>(store);
        view = std::make_unique<CueTimelineView>(model, *marks, waveforms);
        view->resize(1600, 900);
        view->show();
        runPostedWork();
        return *view;
    }

    // Every section sits where the last layout pass put it, below the header.
    void expectSectionsOnThePass()
    {
        ASSERT_TRUE(view->layoutPass());
        const LayoutPass& pass = *view->layoutPass();
        const int top = view->rowsArea().y() - int(pass.frame(TimelineSection::rowsArea)->y);
        const std::pair<TimelineSection, QWidget*> sections[] = {
            {TimelineSection::rowsArea, &view->rowsArea()},
            {TimelineSection::ruler, &view->ruler()},
            {TimelineSection::lowerRegion, &view->lowerRegion()},
            {TimelineSection::flagTrack, &view->flagTrack()},
            {TimelineSection::textTrack, &view->textTrack()},
            {TimelineSection::reminderTrack, &view->reminderTrack()},
            {TimelineSection::locatorPane, &view->locatorPane()},
            {TimelineSection::countdownPane, &view->countdownPane()}};
        for (const auto& [section, widget] : sections) {
            SCOPED_TRACE(widget->objectName().toStdString());
            const std::optional<SectionFrame> frame = pass.frame(section);
            EXPECT_EQ(widget->isVisible(), frame.has_value());
            if (frame) {
                EXPECT_EQ(
                    widget->geometry(),
                    QRectF(0, top + frame->y, pass.windowWidth, frame->height).toAlignedRect());
            }
        }
        EXPECT_EQ(pass.windowWidth, 1600);
        EXPECT_EQ(top + pass.windowHeight, 900);
    }
};

QColor pixelAt(QWidget& widget, QPoint point)
{
    return widget.grab().toImage().pixelColor(point);
}

void expectColourNear(const QColor& actual, double red, double green, double blue)
{
    EXPECT_NEAR(actual.redF(), red, 2.0 / 255) << "red";
    EXPECT_NEAR(actual.greenF(), green, 2.0 / 255) << "green";
    EXPECT_NEAR(actual.blueF(), blue, 2.0 / 255) << "blue";
}

TEST_F(TimelineWindowTest, TheDemoShowFillsEverySectionAsTheLayoutPassSays)
{
    scanDemoShow();
    ASSERT_FALSE(HasFatalFailure());
    const int scans =
        qlab->countReceived("/workspace/" + qlab->workspace().uniqueID() + "/cueLists");
    CueTimelineView& timeline = open(*model);
    tick();
    EXPECT_EQ(qlab->countReceived("/workspace/" + qlab->workspace().uniqueID() + "/cueLists"),
              scans); // cues known: no scan on open
    EXPECT_EQ(timeline.headerBar().title().text(), "Demo Show");
    EXPECT_FALSE(timeline.placeholder().isVisible());
    expectSectionsOnThePass();
    saveScreenshot(timeline, "no-tracks");

    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        timeline.lowerRegion().toggle(kind).click();
    runPostedWork();
    EXPECT_TRUE(timeline.state().showFlagTrack && timeline.state().showTextTrack &&
                timeline.state().showSignTrack);
    expectSectionsOnThePass();
    EXPECT_EQ(timeline.layoutPass()->tracksHeight, 96);
    saveScreenshot(timeline, "all-tracks");
}

// A cue list of 2,000 cues answers in more than a datagram holds: where only UDP reaches QLab
// it cannot come, and the window says which list QLab did not answer, whether or not another
// list's cues are shown.
TEST_F(TimelineWindowTest, AListQLabCannotAnswerIsNamed)
{
    const auto cue = [](const QString& id, int number) {
        return QJsonObject{{"uniqueID", id},
                           {"number", QString::number(number)},
                           {"name", QStringLiteral("第 %1 条 Cue of a long list").arg(number)},
                           {"type", "Audio"},
                           {"duration", 12}};
    };
    QJsonArray flat;
    for (int i = 0; i < 2000; ++i)
        flat.append(cue(
            QStringLiteral("F%1-0000-4000-8000-000000000000").arg(i, 7, 10, QChar(u'0')), i + 1));
    const QJsonArray spots{cue("S1", 9001), cue("S2", 9002)};
    const QString notice =
        QStringLiteral("QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
    for (const bool withSpots : {false, true}) {
        SCOPED_TRACE(withSpots);
        QJsonArray lists{QJsonObject{{"uniqueID", "L1"}, {"name", "Main"}, {"cues", flat}}};
        if (withSpots)
            lists.append(QJsonObject{{"uniqueID", "L2"}, {"name", "Spots"}, {"cues", spots}});
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(
            QJsonDocument(QJsonObject{{"uniqueID", "WS-LONG"},
                                      {"displayName", "Long Show.qlab5"},
                                      {"cueLists", lists}})
                .toJson(),
            &error);
        ASSERT_TRUE(workspace) << error.toStdString();
        standInTcp = false;
        startStandIn(std::move(*workspace));
        ASSERT_FALSE(HasFatalFailure());
        connectModel();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 10 && !model->dataCache().workspaceId; ++i)
            tick();
        CueTimelineView& timeline = open(*model); // no cues yet: it asks for them
        for (int i = 0; i < 150 && (model->isTimelineScanning() || model->timelineLoading()); ++i)
            tick();
        runPostedWork();
        EXPECT_FALSE(model->timelineLoading());
        EXPECT_EQ(model->timelineMessage(), notice);
        if (withSpots) {
            EXPECT_EQ(model->timelineCues().size(), 2u);
            EXPECT_FALSE(timeline.placeholder().isVisible());
            EXPECT_EQ(timeline.headerBar().title().text(), "Long Show · " + notice);
            saveScreenshot(timeline, "some-lists");
        } else {
            EXPECT_TRUE(timeline.placeholder().isVisible());
            EXPECT_EQ(timeline.placeholder().text(), notice);
            EXPECT_EQ(timeline.headerBar().title().text(), "Long Show");
            saveScreenshot(timeline, "no-list");
        }
        view.reset();
        model->disconnect();
        manager.reset();
        model = nullptr;
        qlab.reset();
    }
}

// QLab lists a running cue list and group among its running cues, in either of its forms; their
// type comes only with their details, which a lost reply delays. Neither ever shows as playing,
// nor has the timeline read the lists again (they have no rows of their own); the leaf cues
// show at the first tick that lists them.
TEST_F(TimelineWindowTest, ARunningListOrGroupNeverPlaysNorRereadsTheLists)
{
    const auto audio = [](const QString& id, const QString& number, const QString& name) {
        return QJsonObject{{"uniqueID", id}, {"number", number}, {"name", name},
                           {"type", "Audio"}, {"duration", 30}};
    };
    const QJsonArray group{audio("R1", "2.1", "雨声 Rain"), audio("T1", "2.2", "Thunder 雷")};
    const QJsonArray cues{audio("C1", "1", "开场 Intro"),
                          QJsonObject{{"uniqueID", "G1"}, {"number", "2"}, {"name", "Storm 风暴"},
                                      {"type", "Group"}, {"groupMode", "all"}, {"cues", group}},
                          audio("C3", "3", "Bows")};
    const QByteArray show =
        QJsonDocument(QJsonObject{{"uniqueID", "WS-GROUP"},
                                  {"displayName", "Group.qlab5"},
                                  {"cueLists", QJsonArray{QJsonObject{{"uniqueID", "L1"},
                                                                      {"name", "Main Cue List"},
                                                                      {"cues", cues}}}}})
            .toJson();
    const QString listsAsked = "/workspace/WS-GROUP/cueLists/uniqueIDs/shallow";
    for (const bool allChildren : {false, true}) {
        for (const double dropRate : {0.0, 0.2}) {
            SCOPED_TRACE(std::string(allChildren ? "all children" : "nested") + " losing " +
                         std::to_string(dropRate));
            QString error;
            auto workspace = qlabsim::Workspace::fromJson(show, &error);
            ASSERT_TRUE(workspace) << error.toStdString();
            startStandIn(std::move(*workspace));
            ASSERT_FALSE(HasFatalFailure());
            qlab->setContainersListAllChildren(allChildren);
            connectModel();
            ASSERT_FALSE(HasFatalFailure());
            for (int i = 0; i < 10 && !model->dataCache().workspaceId; ++i)
                tick();
            open(*model);
            for (int i = 0; i < 100 && (model->isTimelineScanning() || model->timelineLoading());
                 ++i)
                tick();
            ASSERT_EQ(model->timelineCues().size(), 4u);
            qlab->setReplyDropRate(dropRate, 2206, qlabsim::DropDraw::PerAddress);
            const int listsAskedBefore = qlab->countReceived(listsAsked.toStdString());

            const auto playing = [&] {
                std::set<QString> ids;
                for (const PlayingCue& cue : model->playingCues.get())
                    ids.insert(cue.id);
                EXPECT_FALSE(ids.count("L1") || ids.count("G1"));
                return ids;
            };
            ASSERT_TRUE(qlab->startCue("G1"));
            tick();
            if (dropRate == 0) {
                EXPECT_EQ(playing(), (std::set<QString>{"R1", "T1"}));
            }
            ASSERT_TRUE(qlab->startCue("C3"));
            for (int i = 0; i < 40; ++i) {
                tick();
                playing();
            }
            EXPECT_EQ(playing(), (std::set<QString>{"R1", "T1", "C3"}));
            EXPECT_EQ(qlab->countReceived(listsAsked.toStdString()), listsAskedBefore);

            view.reset();
            model->disconnect();
            manager.reset();
            model = nullptr;
            qlab.reset();
        }
    }
}

TEST_F(TimelineWindowTest, GoMovesTheFollowedRowUpAndFlashesTheRulerInItsColour)
{
    scanDemoShow();
    ASSERT_FALSE(HasFatalFailure());
    CueTimelineView& timeline = open(*model);
    TimelineRulerBar& ruler = timeline.ruler();
    const QPoint background(ruler.width() - 5, 25); // below the labels, clear of every tick
    expectColourNear(pixelAt(ruler, background), 0, 0, 0);

    qlab->go(); // cue 1, "Preshow music", green
    tick();
    runPostedWork();
    ASSERT_EQ(timeline.state().lastFollowedCueID, "C0000000-0000-4000-8000-000000000001");
    // (The running cue list may show for one tick first: a flash of its own, then the cue's.)
    EXPECT_GE(timeline.state().rulerFlashGeneration, 1);
    EXPECT_TRUE(ruler.isAnimating());
    scheduler.advance(100ms); // risen (0.08 s), not yet fading (0.14 s)
    // Black, green (0.16, 0.55, 0.28) at 0.46, white at 0.46 × 0.28 over it.
    const auto composite = [](double c) { return c * 0.46 * (1 - 0.1288) + 0.1288; };
    expectColourNear(pixelAt(ruler, background), composite(0.16), composite(0.55), composite(0.28));
    saveScreenshot(timeline, "flash");

    scheduler.advance(40ms + 620ms + 10ms);
    expectColourNear(pixelAt(ruler, background), 0, 0, 0);
    EXPECT_FALSE(ruler.isAnimating());

    // The followed row is the top row; its playhead is a white column 2 points wide.
    const LayoutPass& pass = *timeline.layoutPass();
    EXPECT_EQ(pass.originY, 0);
    ASSERT_TRUE(pass.rulerMarkerX);
    // The axis follows in whole points: the playhead within half a point of the lane's edge.
    EXPECT_NEAR(*pass.rulerMarkerX, pass.rowHeaderWidth, 0.5);
    const QImage rulerImage = ruler.grab().toImage();
    const int marker = int(std::lround(*pass.rulerMarkerX));
    EXPECT_EQ(rulerImage.pixelColor(marker - 1, 25), QColor(Qt::white));
    EXPECT_EQ(rulerImage.pixelColor(marker, 25), QColor(Qt::white));
    EXPECT_NE(rulerImage.pixelColor(marker + 1, 25), QColor(Qt::white));

    qlab->stop(); // then cue 7, "Scene change music": its row moves to the top
    ASSERT_TRUE(qlab->setPlayhead("C0000000-0000-4000-8000-000000000007"));
    tick();
    qlab->go();
    for (int i = 0; i < 5; ++i)
        tick();
    runPostedWork();
    const std::optional<QString> followed = timeline.state().lastFollowedCueID;
    ASSERT_TRUE(followed);
    int followedIndex = -1;
    for (const TimelineRow& row : timeline.layoutPass()->rows())
        if (row.cue.id.compare(*followed, Qt::CaseInsensitive) == 0)
            followedIndex = row.index;
    EXPECT_EQ(*followed, "C0000000-0000-4000-8000-000000000007");
    ASSERT_GT(followedIndex, 0);
    EXPECT_EQ(timeline.layoutPass()->originY, followedIndex * timeline.state().rowHeight);
    saveScreenshot(timeline, "second-go");
}

struct TimelineOpeningTest : ShowModelFixture {
    WaveformStore waveforms;

    // A window over the model's cues, shown at 1200 × 800.
    std::unique_ptr<CueTimelineView> openWindow(OSCManager& model, TimelineMarkStore& marks)
    {
        auto timeline = std::make_unique<CueTimelineView>(model, marks, waveforms);
        timeline->resize(1200, 800);
        timeline->show();
        runPostedWork();
        return timeline;
    }
};

// One Ctrl+wheel notch (delta ±120) at a point of the widget.
void ctrlWheel(QWidget& widget, QPointF at, int delta)
{
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

TEST_F(TimelineOpeningTest, OpeningScansOnlyWithoutCuesAndTakesARunningCueWithoutAFlash)
{
    OSCManager& model = buildSettled();
    TimelineMarkStore marks(store);
    {
        CueTimelineView timeline(model, marks, waveforms);
        EXPECT_EQ(model.timelineMessage(), ""); // made, not shown: nothing happens
        timeline.show();
        runPostedWork();
        EXPECT_EQ(model.timelineMessage(), "还没有连上 QLab"); // the scan was asked for
        EXPECT_TRUE(timeline.placeholder().isVisible());
        EXPECT_EQ(timeline.placeholder().text(), "还没有可显示的 CUE");
        saveScreenshot(timeline, "placeholder");
    }

    model.timelineMessage = QString();
    model.timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 10.0, "red", {}}};
    PlayingCue playing;
    playing.id = "A";
    playing.isRunning = true;
    model.playingCues = {playing};
    CueTimelineView timeline(model, marks, waveforms);
    timeline.resize(980, 460);
    timeline.show();
    runPostedWork();
    EXPECT_EQ(model.timelineMessage(), "");
    EXPECT_EQ(timeline.state().lastFollowedCueID, "A");
    EXPECT_EQ(timeline.state().rulerFlashGeneration, 0);
    model.playingCues = {playing}; // the same cue again: no flash either
    runPostedWork();
    EXPECT_EQ(timeline.state().rulerFlashGeneration, 0);
    playing.id = "b";
    model.playingCues = {playing};
    runPostedWork();
    // (The running cue list may show for one tick first: a flash of its own, then the cue's.)
    EXPECT_GE(timeline.state().rulerFlashGeneration, 1);
    EXPECT_EQ(timeline.minimumSizeHint(), QSize(720, 460));
}

TEST_F(TimelineOpeningTest, ACueThatStartsAndStopsBetweenTwoRefreshesStillFlashes)
{
    // Two lists can land in one turn: a busy main thread runs two ticks' publishes back to back,
    // and QLab's poll shows a cue shorter than the poll interval in one list only.
    OSCManager& model = buildSettled();
    model.timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 10.0, "red", {}},
                          MicPlotCue{"b", "B", "2", "Audio", 10.0, "blue", {}}};
    TimelineMarkStore marks(store);
    const auto window = openWindow(model, marks);
    const CueTimelineView& timeline = *window;
    PlayingCue shortCue;
    shortCue.id = "b";
    model.playingCues = {shortCue};
    model.playingCues = {};
    runPostedWork();
    EXPECT_EQ(timeline.state().rulerFlashGeneration, 1);
    EXPECT_EQ(timeline.state().rulerFlashColor, *qlabColor(QStringLiteral("blue")));
    EXPECT_EQ(timeline.state().lastFollowedCueID, "b");

    // Under a cue that keeps running: the short cue's flash, then the running cue's, newest last.
    PlayingCue running;
    running.id = "a";
    model.playingCues = {running};
    runPostedWork();
    ASSERT_EQ(timeline.state().rulerFlashGeneration, 2);
    model.playingCues = {shortCue, running};
    model.playingCues = {running};
    runPostedWork();
    EXPECT_EQ(timeline.state().rulerFlashGeneration, 4);
    EXPECT_EQ(timeline.state().rulerFlashColor, *qlabColor(QStringLiteral("red")));
    EXPECT_EQ(timeline.state().lastFollowedCueID, "a");
}

// A flat list of 2,000 cues (every sixth named in Chinese, long file paths), followed at row
// 1985 in a window of 1600 × 1000: the rows down to 2000 show their ordinals whole, the field
// grown to hold four digits.
TEST_F(TimelineOpeningTest, TheOrdinalsOfALongListAreWhole)
{
    OSCManager& model = buildSettled();
    static const char* colors[] = {"red", "", "yellow", "blue", "", "green", "purple"};
    std::vector<MicPlotCue> cues;
    for (int i = 0; i < 2000; ++i) {
        const QString number = QString::number(i + 1);
        const QString name = i % 6 == 5
                                 ? QStringLiteral("第%1场 客厅电话铃 Phone ring living room").arg(i + 1)
                                 : QStringLiteral("Cue %1 of the long show").arg(i + 1);
        const QString path =
            QStringLiteral("/Volumes/Show Drive/Productions/2024 Spring/Sound/Effects/%1.wav")
                .arg(number, 31, QLatin1Char('0'));
        cues.push_back(MicPlotCue{"L" + number, name, number, QStringLiteral("Audio"),
                                  5.0 + i % 20,
                                  *colors[i % 7] ? std::optional<QString>(colors[i % 7])
                                                 : std::nullopt,
                                  path});
    }
    model.timelineCues = cues;
    PlayingCue playing;
    playing.id = "L1985";
    playing.number = "1985";
    playing.elapsed = playing.lastElapsedOSC = 3;
    playing.duration = cues[1984].duration;
    model.playingCues = {playing};
    TimelineMarkStore marks(store);
    CueTimelineView timeline(model, marks, waveforms);
    timeline.resize(1600, 1000);
    timeline.show();
    runPostedWork();
    ASSERT_TRUE(timeline.layoutPass());
    const LayoutPass& pass = *timeline.layoutPass();
    EXPECT_EQ(pass.visibleFirst, 1983); // row 1985 at the top, one row above it drawn
    EXPECT_EQ(pass.visibleEnd, 2000);
    EXPECT_EQ(timeline.liveRows(), std::vector<int>{1984});

    const RowLabelColumns columns = rowLabelColumns(40, 2000);
    EXPECT_EQ(pass.rowHeaderWidth, columns.width());
    const QFontMetricsF metrics(arialFont(columns.indexFontSize, QFont::DemiBold));
    const double text = metrics.horizontalAdvance(QStringLiteral("2000"));
    EXPECT_LE(text, columns.indexWidth);
    // The ordinal of row 2000 as drawn: ink across the whole text, not "2…".
    const QImage labels = timeline.rowsArea().rowLabelColumn().grab().toImage();
    const int left = int(columns.timecodeWidth + columns.secondsWidth);
    const int top = int(1999 * 40 - pass.originY);
    int first = -1;
    int last = -1;
    for (int x = left; x < left + int(columns.indexWidth); ++x)
        for (int y = top + 8; y < top + 32; ++y)
            if (qGray(labels.pixel(x, y)) > 100) {
                first = first < 0 ? x : first;
                last = x;
            }
    EXPECT_GE(last - first + 1, 0.85 * text) << first << " … " << last;
    saveScreenshot(timeline, "rows-1985-2000");
}

} // namespace
} // namespace vantrel::test

namespace vantrel::test {
namespace {

// A pointer event at a screen position (the widget may move under the pointer while it drags).
void sendPointer(QWidget& widget, QEvent::Type type, QPointF global)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, widget.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void dragBy(QWidget& widget, QPointF from, QPointF by)
{
    const QPointF start = widget.mapToGlobal(from);
    sendPointer(widget, QEvent::MouseButtonPress, start);
    sendPointer(widget, QEvent::MouseMove, start + by / 2);
    sendPointer(widget, QEvent::MouseMove, start + by);
    sendPointer(widget, QEvent::MouseButtonRelease, start + by);
    runPostedWork();
}

TEST_F(TimelineOpeningTest, WheelZoomsAndDragsPanResizeAndScroll)
{
    OSCManager& model = buildSettled();
    std::vector<MicPlotCue> cues;
    for (int i = 0; i < 40; ++i)
        cues.push_back({QString("c%1").arg(i),
                        QString("Cue %1").arg(i),
                        QString::number(i),
                        "Audio",
                        30.0,
                        {},
                        {}});
    model.timelineCues = cues;
    TimelineMarkStore marks(store);
    const auto window = openWindow(model, marks);
    CueTimelineView& timeline = *window;

    // Ctrl+wheel: one notch zooms the axis by 10 %; the pinch ends 250 ms after the last step.
    QWidget& rows = timeline.rowsArea();
    const QPointF inside(600, 100);
    ctrlWheel(rows, inside, 120);
    EXPECT_NEAR(timeline.state().pixelsPerSecond, 28 * 1.1, 1e-9);
    EXPECT_TRUE(timeline.state().pinchBasePixels);
    scheduler.advance(240ms);
    EXPECT_TRUE(timeline.state().pinchBasePixels);
    scheduler.advance(20ms);
    EXPECT_FALSE(timeline.state().pinchBasePixels);
    QWheelEvent plain(inside, rows.mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&rows, &plain);
    EXPECT_NEAR(timeline.state().pixelsPerSecond, 28 * 1.1, 1e-9);

    // Dragging the rows pans both axes and turns Follow off.
    dragBy(rows, inside, QPointF(-100, -60));
    EXPECT_FALSE(timeline.state().followPlayhead);
    EXPECT_EQ(timeline.state().manualOrigin, 100);
    EXPECT_EQ(timeline.state().manualOriginY, 60);
    EXPECT_EQ(timeline.layoutPass()->originX, 100);
    EXPECT_FALSE(timeline.headerBar().followSwitch().isChecked());

    // The ruler moves the split; the strip scrolls the axis.
    dragBy(timeline.ruler(), QPointF(300, 10), QPointF(0, -50));
    EXPECT_EQ(timeline.state().lowerRegionHeight, 122);
    EXPECT_EQ(timeline.layoutPass()->lowerRegionPaneHeight, 122);
    EXPECT_EQ(timeline.ruler().cursor().shape(), Qt::SizeVerCursor);
    dragBy(timeline.lowerRegion(), QPointF(400, 30), QPointF(-40, 0));
    EXPECT_EQ(timeline.state().manualOrigin, 140);
    saveScreenshot(timeline, "panned");
}

// Collects the areas a widget paints.
struct PaintedAreas : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(TimelineOpeningTest, APlayheadStepRepaintsWhatMovesOnly)
{
    OSCManager& model = buildSettled();
    std::vector<MicPlotCue> cues;
    for (int i = 0; i < 10; ++i)
        cues.push_back({QString("c%1").arg(i), QString("Cue %1").arg(i), QString::number(i),
                        "Audio", 30.0, {}, {}});
    model.timelineCues = cues;
    TimelineMarkStore marks(store);
    const auto window = openWindow(model, marks);
    CueTimelineView& timeline = *window;
    timeline.headerBar().followSwitch().click(); // the axis stays put
    PlayingCue playing;
    playing.id = "c0";
    playing.elapsed = 3;
    playing.duration = 30;
    model.playingCues = {playing};
    runPostedWork();
    QWidget& canvas = timeline.findChild<TimelineRowsArea*>()->rowsCanvas();
    QWidget& labels = timeline.findChild<TimelineRowsArea*>()->rowLabelColumn();
    ASSERT_FALSE(timeline.state().followPlayhead);

    PaintedAreas canvasAreas, labelAreas;
    canvas.installEventFilter(&canvasAreas);
    labels.installEventFilter(&labelAreas);
    playing.elapsed = 4;
    model.playingCues = {playing};
    runPostedWork();
    // The playhead column and the playing block's progress, 3 s → 4 s at 28 points a second;
    // the label of the playing row.
    const QRect canvasPainted = canvasAreas.region.boundingRect();
    EXPECT_FALSE(canvasPainted.isEmpty());
    EXPECT_LE(canvasPainted.right(), 4 * 28 + 3);
    EXPECT_LT(canvasAreas.region.boundingRect().width(), canvas.width() / 4);
    EXPECT_EQ(labelAreas.region.boundingRect(),
              QRect(0, 0, labels.width(), int(timeline.state().rowHeight)));
}

TEST_F(TimelineOpeningTest, ALoopingCueInItsSecondPassCountsWithinTheLoop)
{
    OSCManager& model = buildSettled();
    model.timelineCues = {MicPlotCue{"a", "Rain loop", "1", "Audio", 30.0, "green", {}},
                          MicPlotCue{"b", "Thunder", "2", "Audio", 12.0, "red", {}},
                          MicPlotCue{"c", "Birds", "3", "Audio", 20.0, {}, {}}};
    TimelineMarkStore marks(store);
    const auto window = openWindow(model, marks);
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        window->lowerRegion().toggle(kind).click();
    PlayingCue loop;
    loop.id = "a";
    loop.duration = 30;
    loop.infiniteLoop = true;
    loop.elapsed = 20; // shown within the pass
    loop.lastElapsedOSC = 50; // QLab's own count: the second pass
    loop.lastElapsedUpdate = scheduler.clock().now();
    model.playingCues = {loop};
    runPostedWork();
    ASSERT_TRUE(window->layoutPass());
    EXPECT_DOUBLE_EQ(*window->layoutPass()->playheadX, 20 * window->state().pixelsPerSecond);
    saveScreenshot(*window, "second-pass");
}

TEST_F(TimelineOpeningTest, AnAxisClampedUnderShiftLeavesTheOtherAxisWhereItStood)
{
    OSCManager& model = buildSettled();
    model.timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 30.0, {}, {}}};
    TimelineMarkStore marks(store);
    const auto window = openWindow(model, marks);
    CueTimelineView& timeline = *window;
    auto notch = [&](int delta) { ctrlWheel(timeline.rowsArea(), QPointF(600, 100), delta); };
    // The keyboard's Shift, as the rows area reads it.
    auto holdShift = [&](bool held) {
        if (held)
            QTest::keyPress(timeline.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
        else
            QTest::keyRelease(timeline.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
        ASSERT_EQ(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), held);
    };

    for (int i = 0; i < 20; ++i)
        notch(120);
    ASSERT_EQ(timeline.state().pixelsPerSecond, 160);
    const double rowHeight = timeline.state().rowHeight;
    holdShift(true);
    for (int i = 0; i < 20; ++i) // the row height clamps too
        notch(120);
    ASSERT_EQ(timeline.state().rowHeight, 120);
    EXPECT_EQ(timeline.state().pixelsPerSecond, 160);
    holdShift(false);
    notch(120);
    EXPECT_EQ(timeline.state().pixelsPerSecond, 160);
    // Turning back takes effect at once on either axis.
    notch(-120);
    EXPECT_NEAR(timeline.state().pixelsPerSecond, 160 / 1.1, 1e-9);
    holdShift(true);
    notch(-120);
    EXPECT_NEAR(timeline.state().rowHeight, 120 / 1.1, 1e-9);
    holdShift(false);
    scheduler.advance(300ms); // the pinch ends
    EXPECT_FALSE(timeline.state().pinchBasePixels || timeline.state().pinchBaseRow);
    EXPECT_GT(timeline.state().rowHeight, rowHeight);
}

} // namespace
} // namespace vantrel::test
