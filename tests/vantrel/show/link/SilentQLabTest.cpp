// A QLab that stops answering mid-show (quit, crashed, cable pulled) against the show model,
// over real UDP sockets on one manual clock: the model stops showing the link as connected and
// the show as playing, keeps asking, and follows again as soon as QLab answers.
#include "StandInFixture.h"

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

struct SilentQLabTest : StandInFixture {
    // The demo show's first cue playing, followed by the model.
    void connectPlaying()
    {
        startDemoStandIn();
        ASSERT_FALSE(HasFatalFailure());
        repliesExpected = true;
        connectModel();
        ASSERT_FALSE(HasFatalFailure());
        qlab->go();
        for (int i = 0; i < 10 && model->playingCues.get().empty(); ++i)
            tick();
        tick();
        ASSERT_TRUE(model->isConnected);
        ASSERT_EQ(model->activeCueName.get(), "Preshow music");
    }

    void answer(bool answers)
    {
        qlab->setReplyDropRate(answers ? 0.0 : 1.0, 1);
        repliesExpected = answers;
    }

    // QLab stops answering and three seconds pass.
    void fallSilent()
    {
        answer(false);
        for (int i = 0; i < 30; ++i)
            tick();
        ASSERT_FALSE(model->isConnected);
    }

    bool showsNoReply() const
    {
        return model->activeCueName.get() == QLabLink::noReplyText &&
               model->playheadCueName.get() == QLabLink::noReplyText;
    }
};

} // namespace

TEST_F(SilentQLabTest, SilenceShowsNothingPlayingUntilQLabAnswersAgain)
{
    connectPlaying();
    ASSERT_FALSE(HasFatalFailure());

    answer(false);
    for (int i = 0; i < 29; ++i)
        tick();
    EXPECT_TRUE(model->isConnected) << "2.9 s without a reply";
    EXPECT_FALSE(model->playingCues.get().empty());

    tick();
    EXPECT_FALSE(model->isConnected) << "3.0 s without a reply";
    EXPECT_TRUE(showsNoReply());
    EXPECT_TRUE(model->playingCues.get().empty());
    EXPECT_FALSE(model->activeCueIsRunning);
    EXPECT_EQ(model->activeCueElapsedTimeDisplay.get(), 0);

    // The text stays while QLab is silent, nothing counts on, and the questions go on.
    const int asked = messagesFromModel();
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_FALSE(model->isConnected);
    EXPECT_TRUE(showsNoReply());
    EXPECT_TRUE(model->playingCues.get().empty());
    EXPECT_EQ(model->activeCueElapsedTimeDisplay.get(), 0);
    EXPECT_GT(messagesFromModel(), asked + 20);

    // One poll answered: connected, and the cue that plays is back.
    answer(true);
    tick();
    EXPECT_TRUE(model->isConnected);
    ASSERT_EQ(model->playingCues.get().size(), 1u);
    EXPECT_EQ(model->playingCues.get().front().name, "Preshow music");
    tick();
    EXPECT_EQ(model->activeCueName.get(), "Preshow music");
    EXPECT_NEAR(model->activeCueElapsedTime.get(),
                qlab->cueProperty(qlab->activeCueIds().front(), "actionElapsed")->toDouble(), 0.15);
}

TEST_F(SilentQLabTest, ReconnectAndDisconnectWhileSilentWorkAsAlways)
{
    // Disconnect: closed, its text, then the cleared display.
    connectPlaying();
    ASSERT_FALSE(HasFatalFailure());
    fallSilent();
    ASSERT_FALSE(HasFatalFailure());
    model->disconnect();
    EXPECT_FALSE(model->isConnected);
    EXPECT_FALSE(model->link().isPolling());
    EXPECT_EQ(model->activeCueName.get(), QLabLink::disconnectedText);
    tick();
    EXPECT_EQ(model->activeCueName.get(), QString());
    EXPECT_EQ(model->playheadCueName.get(), QString());
    for (int i = 0; i < 40; ++i)
        tick();
    EXPECT_EQ(model->activeCueName.get(), QString());
    EXPECT_FALSE(model->isConnected);

    // Reconnect while QLab stays silent: the handshake gives up after its wait.
    connectPlaying();
    ASSERT_FALSE(HasFatalFailure());
    fallSilent();
    ASSERT_FALSE(HasFatalFailure());
    model->reconnect();
    ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); }));
    for (int i = 0; i < 29; ++i)
        tick();
    EXPECT_TRUE(model->link().isPolling());
    tick();
    EXPECT_FALSE(model->link().isPolling());
    EXPECT_FALSE(model->link().hasSender());
    EXPECT_FALSE(model->isConnected);

    // Reconnect once QLab answers again: connected at its first answer.
    connectPlaying();
    ASSERT_FALSE(HasFatalFailure());
    fallSilent();
    ASSERT_FALSE(HasFatalFailure());
    answer(true);
    model->reconnect();
    ASSERT_TRUE(waitUntil([&] { return model->link().isPolling(); }));
    settle();
    EXPECT_TRUE(model->isConnected);
    tick();
    EXPECT_EQ(model->activeCueName.get(), "Preshow music");
}
