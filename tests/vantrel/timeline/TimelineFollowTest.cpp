// The timeline window following a playing cue: what it shows after each step equals a fresh
// paint of the same state, and a step repaints only a small part of the sections that move
// along the axis.

#include "timeline/CueTimelineView.h"
#include "timeline/MarkTrack.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkStore.h"
#include "timeline/TimelineRowsArea.h"
#include "timeline/TimelineRulerBar.h"

#include "waveform/WaveformStore.h"

#include "TimelineWindowSupport.h"

#include "support/LinkTestSupport.h"
#include "support/PaintRecorder.h"
#include "support/ShowModelFixture.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QUuid>

#include <gtest/gtest.h>


namespace vantrel::test {
namespace {

// What the window shows: its backing store, as the screen would get it.
QImage onScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

QImage freshPaint(QWidget& window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << std::hex << ": shown " << a.pixel(x, y)
                              << ", painted " << b.pixel(x, y);
    return differing;
}

// Twelve cues of 12 s with names, colours and files; flags and text marks every few seconds;
// the second cue plays and the window follows it with every track shown.
struct TimelineFollowTest : ShowModelFixture {
    WaveformStore waveforms;
    std::unique_ptr<TimelineMarkStore> marks;
    std::unique_ptr<CueTimelineView> view;
    OSCManager* model = nullptr;

    void SetUp() override
    {
        model = &buildSettled();
        std::vector<MicPlotCue> cues;
        static const char* colors[] = {"red", "green", "blue", "yellow"};
        for (int i = 0; i < 12; ++i)
            cues.push_back(MicPlotCue{QStringLiteral("c%1").arg(i),
                                      QStringLiteral("Cue number %1 of the show").arg(i + 1),
                                      QString::number(i + 1), "Audio", 12.0,
                                      QString::fromLatin1(colors[i % 4]),
                                      QStringLiteral("/show/%1.wav").arg(i)});
        model->timelineCues = cues;
        marks = std::make_unique<TimelineMarkStore>(store);
        for (int i = 0; i < 40; ++i) {
            marks->addFlag({QUuid::createUuid(), 3.7 * i, 0.2, 0.6, 0.9, 1});
            TimelineTextMark text;
            text.id = QUuid::createUuid();
            text.time = 3.7 * i + 1.3;
            text.text = QStringLiteral("Mark %1").arg(i);
            text.fontSize = 12 + 7 * (i % 5);
            text.bold = i % 2 == 0;
            marks->addText(text);
        }
        play(13.0);
        view = openWithEveryTrack(*model, *marks, waveforms);
        runPostedWork();
    }

    void play(double elapsed)
    {
        PlayingCue cue;
        cue.id = "c1";
        cue.name = "Cue number 2 of the show";
        cue.number = "2";
        cue.filePath = "/show/1.wav";
        cue.elapsed = cue.lastElapsedOSC = elapsed - 12;
        cue.duration = 12;
        model->playingCues = {cue};
    }
};

TEST_F(TimelineFollowTest, EachStepShowsWhatAFreshPaintShows)
{
    ASSERT_TRUE(view->state().followPlayhead);
    ASSERT_TRUE(view->rowsArea().meterFrame().isVisible());
    // Steps of whole and fractional points at 28 points a second; some passes are laid out
    // twice before the window paints.
    const struct {
        double elapsed;
        bool passBeforePaint;
    } steps[] = {{13.25, false}, {13.3, false}, {13.45, true}, {14.0, false},
                 {14.1, true},   {14.13, false}, {15.5, false}, {16.0, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.elapsed);
        if (step.passBeforePaint) {
            play(step.elapsed - 0.07);
            view->refresh();
        }
        play(step.elapsed);
        runPostedWork();
        ASSERT_NEAR(*view->layoutPass()->playheadX, 28 * step.elapsed, 1e-6); // the row starts at 12 s
        EXPECT_EQ(differingPixels(onScreen(*view), freshPaint(*view)), 0);
    }
    // For a person to look at: the window as the screen got it after the last step.
    const QString dir = QStringLiteral(VANTREL_SCREENSHOT_DIR);
    if (QDir().mkpath(dir))
        onScreen(*view).save(dir + QStringLiteral("/TimelineFollowTest-on-screen.png"));
}

TEST_F(TimelineFollowTest, AStepRepaintsOnlyAStripOfTheSectionsThatMoveAlongTheAxis)
{
    PaintRecorder painted;
    QWidget* sections[] = {&view->rowsArea().rowsCanvas(), &view->ruler(),
                           &view->lowerRegion().cueStrip(), &view->flagTrack().content(),
                           &view->textTrack().content()};
    for (QWidget* section : sections)
        section->installEventFilter(&painted);
    play(13.25); // 7 points on
    runPostedWork();
    for (QWidget* section : sections) {
        SCOPED_TRACE(section->objectName().toStdString());
        const double area = double(section->width()) * section->height();
        EXPECT_GT(painted.of(section).pixels, 0);
        EXPECT_LT(painted.of(section).pixels, 0.3 * area);
    }
}

} // namespace
} // namespace vantrel::test
