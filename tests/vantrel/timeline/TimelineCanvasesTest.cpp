/*
 * Paints the timeline's strip, row and label widgets and checks pixels and paint counts. The tests
 * fill the model, compute a LayoutPass from a TimelineState and an IndexedShow snapshot, size the
 * widget, and hand it state and pass through showPass. Two tests then render over black, where
 * translucent colours become fixed RGB values; the last shows the widget and counts its paints as
 * the fixture's scheduler moves time on.
 */
#include "timeline/IndexedShow.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineRowsArea.h"

#include "support/LinkTestSupport.h"
#include "support/PaintRecorder.h"
#include "support/ShowModelFixture.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

struct TimelineCanvasesTest : ShowModelFixture {
    OSCManager* model = nullptr;
    void SetUp() override { model = &buildSettled(); }

    LayoutPass pass(const TimelineState& state, IndexedShow& show, QSizeF size)
    {
        return timelineLayout(state, show.snapshot(), size);
    }
};

// DrawChildren alone leaves out DrawWindowBackground, so the widget's background is not filled in
// and the black shows through wherever the painting is translucent.
QImage canvasOnBlack(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels of white label text inside a red block.
int labelInk(const QImage& image, QRect block)
{
    // The block's red has a green value of 36 and white text comes near 255, so the threshold of
    // 120 counts glyph pixels and leaves out the fill and the faintest glyph edges.
    int ink = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x)
            if (QColor(image.pixel(x, y)).green() > 120)
                ++ink;
    return ink;
}

TEST_F(TimelineCanvasesTest, AStripBlockShowsItsLabelOnlyWhenWideEnough)
{
    model->timelineCues = {MicPlotCue{"a", "Alpha", "1", "Audio", 4.0, "red", {}}};
    IndexedShow show(*model);
    CueStripCanvas strip(show);
    TimelineState state;
    // With follow off and no manual origin the axis starts at 0, so a new scale changes the
    // block's width but not its x.
    state.followPlayhead = false;
    // One 4-second block at the strip's x = rowHeaderWidth − 56 = 210: 30 and 37 points wide.
    const struct {
        double pixelsPerSecond;
        bool labelled;
    } cases[] = {{7.5, false}, {9.25, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelsPerSecond);
        state.pixelsPerSecond = c.pixelsPerSecond;
        const LayoutPass layout = pass(state, show, QSizeF(1000, 700));
        strip.resize(int(layout.stripWidth), 71);
        strip.showPass(state, layout);
        const QImage image = canvasOnBlack(strip);
        const QRect block(210, 0, int(4 * c.pixelsPerSecond) - 1, 71); // without the separator
        EXPECT_EQ(QColor(image.pixel(215, 5)), QColor(175, 36, 36));   // red at 0.88 on black
        EXPECT_EQ(labelInk(image, block) > 0, c.labelled);
    }

    PlayingCue playing;
    playing.id = "A";
    playing.isRunning = true;
    // The playing id "A" has to match the cue "a": case does not count. The scale is still 9.25
    // from the last case, so the block ends at x = 246 and the two pixels lie on its top and right
    // edges.
    model->playingCues = {playing};
    const LayoutPass layout = pass(state, show, QSizeF(1000, 700));
    strip.showPass(state, layout);
    const QImage image = canvasOnBlack(strip);
    EXPECT_EQ(QColor(image.pixel(220, 0)), QColor(255, 214, 10)); // outlined yellow
    EXPECT_EQ(QColor(image.pixel(210 + 36, 30)), QColor(255, 214, 10));
}

TEST_F(TimelineCanvasesTest, RowBandsAlternateBlackAndFaintWhite)
{
    model->timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 4.0, {}, {}},
                           MicPlotCue{"b", "B", "2", "Audio", 4.0, {}, {}},
                           MicPlotCue{"c", "C", "3", "Audio", 4.0, {}, {}}};
    IndexedShow show(*model);
    TimelineState state;
    const LayoutPass layout = pass(state, show, QSizeF(1200, 700));
    RowsCanvas canvas(show);
    canvas.resize(int(layout.laneWidth), int(layout.rowsAreaHeight));
    canvas.showPass(state, layout);
    RowLabelColumn labels(show);
    labels.resize(int(layout.rowHeaderWidth), int(layout.rowsAreaHeight));
    labels.showPass(state, layout);
    const QImage rows = canvasOnBlack(canvas);
    const QImage header = canvasOnBlack(labels);
    const QColor even(9, 9, 9); // white at 0.035 on black
    for (const QImage* image : {&rows, &header}) {
        // Three cues of 4 s at 28 points a second end at 336, well before 900. Rows are 40 high: y
        // = 20, 60 and 100 fall in rows 0, 1 and 2, and y = 39 is the last line of row 0.
        const int x = image == &rows ? 900 : 3; // past the blocks / in the empty time code
        EXPECT_EQ(QColor(image->pixel(x, 20)), even);
        EXPECT_EQ(QColor(image->pixel(x, 60)), QColor(Qt::black));
        EXPECT_EQ(QColor(image->pixel(x, 100)), even);
        EXPECT_EQ(QColor(image->pixel(x, 39)), QColor(49, 49, 49)); // hairline: white 0.16 over it
    }
}

// The playing rows' labels are looked at on every frame and repaint only when they read
// otherwise than they were drawn.
TEST_F(TimelineCanvasesTest, PlayingRowLabelsRepaintOnlyWhenTheyReadOtherwise)
{
    model->timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 4.0, {}, {}},
                           MicPlotCue{"b", "B", "2", "Audio", 4.0, {}, {}}};
    PlayingCue cue;
    cue.id = "b";
    cue.isRunning = true;
    cue.duration = 4;
    cue.elapsed = cue.lastElapsedOSC = 1;
    model->playingCues = {cue};
    IndexedShow show(*model);
    TimelineState state;
    state.followPlayhead = false;
    const LayoutPass layout = pass(state, show, QSizeF(1200, 700));
    RowLabelColumn labels(show);
    labels.resize(int(layout.rowHeaderWidth), int(layout.rowsAreaHeight));
    labels.showPass(state, layout);
    labels.show();
    QCoreApplication::processEvents(); // the first paint
    // The first paint came before the recorder was installed and is not counted. Without a running
    // animation, the zero paints expected next would prove nothing.
    ASSERT_TRUE(labels.isAnimating());
    PaintRecorder paints;
    labels.installEventFilter(&paints);

    scheduler.advance(std::chrono::milliseconds(500)); // 15 frames over the same reading
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.of(&labels).count, 0);

    cue.elapsed = cue.lastElapsedOSC = 2.5;
    model->playingCues = {cue};
    // No new showPass is made: the column has to find the changed reading in its own frame. At 30
    // frames a second, 40 ms holds one frame.
    scheduler.advance(std::chrono::milliseconds(40));
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.of(&labels).count, 1);
}

} // namespace
} // namespace vantrel::test
