// The lower panes of the timeline window, each on its own over a show model: the locator pane
// (resize handle, overview map, frame of the visible part, waveform lane), the countdown pane and
// the reminder track's content.
#include "timeline/CountdownPane.h"
#include "timeline/IndexedShow.h"
#include "timeline/ReminderTrackView.h"
#include "timeline/ResizeGrip.h"
#include "timeline/TimelineLocatorPane.h"
#include "timeline/WaveformStripHost.h"

#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include "waveform/WaveformStore.h"

#include "cueviews/MicBadge.h"

#include <QApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace vantrel::test {
namespace {

// The id is "c" plus the number, so cue n of a list counted from 1 sits in row n − 1: "c5" is row
// 4, "c21" row 20. Colour and file path stay empty, which gives the uncoloured fill on the map and
// no waveform unless a test lends the row a file.
MicPlotCue paneCue(int n, std::optional<double> duration = 10)
{
    const QString number = QString::number(n);
    return MicPlotCue{"c" + number, "Cue " + number, number,      QStringLiteral("Audio"),
                      duration,     std::nullopt,    std::nullopt};
}

std::vector<MicPlotCue> paneCues(int count, double duration = 10)
{
    std::vector<MicPlotCue> cues;
    for (int i = 1; i <= count; ++i)
        cues.push_back(paneCue(i, duration));
    return cues;
}

// The cue stands 2 s into 10 s, so 8 s remain. Both elapsed fields get the same value, which keeps
// a test from depending on which of the two a pane reads. A paused cue is built as not running.
PlayingCue paneRunningCue(const QString& id, bool paused = false)
{
    PlayingCue cue;
    cue.id = id;
    cue.name = id;
    cue.elapsed = cue.lastElapsedOSC = 2;
    cue.duration = 10;
    cue.isPaused = paused;
    cue.isRunning = !paused;
    return cue;
}

// A gray level: 255 for white over black.
int paneGrayAt(const QImage& image, int x, int y)
{
    // For white of opacity a over black the result is about a × 255, so an opacity of 0.16 reads
    // as 41 and one of 0.24 as 61.
    return qGray(image.pixel(x, y));
}

// The panes over one model and one timeline state, laid out as the window would for an area of
// `area` under the header; each gesture lays them out again.
class LowerPanesTest : public ShowModelFixture {
protected:
    // A gesture writes to the shared state and the pane then emits stateChanged. Laying out inside
    // that signal means pass and the pane sizes are already current when the simulated mouse or
    // wheel event returns, so tests can check them on the next line.
    LowerPanesTest()
    {
        QObject::connect(&locator, &TimelineLocatorPane::stateChanged, [this] { layOut(); });
        QObject::connect(&countdown, &CountdownPane::stateChanged, [this] { layOut(); });
    }

    // Brings the panes up to date with the model and the state. The fixture itself connects just
    // to the two panes' stateChanged, so a test that changes cues, playing cues, state or area has
    // to call this afterwards. The pass is computed first, the panes take their sizes from it, and
    // then they show it.
    void layOut()
    {
        // One snapshot serves the layout and the panes, so the row indexes in the pass and the
        // rows being drawn come from the same cue list.
        const ShowSnapshot snapshot = indexed.snapshot();
        pass = timelineLayout(state, snapshot, area);
        // Placed as the window places them.
        locator.resize(int(pass.windowWidth), int(pass.locatorPaneHeight));
        countdown.resize(int(pass.windowWidth), int(pass.countdownPaneHeight));
        reminders.resize(int(pass.stripWidth), int(TimelineState::reminderTrackHeight));
        locator.showPass(pass, snapshot);
        countdown.showPass(pass);
        reminders.showPass(state, pass, snapshot);
    }

    // Drags a pane's handle by dy points (negative: up).
    void dragGrip(ResizeGrip& grip, int dy)
    {
        // Five points down is the middle of the 10-point handle. The movement comes in two steps,
        // for −30 first −15 and then −30, both measured from the press, so a pane that added up
        // the steps instead of using its base height would end at the wrong size.
        const QPoint start(grip.width() / 2, 5);
        QTest::mousePress(&grip, Qt::LeftButton, {}, start);
        QTest::mouseMove(&grip, start + QPoint(0, dy / 2));
        QTest::mouseMove(&grip, start + QPoint(0, dy));
        QTest::mouseRelease(&grip, Qt::LeftButton, {}, start + QPoint(0, dy));
    }

    // The order of these members matters, because C++ initialises them as declared and destroys
    // them in reverse. The model must exist before the indexed show, and state, scheduler and
    // waveforms before the panes built on them.
    OSCManager& model = buildSettled();
    IndexedShow indexed{model};
    NotificationCenter laneCenter;
    // The store is given the addresses of the scheduler's clock and of laneCenter, so both have to
    // outlive it. The test clock lets time pass without waiting.
    WaveformStore waveforms{{.clock = &scheduler.clock(), .notifications = &laneCenter}};
    TimelineState state;
    // The width of 980 is the scale behind the map positions in the tests below; tests of the
    // countdown strip set 900 instead, which divides evenly by three blocks.
    QSizeF area{980, 700};
    LayoutPass pass;
    TimelineLocatorPane locator{state, scheduler, waveforms};
    CountdownPane countdown{state, indexed};
    ReminderTrackView reminders{model};
};

} // namespace

