// The lower sections inside the timeline window, following the QLab stand-in's demo show (two
// cue lists, groups flattened): waveforms in the lane, the playing cue's countdown block, the
// reminder badges of the mics, every track shown.
#include "StandInFixture.h"
#include "TimelineWindowSupport.h"

#include "timeline/CountdownPane.h"
#include "timeline/CueTimelineView.h"
#include "timeline/MarkTrack.h"
#include "timeline/ReminderTrackView.h"
#include "timeline/TimelineHeaderBar.h"
#include "timeline/TimelineLocatorPane.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkStore.h"
#include "timeline/WaveformStripHost.h"

#include "waveform/WaveformStore.h"

#include "support/Screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

// A waveform that swells and fades, so that each cue's place shows in the lane.
WaveformCacheEntry swellingEnvelope()
{
    WaveformCacheEntry entry;
    for (int i = 0; i < 400; ++i)
        entry.left.push_back(float(0.25 + 0.75 * std::sin(M_PI * i / 399.0)));
    entry.right = entry.left;
    entry.duration = 30;
    return entry;
}

struct TimelineLowerSectionsTest : StandInFixture {
    WaveformStore waveforms;
    std::unique_ptr<TimelineMarkStore> marks;
    std::unique_ptr<CueTimelineView> view;
};

} // namespace

TEST_F(TimelineLowerSectionsTest, TheDemoShowPlaysWithItsWaveformsCountdownAndMicReminders)
{
    startDemoStandIn();
    ASSERT_FALSE(HasFatalFailure());
    connectModel();
    ASSERT_FALSE(HasFatalFailure());
    model->startTimelineScan();
    for (int i = 0; i < 100 && (model->isTimelineScanning() || model->timelineLoading()); ++i)
        tick();
    const std::vector<MicPlotCue> cues = model->timelineCues();
    ASSERT_GT(cues.size(), 10u);

    // Every file's waveform is in the store (as an uploader would have sent them); every cue
    // after the first uses two mics.
    int files = 0;
    for (const MicPlotCue& cue : cues) {
        if (cue.filePath && !cue.filePath->isEmpty()) {
            waveforms.waveformCacheInsert(swellingEnvelope(), *cue.filePath);
            ++files;
        }
    }
    EXPECT_GE(files, 8);
    for (std::size_t i = 1; i < cues.size(); ++i) {
        model->setMicAssignment(qint64(i % 8 + 1), true, cues[i].id, cues[i].name, cues[i].number);
        model->setMicAssignment(qint64((i + 3) % 8 + 1), true, cues[i].id, cues[i].name,
                                cues[i].number);
    }

    marks = std::make_unique<TimelineMarkStore>(store);
    view = openWithEveryTrack(*model, *marks, waveforms);
    for (int i = 0; i < 6; ++i) // 28 / 1.25^6: about 7 points a second, minutes in view
        emit view->headerBar().zoomOutHorizontallyClicked();
    qlab->go(); // cue 1, "Preshow music"
    for (int i = 0; i < 5; ++i)
        tick();
    runPostedWork();
    ASSERT_TRUE(view->layoutPass());
    EXPECT_TRUE(view->state().followPlayhead);

    auto& locator = static_cast<TimelineLocatorPane&>(view->locatorPane());
    EXPECT_TRUE(locator.lane().ready());
    EXPECT_EQ(locator.lane().content().pairs.size(), std::size_t(files));
    const QImage lane = locator.lane().grab().toImage();
    int bars = 0;
    for (int x = 0; x < lane.width(); ++x)
        bars += (lane.pixel(x, lane.height() / 2 - 4) & 0xFFFFFF) != 0;
    EXPECT_GT(bars, lane.width() / 4);

    auto& countdown = static_cast<CountdownPane&>(view->countdownPane());
    const CountdownLayout& strip = countdown.countdownStrip().strip();
    ASSERT_FALSE(strip.blocks.empty());
    EXPECT_TRUE(strip.blocks.front().playing);
    EXPECT_EQ(countdown.refreshInterval(), 0.2);

    auto* reminders = qobject_cast<ReminderTrackView*>(&view->reminderTrack().content());
    ASSERT_TRUE(reminders);
    EXPECT_GE(reminders->groupCount(), 1);

    saveScreenshot(*view, "playing");
}

} // namespace vantrel::test
