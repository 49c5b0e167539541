// The show model following the QLab stand-in over real UDP sockets, on one manual clock: the
// stand-in plays its demo show while the model polls it tick by tick.
#include "StandInFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

struct FollowQLabTest : StandInFixture {
    // The stand-in with the demo show and a model whose link to it is open and polling.
    void connect()
    {
        startDemoStandIn();
        ASSERT_FALSE(HasFatalFailure());
        connectModel();
    }

    // Whether the display shows what the stand-in plays now: the first active cue's name,
    // elapsed and remaining time and paused state, and the playhead cue's name.
    bool displayAgrees(QString* difference) const
    {
        const auto active = qlab->activeCueIds();
        const std::optional<std::string> first =
            active.empty() ? std::nullopt : std::optional(active.front());
        QStringList wrong;
        if (model->activeCueName.get() != cueName(first))
            wrong << "active name " + model->activeCueName.get() + " / " + cueName(first);
        if (model->playheadCueName.get() != cueName(qlab->playheadCueId()))
            wrong << "next name " + model->playheadCueName.get() + " / " +
                         cueName(qlab->playheadCueId());
        // NEXT CUE shows this file's waveform: a cue without a file shows none.
        const std::optional<QString> nextFile = playheadFile();
        if (model->playheadCueFilePath.get() != nextFile)
            wrong << "next file " + model->playheadCueFilePath.get().value_or("none") + " / " +
                         nextFile.value_or("none");
        if (first) {
            const double elapsed = qlab->cueProperty(*first, "actionElapsed")->toDouble();
            const double duration = qlab->cueProperty(*first, "duration")->toDouble();
            if (std::abs(model->activeCueElapsedTime.get() - elapsed) > 0.01)
                wrong << QString("elapsed %1 / %2")
                             .arg(model->activeCueElapsedTime.get())
                             .arg(elapsed);
            if (std::abs(model->activeCueRemainingTime.get() - (duration - elapsed)) > 0.1)
                wrong << QString("remaining %1 / %2")
                             .arg(model->activeCueRemainingTime.get())
                             .arg(duration - elapsed);
            if (model->activeCueIsPaused.get() != qlab->isPaused(*first))
                wrong << "paused";
        }
        *difference = wrong.join("; ");
        return wrong.isEmpty();
    }

    // The stand-in's playhead cue's file, absent when it has none.
    std::optional<QString> playheadFile() const
    {
        const auto id = qlab->playheadCueId();
        const QString path = id ? qlab->cueProperty(*id, "fileTarget")
                                      .value_or(QJsonValue())
                                      .toString()
                                : QString();
        return path.isEmpty() ? std::nullopt : std::optional(path);
    }

    // Within ten ticks (a second) the display agrees with the stand-in.
    void expectDisplayFollowsWithinASecond()
    {
        QString difference;
        for (int ticks = 1; ticks <= 10; ++ticks) {
            tick();
            if (displayAgrees(&difference))
                return;
        }
        ADD_FAILURE() << "after a second: " << difference.toStdString();
    }
};

} // namespace

TEST_F(FollowQLabTest, DisplayFollowsTheShow)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());
    expectDisplayFollowsWithinASecond();
    EXPECT_TRUE(model->isConnected);
    EXPECT_EQ(model->playheadCueName.get(), "Preshow music");
    EXPECT_EQ(model->workspaceDisplayName.get(), "Demo Show");

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"GO", [&] { qlab->go(); }},
        {"two seconds later",
         [&] {
             for (int i = 0; i < 20; ++i)
                 tick();
         }},
        {"pause", [&] { qlab->pause(); }},
        {"one second paused",
         [&] {
             for (int i = 0; i < 10; ++i)
                 tick();
         }},
        {"resume", [&] { qlab->resume(); }},
        {"playhead moved", [&] { qlab->playheadNext(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        expectDisplayFollowsWithinASecond();
    }
    EXPECT_EQ(model->activeCueName.get(), "Preshow music");
    EXPECT_EQ(model->playheadCueName.get(), "Stop preshow");
    EXPECT_GT(model->activeCueElapsedTime.get(), 2); // the second paused does not count
    EXPECT_FALSE(model->activeCueIsPaused);
}

// The preload walk of the whole demo show hands the file of every media cue to the waveform
// store, once each.
TEST_F(FollowQLabTest, PreloadWalksTheWholeShow)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());
    QStringList files;
    for (const qlabsim::SimCue& cue : qlab->workspace().cues()) {
        if ((cue.type == "Audio" || cue.type == "Video" || cue.type == "Mic") &&
            !cue.fileTarget.empty())
            files << QString::fromStdString(cue.fileTarget);
    }
    ASSERT_EQ(files.size(), 10);

    for (int ticks = 0; ticks < 60 && preloader.paths().size() < files.size(); ++ticks)
        tick();
    for (int ticks = 0; ticks < 10; ++ticks) // nothing more comes
        tick();
    QStringList preloaded = preloader.paths();
    preloaded.sort();
    files.sort();
    EXPECT_EQ(preloaded, files);
    EXPECT_TRUE(model->preloadCrawl().queuedRequests().isEmpty());
    // Every cue was asked for its type once by the preload and once by the mic-plot crawl.
    EXPECT_EQ(qlab->countReceived("/workspace/" + qlab->workspace().uniqueID() +
                                  "/cue_id/C0000000-0000-4000-8000-000000000051/type"),
              2);
}

// A panic fades the playing cue out for a second while QLab still lists it as running: the model
// shows it panicking within a few ticks, and no longer once the cue has stopped (the flag's end
// comes as a failed reply: no cue is active any more).
TEST_F(FollowQLabTest, PanicShowsWhileTheCueFadesOut)
{
    connect();
    ASSERT_FALSE(HasFatalFailure());
    qlab->go();
    for (int i = 0; i < 5; ++i)
        tick();
    ASSERT_EQ(model->playingCues.get().size(), 1u);
    EXPECT_FALSE(model->activeCueIsPanicking);

    qlab->panic();
    for (int i = 0; i < 3 && !model->activeCueIsPanicking; ++i)
        tick();
    EXPECT_TRUE(model->activeCueIsPanicking);
    EXPECT_EQ(model->playingCues.get().size(), 1u); // still fading, still listed

    for (int i = 0; i < 15; ++i) // the panic time (1 s) and a little more
        tick();
    EXPECT_TRUE(qlab->activeCueIds().empty());
    EXPECT_TRUE(model->playingCues.get().empty());
    EXPECT_FALSE(model->activeCueIsPanicking);
}