// The handle takes 10 points off the top, and the locator's map and lane share the rest as 40 to
// 42. A height of 92 leaves 82 and gives exactly 40 and 42; a height of 56 leaves 46 and gives
// about 22.4 and 23.6.
TEST_F(LowerPanesTest, PanesSplitTheirHeightBelowTheirHandles)
{
    model.timelineCues = paneCues(3);
    struct Case {
        double locatorHeight, countdownHeight;
        double handle, map, lane, countdownDisplay;
    } cases[] = {{92, 120, 10, 40, 42, 110}, {56, 80, 10, 46.0 * 40 / 82, 46.0 * 42 / 82, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locatorHeight);
        state.locatorHeight = c.locatorHeight;
        state.countdownHeight = c.countdownHeight;
        layOut();
        EXPECT_EQ(locator.height(), c.locatorHeight);
        EXPECT_EQ(locator.resizeGrip().height(), c.handle);
        EXPECT_DOUBLE_EQ(locator.mapHeight(), c.map);
        EXPECT_DOUBLE_EQ(locator.waveLaneHeight(), c.lane);
        // The expected top has no 10 points for the handle in it, so the lane's geometry is
        // counted from below the handle. Fractional edges are rounded one by one: at height 56 the
        // lane runs from 22 to 46, without a gap or overlap against the map.
        EXPECT_EQ(locator.lane().geometry().top(), std::lround(c.map));
        // QRect::bottom() is the last row inside the rectangle, one less than the edge, hence the
        // + 1.
        EXPECT_EQ(locator.lane().geometry().bottom() + 1, std::lround(c.map + c.lane));
        EXPECT_EQ(countdown.height(), c.countdownHeight);
        EXPECT_EQ(countdown.resizeGrip().height(), c.handle);
        EXPECT_EQ(countdown.scrollArea().height(), c.countdownDisplay);
        EXPECT_EQ(countdown.countdownStrip().height(), c.countdownDisplay); // three blocks fit
    }
}

