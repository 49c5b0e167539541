// The location-memory window over the show model following the QLab stand-in over real UDP,
// both on a manual clock: what a click on a marker sends as QLab plays, pauses and stops.
#include "operator/MarkerCommand.h"
#include "operator/MarkerListView.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRecordView.h"
#include "operator/MarkerToolbarButton.h"

#include "StandInFixture.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantrel {
namespace {

const std::string preshowMusic = "C0000000-0000-4000-8000-000000000001"; // cue 1, loops

struct MarkersFollowQLabTest : test::StandInFixture {
    std::unique_ptr<MarkerRecordView> view;

    void SetUp() override
    {
        StandInFixture::SetUp();
        startDemoStandIn();
        connectModel();
        MarkerCommand::forModel(*model).setLogSink([](const QString&) {});
        view = std::make_unique<MarkerRecordView>(*model);
        view->resize(view->minimumSizeHint().width(), 600);
        view->show();
        ticks(3);
    }
    void TearDown() override
    {
        view.reset();
        StandInFixture::TearDown();
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Clicks the first marker row; answers the commands the stand-in received for it.
    std::vector<std::string> clickMarker()
    {
        const int before = qlab->receivedCount();
        MarkerListView* list = view->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(3, 3));
        settle(); // the stand-in has everything the click sent
        std::vector<std::string> commands;
        const std::vector<std::string> all = qlab->receivedAddresses();
        for (auto it = all.begin() + before; it != all.end(); ++it) {
            std::string address = *it;
            if (address.starts_with("/workspace/")) // "/workspace/<id>" + the command
                address.erase(0, address.find('/', std::string("/workspace/").size()));
            if (address.starts_with("/select/") || address.find("/load") != std::string::npos ||
                address == "/panic")
                commands.push_back(address);
        }
        return commands;
    }
    bool locked() const { return view->controller().jumpLocked(); }
};

// The show as the operator works it: GO, a marker, STOP. Then the marker is at hand again
// within a second; while QLab plays the marker stays locked
// and while it pauses the paused cue stays held, also with a fifth of QLab's replies lost. GO
// falls on each of the three phases of the idle poll cadence in turn: on a full poll the
// active cue's own queries report it running before the running-cue list takes over.
TEST_F(MarkersFollowQLabTest, AfterStopAClickOnAMarkerLoadsIt)
{
    for (const double lost : {0.0, 0.2}) {
        qlab->setReplyDropRate(lost, 48, qlabsim::DropDraw::PerAddress);
        for (int phase = 0; phase < 3; ++phase) {
            SCOPED_TRACE(testing::Message() << "lost " << lost << ", phase " << phase);
            ticks(phase + 1);
            ASSERT_TRUE(qlab->setPlayhead(preshowMusic));
            qlab->go();
            ticks(10);
            ASSERT_EQ(model->playingCues.get().size(), 1u);
            if (model->markerRecords.get().empty()) {
                QTest::mouseClick(view->addButton(), Qt::LeftButton);
                QApplication::processEvents();
                ASSERT_EQ(model->markerRecords.get().size(), 1u);
            }

            // Playing, poll after poll: the marker is locked and a click sends nothing.
            for (int i = 0; i < 30; ++i) {
                ticks(1);
                ASSERT_TRUE(locked()) << "tick " << i;
            }
            EXPECT_EQ(view->list()->rowToolTip(), "CUE 正在播放中，无法切换 marker 点");
            EXPECT_EQ(clickMarker(), std::vector<std::string>());
            if (lost == 0 && phase == 0) {
                EXPECT_FALSE(test::saveScreenshot(*view, "playing").isEmpty());
            }

            // Paused: QLab still holds the cue, so a click loads into its action.
            if (phase == 0) {
                qlab->pause();
                ticks(10);
                for (int i = 0; i < 30; ++i) {
                    ticks(1);
                    ASSERT_FALSE(locked()) << "tick " << i;
                    ASSERT_TRUE(model->activeCueIsPaused.get()) << "tick " << i;
                }
                EXPECT_EQ(clickMarker(), (std::vector<std::string>{
                                             "/select/1", "/cue/1/loadActionAt", "/select/1"}));
                qlab->resume();
                ticks(5);
                ASSERT_TRUE(locked());
            }

            // Stopped: within a second (ten polls) nothing is shown playing any more and the
            // marker loads the cue anew.
            qlab->stop();
            int polls = 0;
            while ((locked() || !model->playingCues.get().empty()) && polls < 30) {
                ticks(1);
                ++polls;
            }
            EXPECT_LE(polls, 10);
            EXPECT_FALSE(model->activeCueIsRunning.get());
            EXPECT_FALSE(model->activeCueIsPaused.get());
            EXPECT_EQ(model->activeCueName.get(), "");
            EXPECT_EQ(view->list()->rowToolTip(), "点击执行 marker 命令");
            if (lost == 0 && phase == 0) {
                EXPECT_FALSE(test::saveScreenshot(*view, "stopped").isEmpty());
            }
            EXPECT_EQ(clickMarker(),
                      (std::vector<std::string>{"/select/1", "/cue/1/loadAt", "/select/1"}));
            // It stays so through further polls.
            for (int i = 0; i < 20; ++i) {
                ticks(1);
                ASSERT_FALSE(locked()) << "tick " << i;
            }
            qlab->stop(); // the loaded cue
        }
    }
}

} // namespace
} // namespace vantrel
