/*
 * Checks that ShowSnapshot::of() takes its values from a real model and the time from that model's
 * clock, and that the result can drive a layout pass. The model is changed first, then indexed,
 * then read.
 */
#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineLayout.h"

#include "support/ShowModelFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

using ShowSnapshotTest = ShowModelFixture;

TEST_F(ShowSnapshotTest, ReadsTheModelsValuesAndItsClock)
{
    OSCManager& model = buildSettled();
    model.timelineCues = std::vector<MicPlotCue>{{"A", "One", "1", {}, 8, {}, {}},
                                                 {"B", "Two", "2", {}, {}, {}, {}}};
    PlayingCue playing;
    playing.id = "b";
    playing.elapsed = 1;
    playing.duration = 10;
    model.playingCues = std::vector<PlayingCue>{playing};
    model.micReminderLeadTime = 3;
    scheduler.advance(5s);

    const TimelineIndex index(model.timelineCues(), model.playingCues(), model.micPlotCues());
    const ShowSnapshot show = ShowSnapshot::of(model, index);
    // Equal addresses show that the list is referred to, not copied, so the model must outlive the
    // snapshot.
    EXPECT_EQ(&show.timelineCues, &model.timelineCues());
    EXPECT_EQ(show.micReminderLeadTime, 3);
    EXPECT_EQ(show.micCount, model.micCount());
    EXPECT_EQ(show.now, scheduler.clock().now());

    const LayoutPass pass = timelineLayout(TimelineState(), show, {1000, 700});
    ASSERT_EQ(pass.rows().size(), 2u);
    // The first row lasts 8 s and the playing cue is 1 s in, hence 9. Its id "b" has to find row
    // "B" despite the case.
    EXPECT_DOUBLE_EQ(*pass.playheadX, 9 * 28); // the second row, 1 s in
    EXPECT_EQ(pass.originY, 40);
}

} // namespace
} // namespace vantrel::test