// The default heights are 92 for the locator and 120 for the countdown. Up 30 gives 122 and up 40
// gives 160. Down 100 would give −8 and stops at 56, down 300 would give −180 and stops at 80, and
// up 1000 stops at 488, which leaves 212 of the area's 700 points for the rest.
TEST_F(LowerPanesTest, AHandleDragResizesItsPaneWithinTheLayoutsLimits)
{
    model.timelineCues = paneCues(3);
    layOut();
    locator.show();
    countdown.show();
    struct Case {
        const char* name;
        bool locatorPane;
        int dy;
        double height;
    } cases[] = {
        {"locator up 30", true, -30, 122},
        {"locator down 100: its least height", true, 100, 56},
        {"countdown up 40", false, -40, 160},
        {"countdown up 1000: room for the rest", false, -1000, 488},
        {"countdown down 300: its least height", false, 300, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the state makes each drag start from the default heights and not from the
        // previous case. It is assigned in place because the panes were built on this very object.
        state = TimelineState{};
        layOut();
        dragGrip(c.locatorPane ? locator.resizeGrip() : countdown.resizeGrip(), c.dy);
        EXPECT_EQ(c.locatorPane ? pass.locatorPaneHeight : pass.countdownPaneHeight, c.height);
        EXPECT_EQ(c.locatorPane ? locator.height() : countdown.height(), c.height);
        EXPECT_FALSE(state.locatorDragBase || state.countDragBase); // the drag ended
    }
}

TEST_F(LowerPanesTest, AHandleShowsTheResizeCursorOnlyWhileThePointerIsOverIt)
{
    layOut();
    for (ResizeGrip* grip : {&locator.resizeGrip(), &countdown.resizeGrip()}) {
        // The enter and leave events are sent straight to the handle, so the result does not
        // depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(grip, &enter);
        EXPECT_EQ(grip->cursor().shape(), Qt::SizeVerCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grip, &leave);
        EXPECT_EQ(grip->cursor().shape(), Qt::ArrowCursor);
    }
}

// 30 cues of 10 s: T = 300 s over the map's 980 points; the time lane is 980 − 266 wide.
class OverviewMapPaneTest : public LowerPanesTest {
protected:
    // The pass has to be laid out before a test body runs, because the expected origins below are
    // worked out from its lane width and rows height.
    void SetUp() override
    {
        model.timelineCues = paneCues(30);
        layOut();
        locator.show();
    }
    // The axis origin that puts a time in the middle of the time lane. With a lane of 714 points
    // and 28 points a second, 225 s gives 6300 − 357 = 5943. Times before 12.75 s would give a
    // negative origin and are held at 0.
    double centredOrigin(double seconds, double pixels) const
    {
        return std::max(0.0, pixels * seconds - 0.5 * pass.laneWidth);
    }
    // The vertical origin that leaves 35 % of the free height, the rows area less one row, above
    // the given row. The first rows cannot be placed that low and stay at origin 0.
    double rowsOriginFor(int row) const
    {
        return std::max(0.0,
                        row * state.rowHeight - (pass.rowsAreaHeight - state.rowHeight) * 0.35);
    }
    QWidget& map() { return locator.overviewMap(); }
};

// Position 735 of 980 is 225 s of 300 s, which falls in row 22, from 220 to 230 s. A click centres
// both axes on that point and turns Follow off, but leaves the zoom at its default of 28 points a
// second.
TEST_F(OverviewMapPaneTest, AClickLocatesTheTimeUnderThePointer)
{
    const QPoint at(735, 60); // 0.75 of the width, over the lane
    QTest::mouseClick(&map(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(state.followPlayhead);
    EXPECT_DOUBLE_EQ(state.manualOrigin, centredOrigin(225, 28));
    EXPECT_DOUBLE_EQ(state.manualOriginY, rowsOriginFor(22));
    EXPECT_FALSE(state.mapGesture);
    EXPECT_DOUBLE_EQ(pass.originX, state.manualOrigin); // laid out again
}

// Position 490 is 150 s, the start of row 15. The move is mainly vertical and therefore counts as
// a zoom: 10 points up multiply the scale by e^(10/140), from 28 to about 30.07. The 2 points
// sideways do not shift the anchor, which stays at the time under the press.
TEST_F(OverviewMapPaneTest, AnUpwardDragZoomsAboutItsStartTime)
{
    const QPoint start(490, 20); // 150 s
    QTest::mousePress(&map(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&map(), start + QPoint(2, -10));
    EXPECT_EQ(state.mapGesture, MapGesture::zoom);
    const double pixels = 28 * std::exp(10.0 / 140);
    EXPECT_DOUBLE_EQ(state.pixelsPerSecond, pixels);
    EXPECT_DOUBLE_EQ(state.manualOrigin, centredOrigin(150, pixels));
    EXPECT_DOUBLE_EQ(state.manualOriginY, rowsOriginFor(15));
    // Releasing keeps the new zoom and clears the gesture and its base, so the next drag measures
    // from the scale it finds then.
    QTest::mouseRelease(&map(), Qt::LeftButton, {}, start + QPoint(2, -10));
    EXPECT_FALSE(state.mapGesture);
    EXPECT_FALSE(state.mapZoomBase);
}

// Position 245 is 75 s. One notch multiplies the scale by 1.25, from 28 to 35, and the origin
// becomes 2625 − 357 = 2268. Wheel and pinch have no release event to end on here, so the gesture
// ends after a pause.
TEST_F(OverviewMapPaneTest, CtrlWheelAndTheZoomGestureZoomAboutThePointerAndEndLater)
{
    const QPointF at(245, 30); // 75 s
    const QPointF global = map().mapToGlobal(at);
    QWheelEvent notch(at, global, {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map(), &notch);
    EXPECT_EQ(state.mapGesture, MapGesture::zoom);
    EXPECT_DOUBLE_EQ(state.pixelsPerSecond, 28 * 1.25);
    EXPECT_DOUBLE_EQ(state.manualOrigin, centredOrigin(75, 35));

    // A step of the platform's zoom gesture 100 ms later, elsewhere: same anchor, ×1.5 more.
    scheduler.advance(100ms);
    // The gesture value 0.5 is a relative change, so the scale grows by 1 + 0.5, from 35 to 52.5.
    // Its position, 700, would be about 214 s; the expected origin still centres 75 s, because the
    // anchor belongs to the gesture that is under way.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(700, 30), QPointF(700, 30),
                              map().mapToGlobal(QPointF(700, 30)), 0.5, QPointF(), 0);
    QApplication::sendEvent(&map(), &pinch);
    EXPECT_DOUBLE_EQ(state.pixelsPerSecond, 28 * 1.25 * 1.5);
    EXPECT_DOUBLE_EQ(state.manualOrigin, centredOrigin(75, 28 * 1.25 * 1.5));

    // The pause of 250 ms counts from the latest step. The pinch came 100 ms after the notch, so
    // the end moves from 250 ms to 350 ms: at 349 ms the zoom is still on, and 1 ms later its base
    // and anchor are gone.
    scheduler.advance(249ms);
    EXPECT_EQ(state.mapGesture, MapGesture::zoom);
    scheduler.advance(1ms);
    EXPECT_FALSE(state.mapGesture);
    EXPECT_FALSE(state.mapZoomBase);
    EXPECT_FALSE(state.mapZoomAnchorTime);

    // Without Ctrl the wheel is not the map's.
    const double pixels = state.pixelsPerSecond;
    QWheelEvent plain(at, global, {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map(), &plain);
    EXPECT_EQ(state.pixelsPerSecond, pixels);
}

// The frame's width is the visible share of the content on 980 points, and its left edge the
// origin's share: for four times the width, 980 / 4 = 245 at 490. With a thousand times the width
// the share is 0.98 points, so the least width of 18 applies.
TEST_F(OverviewMapPaneTest, TheFrameOfTheVisiblePartHasA2PointWhiteBorder)
{
    const double w = 980;
    struct Case {
        const char* name;
        double contentWidth, originX;
        int x, width;
    } cases[] = {
        {"everything visible", w, 0, 0, 980},
        {"a quarter visible", 4 * w, 2 * w, 490, 245},
        {"never narrower than 18", 1000 * w, 0, 0, 18},
        {"at the far right: W - 8", 1000 * w, 1000 * w, 972, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two values are set on a copy of the pass, so extremes can be shown without building
        // cues for them, and the next case starts from the same layout again.
        LayoutPass shown = pass;
        shown.contentWidth = c.contentWidth;
        shown.originX = c.originX;
        locator.showPass(shown, indexed.snapshot());
        EXPECT_DOUBLE_EQ(locator.windowIndicator().x, c.x);
        EXPECT_DOUBLE_EQ(locator.windowIndicator().width, c.width);
        const QImage image = locator.grab().toImage();
        saveScreenshot(locator, c.name);
        const int right = c.x + c.width - 1;
        for (int y : {30, 70}) { // over the map and over the lane
            SCOPED_TRACE(y);
            EXPECT_EQ(paneGrayAt(image, c.x, y), 255);
            EXPECT_EQ(paneGrayAt(image, c.x + 1, y), 255);
            EXPECT_LT(paneGrayAt(image, c.x + 2, y), 255);
            if (c.x > 0) {
                EXPECT_LT(paneGrayAt(image, c.x - 1, y), 255);
            }
            // At the far right the frame starts at 972 and is 18 wide, so it reaches to 990 and
            // its right border lies outside the picture. Reading a pixel there would be out of
            // range.
            if (right < 980) { // the frame's right edge is on the map
                EXPECT_EQ(paneGrayAt(image, right, y), 255);
                EXPECT_EQ(paneGrayAt(image, right - 1, y), 255);
                EXPECT_LT(paneGrayAt(image, right - 2, y), 255);
            }
        }
        // The pane is 92 points high with a 10-point handle, so the frame covers y 10 to 91 and
        // its 2-point border the first two and last two of those rows. Rows 12 and 89 are the
        // first ones inside it.
        for (int y : {10, 11, 90, 91}) // top and bottom edges, under the handle
            EXPECT_EQ(paneGrayAt(image, c.x + 5, y), 255) << y;
        EXPECT_LT(paneGrayAt(image, c.x + 5, 12), 255);
        EXPECT_LT(paneGrayAt(image, c.x + 5, 89), 255);
    }
}

TEST_F(OverviewMapPaneTest, BlocksFillTheMapInProportionWithADarkRightEdge)
{
    // Uncoloured audio blocks of 10 s: 32.67 points each on 980 for 300 s. Block 15 lies right
    // of the frame, from x 490 to 522.67.
    locator.showPass(pass, indexed.snapshot());
    const QImage image = locator.grab().toImage();
    saveScreenshot(locator, "blocks");
    // The 10 points of the handle plus half of the 40-point map. Further checks use the same sum,
    // with 45 in place of 20 to reach the waveform lane.
    const int y = 10 + 20;
    const int fill = paneGrayAt(image, 505, y);
    EXPECT_NEAR(fill, 0.16 * 255, 2); // white 0.16 on black
    // Counts darker columns inside the block. None may appear, which shows that the edge at 522 is
    // a separating line on the right side and not a shading of the whole block.
    int edges = 0;
    for (int x = 491; x < 522; ++x)
        edges += paneGrayAt(image, x, y) < fill;
    EXPECT_EQ(edges, 0);
    EXPECT_LT(paneGrayAt(image, 522, y), fill); // its right edge, black 0.45
    EXPECT_EQ(paneGrayAt(image, 530, y), fill);
    EXPECT_EQ(paneGrayAt(image, 505, 10 + 45), 0); // the lane below: black, no waveform yet
}

// Between two changes of the lists only what a playing cue brings changes: its row's fill on the
// map, and the file it lends a row without one of its own (before the mic plot's).
TEST_F(OverviewMapPaneTest, APlayingCueChangesItsRowsFillAndFileAlone)
{
    // This file belongs to row 4, whose own timeline cue has none. It is what the row falls back
    // to when no playing cue brings a file for it.
    model.micPlotCues = {MicPlotCue{"c5", "Cue 5", "5", "Audio", 10, {}, "/plot/5.wav"}};
    state.followPlayhead = false; // the frame of the visible part stays at the left
    const auto withFile = [](const QString& id, const QString& path) {
        PlayingCue cue = paneRunningCue(id);
        cue.filePath = path;
        return cue;
    };
    // The steps run one after another on the same panes, and just the playing list differs between
    // them. A fill or file kept too long from the step before would therefore show up as a
    // mismatch.
    const struct {
        const char* what;
        std::vector<PlayingCue> playing;
        std::vector<std::pair<int, QString>> pairs; // row index, path
        bool rowPlays; // row 20
    } steps[] = {
        {"nothing plays", {}, {{4, "/plot/5.wav"}}, false},
        {"the 21st lends its file", {withFile("c21", "/play/21.wav")},
         {{4, "/plot/5.wav"}, {20, "/play/21.wav"}}, true},
        {"the fifth's before its mic-plot file",
         {withFile("c21", "/play/21.wav"), withFile("c5", "/play/5.wav")},
         {{4, "/play/5.wav"}, {20, "/play/21.wav"}}, true},
        {"the 21st without a file", {paneRunningCue("c21")}, {{4, "/plot/5.wav"}}, true},
        {"all stopped", {}, {{4, "/plot/5.wav"}}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        model.playingCues = step.playing;
        layOut();
        // The pairs are expected in row order, whatever the order of the playing cues: the third
        // step lists c21 before c5, yet row 4 comes first. In the fourth step c21 plays without a
        // file, so row 20 loses its pair but keeps the brighter fill.
        std::vector<std::pair<int, QString>> pairs;
        for (const WaveformLanePair& pair : locator.lane().content().pairs)
            pairs.emplace_back(pair.row.index, pair.path);
        EXPECT_EQ(pairs, step.pairs);
        // Row 20's block, 653.3 … 686 of 980 points, right of the frame: audio white 0.24 while
        // it plays, else 0.16.
        const int gray = paneGrayAt(locator.grab().toImage(), 670, 10 + 20);
        EXPECT_NEAR(gray, (step.rowPlays ? 0.24 : 0.16) * 255, 2);
    }
}

TEST_F(OverviewMapPaneTest, ANewAxisRedrawsTheBlocksAndAMovedFrameAlone)
{
    // Twice the span: the 300 s of rows take the left half; x 505 lies past them.
    const int y = 10 + 20;
    // On the first axis x 505 lies in row 15. With the span doubled to 600 s it stands for about
    // 309 s, past the last row, while x 250 stands for about 153 s and now lies in row 15.
    locator.showPass(pass, indexed.snapshot());
    const int fill = paneGrayAt(locator.grab().toImage(), 505, y);
    LayoutPass longer = pass;
    longer.totalSpan = 2 * pass.totalSpan;
    locator.showPass(longer, indexed.snapshot());
    QImage image = locator.grab().toImage();
    EXPECT_EQ(paneGrayAt(image, 505, y), 0);
    EXPECT_EQ(paneGrayAt(image, 250, y), fill);

    // Only the frame moves: the blocks stay as they were drawn, the frame shows at its place.
    longer.contentWidth = 4 * 980;
    // The frame now covers 490 to 735. The longer span is kept from the step above, so the blocks
    // must look unchanged at x 250, and what shows at 490 and 505 comes from the frame alone.
    longer.originX = 2 * 980;
    locator.showPass(longer, indexed.snapshot());
    image = locator.grab().toImage();
    EXPECT_EQ(paneGrayAt(image, 490, y), 255);
    EXPECT_GT(paneGrayAt(image, 505, y), 0); // inside the frame, past the rows
    EXPECT_EQ(paneGrayAt(image, 800, y), 0); // outside it
    EXPECT_EQ(paneGrayAt(image, 250, y), fill);
}

class CountdownPaneTest : public LowerPanesTest {
protected:
    // The canvas as it shows now.
    QImage strip()
    {
        // QWidget::grab() paints the canvas at once, without waiting for the event loop. Painting
        // also fills the canvas's store of block grounds, which a test below relies on.
        QImage image = countdown.countdownStrip().grab().toImage();
        return image;
    }
};

// Three blocks share 900 points at a pitch of 300. Each is inset by 2 points on both sides, so
// block i starts at 300 i + 2, is 296 wide and stands 4 points from its neighbour.
TEST_F(CountdownPaneTest, BlocksShareTheWidthAndAPlayingBodyIsRedWithAWhiteOutline)
{
    model.timelineCues = paneCues(3);
    model.playingCues = {paneRunningCue("c1")};
    area.setWidth(900);
    layOut();
    countdown.show();
    const CountdownLayout& layout = countdown.countdownStrip().strip();
    ASSERT_EQ(layout.blocks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.blocks[std::size_t(i)].rect, QRectF(i * 300 + 2, 0, 296, 110));
    }
    EXPECT_FALSE(countdown.scrollArea().horizontalScrollBar()->isVisible());

    const QImage image = strip();
    saveScreenshot(countdown, "three");
    const int body = 90;
    const QColor red = image.pixelColor(150, body);
    EXPECT_NEAR(red.red(), 0.86 * 255, 1);
    EXPECT_NEAR(red.green(), 0.12 * 255, 1);
    EXPECT_NEAR(red.blue(), 0.12 * 255, 1);
    // The outline is centred on the block's edges at x 2 and 298, so half of its 2 points falls
    // outside the rectangle: columns 1 and 2 on the left, 297 and 298 on the right.
    for (int x : {1, 2, 297, 298}) // the 2-point outline along x 2 and 298
        EXPECT_EQ(paneGrayAt(image, x, body), 255) << x;
    EXPECT_EQ(paneGrayAt(image, 0, body), 0);                            // the gap
    EXPECT_NE(image.pixelColor(450, body), image.pixelColor(150, body)); // a coming block
}

// Three blocks get 900 / 3 = 300 points each and fit. Twenty would get 45, below the least pitch
// of 104, so the strip grows to 2080 points and scrolls. The bar takes its 14 points from the
// height, which leaves 110 − 14 = 96 for the canvas.
TEST_F(CountdownPaneTest, BlocksThatDoNotFitScrollAboveA14PointBar)
{
    struct Case {
        int blocks;
        double pitch;
        bool bar;
        int canvasHeight;
    } cases[] = {{3, 300, false, 110}, {20, 104, true, 96}};
    area.setWidth(900);
    countdown.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        model.timelineCues = paneCues(c.blocks);
        layOut();
        // Lets pending events run before the scroll bar and the viewport are measured.
        QApplication::processEvents();
        EXPECT_EQ(countdown.countdownStrip().strip().pitch, c.pitch);
        EXPECT_EQ(countdown.countdownStrip().height(), c.canvasHeight);
        QScrollBar& bar = *countdown.scrollArea().horizontalScrollBar();
        EXPECT_EQ(bar.isVisible(), c.bar);
        if (c.bar) {
            EXPECT_EQ(bar.height(), 14);
            EXPECT_EQ(countdown.countdownStrip().width(), 20 * 104);
            EXPECT_EQ(countdown.scrollArea().viewport()->height(), 96);
        }
        saveScreenshot(countdown, QString::number(c.blocks));
    }
}

TEST_F(CountdownPaneTest, ABlockWithoutANumberShowsADash)
{
    std::vector<MicPlotCue> cues = paneCues(3);
    // A cue's number is optional; clearing it differs from an empty text. The block keeps its
    // place and shows a dash in the header.
    cues[0].number.reset();
    model.timelineCues = cues;
    area.setWidth(900);
    layOut();
    countdown.show();
    EXPECT_EQ(countdown.countdownStrip().strip().blocks[0].number, QStringLiteral("—"));
    const QImage image = strip();
    // Black ink on the white 0.16 header, around its centre.
    int ink = 0;
    for (int x = 120; x < 180; ++x)
        for (int y = 10; y < 30; ++y)
            ink += paneGrayAt(image, x, y) < 20;
    // The header's own gray is about 41, so pixels below 20 can come from the dash alone. Asking
    // for more than ten of them rules out a stray dark pixel.
    EXPECT_GT(ink, 10);
}

TEST_F(CountdownPaneTest, PaintingPartOfTheStripGivesTheSamePixelsAsPaintingItAll)
{
    model.timelineCues = paneCues(20);
    model.playingCues = {paneRunningCue("c3")};
    layOut();
    countdown.show();
    CountdownStripCanvas& canvas = countdown.countdownStrip();
    QImage whole(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::black);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read. The reference is drawn block by block, without the canvas's partial
        // painting.
        QPainter painter(&whole);
        for (const CountdownBlock& block : canvas.strip().blocks)
            drawCountdownBlock(painter, block);
    }
    QImage pieces(whole.size(), whole.format());
    // Magenta marks pixels that the canvas did not paint. Had this started black like the
    // reference, a missed gap between blocks would go unnoticed.
    pieces.fill(Qt::magenta);
    // Strips that cut blocks, outlines and texts at odd places.
    for (int x = 0; x < canvas.width(); x += 37)
        canvas.render(&pieces, QPoint(x, 0), QRegion(x, 0, 37, canvas.height()));
    // Each mismatch raises the count inside the condition, but just the first ten are reported one
    // by one, which keeps a broken drawing from flooding the output.
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (pieces.pixel(x, y) != whole.pixel(x, y) && differing++ < 10)
                ADD_FAILURE() << x << "," << y << " " << std::hex << pieces.pixel(x, y) << " "
                              << whole.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// The canvas keeps each block's ground (fills and outline) while the block looks the same: a
// block that moves, changes colour or starts playing is drawn anew, a new text over the kept one.
TEST_F(CountdownPaneTest, AChangedBlockIsDrawnAnewOverItsKeptGround)
{
    model.timelineCues = paneCues(6);
    model.playingCues = {paneRunningCue("c2")};
    layOut();
    countdown.show();
    CountdownStripCanvas& canvas = countdown.countdownStrip();
    (void)strip(); // draws and keeps every ground
    // A copy of the layout is altered in four ways, one per block: header colour, playing state,
    // text, and position. For the last one the block's rectangle and body move by the same 3
    // points. The assertion on the count guards the index 3 used below.
    CountdownLayout changed = canvas.strip();
    ASSERT_GE(changed.blocks.size(), 4u);
    changed.blocks[0].headerFill = QColor(Qt::darkGreen);
    changed.blocks[1].playing = !changed.blocks[1].playing;
    changed.blocks[2].seconds = QStringLiteral("99");
    changed.blocks[3].rect.translate(0, 3);
    changed.blocks[3].body.translate(0, 3);
    canvas.setStrip(changed);

    QImage drawn(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::black);
    {
        QPainter painter(&drawn);
        for (const CountdownBlock& block : changed.blocks)
            drawCountdownBlock(painter, block);
    }
    // The grabbed picture may have another pixel format, and QImage's comparison treats images of
    // different formats as unequal, so it is converted first.
    EXPECT_EQ(canvas.grab().toImage().convertToFormat(drawn.format()), drawn);
}

// The strip shows whole seconds on its own schedule: a pass that only moves the playing cue on
// leaves the strip to the next refresh; a pass that starts another cue lays it out at once.
TEST_F(CountdownPaneTest, APassThatOnlyMovesElapsedTimesWaitsForTheSchedule)
{
    model.timelineCues = paneCues(3);
    model.playingCues = {paneRunningCue("c1")}; // 2 of 10 s
    layOut();
    countdown.show();
    // Looks the block up anew on each call and returns a copy, so it reflects the latest layout of
    // the strip; at() throws if the block is not laid out.
    const auto block = [&](std::size_t i) { return countdown.countdownStrip().strip().blocks.at(i); };
    EXPECT_EQ(block(0).seconds, "8");
    PlayingCue later = paneRunningCue("c1");
    // 5.5 s remain, which the strip shows as "5" once the refresh interval of 200 ms for a running
    // cue has passed; until then the old "8" stays.
    later.elapsed = later.lastElapsedOSC = 4.5;
    model.playingCues = {later};
    layOut();
    EXPECT_EQ(block(0).seconds, "8");
    scheduler.advance(200ms);
    EXPECT_EQ(block(0).seconds, "5");

    model.playingCues = {later, paneRunningCue("c2")};
    layOut();
    EXPECT_TRUE(block(1).playing);
}

// A strip of hundreds of blocks lays out those in sight; scrolling lays out and draws the ones
// that come into sight.
TEST_F(CountdownPaneTest, ScrollingLaysOutTheBlocksThatComeIntoSight)
{
    model.timelineCues = paneCues(300);
    area.setWidth(900);
    layOut();
    countdown.show();
    QApplication::processEvents();
    // A reference and not a copy: after scrolling, the same name gives the newly laid out blocks.
    const CountdownLayout& strip = countdown.countdownStrip().strip();
    EXPECT_EQ(strip.blockCount, 300u);
    EXPECT_EQ(strip.firstBlock, 0u);
    EXPECT_LE(strip.blocks.size(), 12u); // 900 points of 104-point blocks, one more each side
    EXPECT_EQ(countdown.countdownStrip().width(), 300 * 104);

    // Setting the value is enough, with no call to layOut(). Block 200 then begins at the left
    // edge of the viewport. One block before it is laid out too, so the first is 199 and blocks[1]
    // is row 200, whose number is 201 because numbers start at 1.
    countdown.scrollArea().horizontalScrollBar()->setValue(200 * 104);
    EXPECT_EQ(strip.firstBlock, 199u);
    ASSERT_FALSE(strip.blocks.empty());
    EXPECT_EQ(strip.blocks[1].row, 200);
    EXPECT_EQ(strip.blocks[1].number, "201");
    // Block 200 fills the viewport's left edge: its white 0.22 body, not the black beyond.
    const QImage shown = countdown.scrollArea().viewport()->grab().toImage();
    EXPECT_NEAR(paneGrayAt(shown, 20, 80), 0.22 * 255, 3);
}

// The rate follows the playing cues given by the last pass: 0.2 s gives five refreshes in a
// second, and a cue that is merely paused counts as not running and gives one.
TEST_F(CountdownPaneTest, RefreshesFiveTimesASecondWhileACueRunsElseOnce)
{
    model.timelineCues = paneCues(3);
    model.playingCues = {paneRunningCue("c1")};
    layOut();
    countdown.show();
    QSignalSpy refreshed(&countdown, &CountdownPane::refreshed);
    EXPECT_EQ(countdown.refreshInterval(), 0.2);
    scheduler.advance(1s);
    EXPECT_EQ(refreshed.size(), 5);

    model.playingCues = {paneRunningCue("c1", true)};
    layOut();
    // Cleared after the new pass, so the counts below come from the schedule alone. The first
    // refresh is due a full second later: none after 999 ms, one at 1000 ms.
    refreshed.clear();
    EXPECT_EQ(countdown.refreshInterval(), 1);
    scheduler.advance(999ms);
    EXPECT_EQ(refreshed.size(), 0);
    scheduler.advance(1ms);
    EXPECT_EQ(refreshed.size(), 1);
    scheduler.advance(2s);
    EXPECT_EQ(refreshed.size(), 3);

    // A hidden pane does not refresh, so the count stays at 3 for the five seconds that follow.
    countdown.hide();
    scheduler.advance(5s);
    EXPECT_EQ(refreshed.size(), 3);
}

class ReminderTrackViewTest : public LowerPanesTest {
protected:
    // Row 0 lasts 60 s and its reminder stands at 50 s, 10 s before the end, which is 500 points
    // at 10 points a second. It announces the microphones of the next cue, c2. Row 1 gets no group
    // because c3 has no assignments, and row 2 has no next cue.
    void SetUp() override
    {
        std::vector<MicPlotCue> cues = paneCues(3);
        cues[0].duration = 60;
        model.timelineCues = cues;
        model.micAssignments = QHash<QString, std::vector<qint64>>{{"c2", {3, 1, 0, 9}}};
        state.pixelsPerSecond = 10;
        layOut();
        reminders.show();
    }
    // The leading edge of the group of row 0: the reminder at 50 s.
    double groupX() const { return pass.rowHeaderWidth + 50 * 10 - pass.originX - 56; }
    // Returns an empty list when the row has no group, so a missing group shows as a plain
    // mismatch and not as a crash.
    QStringList badgeNumbers(int row) const
    {
        QStringList numbers;
        if (QWidget* group = reminders.badgeGroup(row))
            for (MicBadge* badge : group->findChildren<MicBadge*>())
                numbers << badge->face().text();
        return numbers;
    }
};

TEST_F(ReminderTrackViewTest, TheNextCuesMicsShowAtTheLeadTimeBeforeTheRowEnds)
{
    EXPECT_EQ(reminders.groupCount(), 1);
    // The assignment 3, 1, 0, 9 comes out sorted, and 0 and 9 get no badge.
    EXPECT_EQ(badgeNumbers(0), (QStringList{"1", "3"}));
    QWidget& group = *reminders.badgeGroup(0);
    EXPECT_EQ(group.objectName(), "reminderBadgeGroup");
    EXPECT_EQ(group.x(), std::lround(groupX()));
    EXPECT_EQ(group.y(), 3);
    const QList<MicBadge*> badges = group.findChildren<MicBadge*>();
    ASSERT_EQ(badges.size(), 2);
    const MicBadgeFace& face = badges[0]->face();
    EXPECT_TRUE(face.lit);
    EXPECT_EQ(face.size, 18);
    EXPECT_EQ(face.color, model.micReminderColor());
    EXPECT_EQ(face.numberScale, 0.82);
    EXPECT_EQ(face.fontDesign, model.elapsedTimeFontDesign());
    EXPECT_FALSE(badges[0]->isClickable());
    EXPECT_EQ(badges[0]->focusPolicy(), Qt::NoFocus);
    // QRect::right() is the last column inside the badge, so one more point is taken off to get
    // the gap. The spacing of 1.44 ends up as one whole point.
    EXPECT_EQ(badges[1]->x() - badges[0]->geometry().right() - 1, 1); // spacing 1.44
    saveScreenshot(reminders, "group");
}

// A group is built while its left edge lies between 80 points before the strip and 8 points past
// its end. The cases stand on both sides of those limits.
TEST_F(ReminderTrackViewTest, OnlyGroupsNearTheVisibleContentAreBuilt)
{
    struct Case {
        double x;
        bool built;
    } cases[] = {
        {-81, false}, {-79, true}, {pass.stripWidth + 7, true}, {pass.stripWidth + 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        LayoutPass shown = pass;
        // This is groupX() solved for the origin: scrolling the axis by this much puts the left
        // edge of the group at c.x.
        shown.originX = pass.rowHeaderWidth + 500 - 56 - c.x;
        reminders.showPass(state, shown, indexed.snapshot());
        EXPECT_EQ(reminders.badgeGroup(0) != nullptr, c.built);
        if (c.built) {
            EXPECT_EQ(reminders.badgeGroup(0)->x(), std::lround(c.x));
        }
    }
}

TEST_F(ReminderTrackViewTest, ALockedTrackShowsItsContentAt85Percent)
{
    // Nine points in from the group's corner is the centre of the first 18-point badge, across
    // and, with the group at y 3, down as well.
    const QPoint inBadge(std::lround(groupX()) + 9, 12);
    const QPoint outside(5, 12);
    QImage image = reminders.grab().toImage();
    const QColor open = image.pixelColor(inBadge);
    const QColor background = image.pixelColor(outside);
    state.signTrackLocked = true;
    layOut();
    EXPECT_DOUBLE_EQ(reminders.contentOpacity(), 0.85);
    image = reminders.grab().toImage();
    saveScreenshot(reminders, "locked");
    const QColor locked = image.pixelColor(inBadge);
    // The track's background keeps its colour, so the lock fades just the content. A faded channel
    // is the background plus 0.85 of its distance to the open colour.
    EXPECT_EQ(image.pixelColor(outside), background);
    EXPECT_NEAR(locked.red(), background.red() + 0.85 * (open.red() - background.red()), 2);
    EXPECT_NEAR(locked.green(), background.green() + 0.85 * (open.green() - background.green()), 2);

    state.signTrackLocked = false;
    layOut();
    EXPECT_EQ(reminders.grab().toImage().pixelColor(inBadge), open);
}

} // namespace vantrel::test

namespace vantrel::test {

// Durations of 1e300 s and an elapsed time of −1e300 s are finite but far beyond what an int can
// hold, and converting such a double to int is undefined in C++. The panes must limit their
// coordinates before that.
TEST_F(LowerPanesTest, HugeTimesReachThePanesAsBoundedCoordinates)
{
    std::vector<MicPlotCue> cues = paneCues(3, 1e300);
    cues[1].filePath = QStringLiteral("/nowhere/huge.wav");
    model.timelineCues = cues;
    PlayingCue playing = paneRunningCue("c2");
    playing.elapsed = playing.lastElapsedOSC = -1e300;
    playing.duration = 1e300;
    model.playingCues = {playing};
    model.micAssignments = QHash<QString, std::vector<qint64>>{{"c2", {1}}, {"c3", {2}}};
    // The entry is stored under the path of cue c2, so the lane has a waveform for that row
    // although no such file is read.
    waveforms.waveformCacheInsert(WaveformCacheEntry{{0.5f, 1.0f}, {}, false, 1e300, 1, 0},
                                  "/nowhere/huge.wav");
    for (double pixels : {TimelineState::minimumPixels, TimelineState::maximumPixels}) {
        SCOPED_TRACE(pixels);
        state.pixelsPerSecond = pixels;
        // Following is on for a scale below one point a second and off otherwise, so the choice of
        // origin is tied to the scale under test.
        state.followPlayhead = pixels < 1;
        layOut();
        locator.show();
        countdown.show();
        reminders.show();
        // Grabbing makes each pane paint with these values, so the drawing code is exercised and
        // not just the layout.
        for (QWidget* pane : std::initializer_list<QWidget*>{&locator, &countdown, &reminders})
            EXPECT_FALSE(pane->grab().isNull());
        EXPECT_LE(std::abs(locator.windowIndicator().x), 1e7);
        EXPECT_TRUE(locator.lane().ready());
        for (const CountdownBlock& block : countdown.countdownStrip().strip().blocks) {
            EXPECT_LE(std::abs(block.rect.x()), 1e7);
            EXPECT_FALSE(block.seconds.isEmpty());
        }
    }
}

} // namespace vantrel::test
