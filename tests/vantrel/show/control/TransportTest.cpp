#include "support/LinkTestSupport.h"
#include "support/ReadyLinkFixture.h"
#include "support/ShowModelFixture.h"

#include "qlab-sim/FakeQLab.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using ShowModeSwitchTest = ShowModelFixture;

TEST_F(ShowModeSwitchTest, SwitchLandsOneTurnLaterAndIsStored)
{
    OSCManager& model = build();
    // With the key gone, contains() below can turn true only through a switch that stores its
    // mode.
    store.remove("showMode");
    std::vector<ShowMode> seen;
    Subscription observer = model.showMode.subscribe([&](ShowMode mode) { seen.push_back(mode); });
    seen.clear(); // the current value on subscribing

    // The current mode: no task, nothing stored.
    model.setShowMode(ShowMode::rehearsal);
    runPostedWork();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(store.contains("showMode"));

    model.setShowMode(ShowMode::performance);
    EXPECT_EQ(model.showMode.get(), ShowMode::rehearsal); // returns first
    EXPECT_FALSE(store.contains("showMode"));
    runPostedWork();
    EXPECT_EQ(model.showMode.get(), ShowMode::performance);
    EXPECT_EQ(store.value("showMode"), QVariant("performance"));
    EXPECT_EQ(seen, std::vector<ShowMode>{ShowMode::performance});

    // Two switches in one turn: the second finds the mode it asks for already set.
    model.setShowMode(ShowMode::rehearsal);
    model.setShowMode(ShowMode::rehearsal);
    runPostedWork();
    EXPECT_EQ(store.value("showMode"), QVariant("rehearsal"));
    EXPECT_EQ(seen, (std::vector<ShowMode>{ShowMode::performance, ShowMode::rehearsal}));

    // The stored mode is the one the next model starts in.
    model.setShowMode(ShowMode::performance);
    runPostedWork();
    // The subscription ends before build() is called again, while the model it watches still
    // exists.
    observer = {};
    EXPECT_EQ(build().showMode.get(), ShowMode::performance);
}

TEST_F(ShowModeSwitchTest, SwitchForAModelThatIsGoneDoesNothing)
{
    build().setShowMode(ShowMode::performance);
    // The model goes while its switch still waits in the posted work. Running that work must
    // neither reach for the model nor store the mode.
    manager.reset();
    runPostedWork();
    EXPECT_FALSE(store.contains("showMode"));
}

// The transport buttons

struct TransportTest : ReadyLinkFixture {
    // The switch takes effect only once the posted work has run, so a button pressed before that
    // would still be judged by the old mode.
    void setMode(ShowMode mode)
    {
        manager->setShowMode(mode);
        runPostedWork();
        ASSERT_EQ(manager->showMode.get(), mode);
    }
};

// Presses each button in each mode, with and without a known workspace. For Play in rehearsal that
// gives "/workspace/W1/go" or plain "/go"; in performance nothing may be sent.
TEST_F(TransportTest, ButtonsSendTheirCommandOnlyInRehearsal)
{
    struct Button {
        const char* name;
        std::function<void(OSCManager&)> press;
        const char* command;
    };
    // Play sends "go" here because no active cue is paused. First lists only its opening question,
    // as its later messages need replies that this test never gives.
    const std::vector<Button> buttons{
        {"Play", [](OSCManager& m) { m.go(); }, "go"},
        {"Pause", [](OSCManager& m) { m.pause(); }, "pause"},
        {"Stop", [](OSCManager& m) { m.stop(); }, "stop"},
        {"Prev", [](OSCManager& m) { m.playheadPrevious(); }, "playhead/previous"},
        {"Next", [](OSCManager& m) { m.playheadNext(); }, "playhead/next"},
        {"First", [](OSCManager& m) { m.playheadFirst(); }, "currentCueListID"},
    };
    OSCManager& model = buildReady();
    for (const ShowMode mode : allShowModes()) {
        setMode(mode);
        for (const std::optional<QString>& workspace :
             {std::optional<QString>("W1"), std::optional<QString>()}) {
            setWorkspace(workspace);
            for (const Button& button : buttons) {
                SCOPED_TRACE(rawValue(mode).toStdString() + " " + button.name + " workspace " +
                             workspace.value_or("unknown").toStdString());
                // A First pressed in rehearsal stays unanswered and may have left its sequence
                // waiting. The check in performance is therefore that the press changes nothing,
                // not that no sequence is open.
                const auto homeBefore = model.transportHomeListID();
                button.press(model);
                std::vector<QByteArray> expected;
                if (mode == ShowMode::rehearsal) {
                    const QString address =
                        (workspace ? "/workspace/" + *workspace : QString()) + "/" + button.command;
                    expected.push_back(encodeOSCMessage(address));
                }
                EXPECT_EQ(takeSent(), expected);
                if (mode == ShowMode::performance) {
                    EXPECT_EQ(model.transportHomeListID(), homeBefore);
                }
            }
        }
    }
    // Workspace commands are never refused: the marker window's panic goes out in performance.
    ASSERT_EQ(model.showMode.get(), ShowMode::performance);
    // The same command goes both ways: as a workspace command it is sent, as a transport command
    // it is held back in performance. One "/panic" must come out, and it is bare because the loop
    // ended with the workspace unknown.
    model.sendWorkspaceCommand("panic");
    model.sendTransportCommand("panic");
    EXPECT_EQ(takeSentAddresses(), QStringList({"/panic"}));
}

TEST_F(TransportTest, PlayResumesOnlyWhenNothingRunsAndTheActiveCueIsPaused)
{
    // A paused cue still counts as running, with both flags set. What keeps Play from resuming is
    // a cue that runs and is not paused: (true, true) and (false, false) still give "/resume",
    // while (true, false) gives "/go".
    const auto playing = [](bool running, bool paused) {
        PlayingCue cue;
        cue.id = QUuid::createUuid().toString();
        cue.isRunning = running;
        cue.isPaused = paused;
        return cue;
    };
    struct Row {
        const char* what;
        bool activePaused;
        std::vector<PlayingCue> cues;
        const char* sent;
    };
    const std::vector<Row> rows{
        {"paused, nothing listed", true, {}, "/resume"},
        {"paused, every listed cue paused",
         true,
         {playing(true, true), playing(false, false)},
         "/resume"},
        {"paused, but another cue runs", true, {playing(true, true), playing(true, false)}, "/go"},
        {"not paused", false, {}, "/go"},
        {"not paused, cues paused", false, {playing(true, true)}, "/go"},
    };
    OSCManager& model = buildReady();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The state is set straight on the model, without replies, so each row tests only the
        // choice that go() makes.
        model.activeCueIsPaused = row.activePaused;
        model.playingCues = row.cues;
        model.go();
        EXPECT_EQ(takeSentAddresses(), QStringList({row.sent}));
    }
}

// The First sequence, reply by reply.
struct FirstCueTest : TransportTest {
    OSCManager* model = nullptr;
    void SetUp() override
    {
        model = &buildReady();
        setWorkspace("W");
    }
    // Hands one reply to the First sequence. True means the sequence has taken the reply for
    // itself; false means that it goes on to the other handlers, which can happen even when the
    // sequence has used it.
    bool reply(const QString& address, const QJsonValue& data, bool isError = false)
    {
        return model->handleFirstCueReply(address, data, isError);
    }
    static QString childrenAddress(const QString& list)
    {
        return "/workspace/W/cue_id/" + list + "/children/uniqueIDs/shallow";
    }
};

TEST_F(FirstCueTest, ListReplyAsksForItsChildrenAndTheFirstChildBecomesThePlayhead)
{
    EXPECT_FALSE(reply("/workspace/W/currentCueListID", "LIST1")); // idle: not taken
    EXPECT_TRUE(takeSent().empty());

    model->playheadFirst();
    // The home list id tells the stage: nullopt when no sequence is open, an empty string while
    // the list's id is awaited, and the id itself while that list's children are awaited.
    EXPECT_EQ(model->transportHomeListID(), QString(""));
    EXPECT_EQ(takeSentAddresses(), QStringList({"/workspace/W/currentCueListID"}));

    // The spaces and the line break around the id are trimmed before it goes into the next
    // address.
    EXPECT_TRUE(reply("/workspace/W/currentCueListID", " LIST1\n "));
    EXPECT_EQ(model->transportHomeListID(), "LIST1");
    EXPECT_EQ(takeSentAddresses(), QStringList({childrenAddress("LIST1")}));

    // Another list's children are not the answer: not taken, the sequence waits on.
    EXPECT_FALSE(reply(childrenAddress("LIST2"), QJsonArray{"X1"}));
    // LIST10 begins with LIST1, so this catches a comparison by prefix where the whole id has to
    // match.
    EXPECT_FALSE(reply("/workspace/W/cue_id/LIST10/children/uniqueIDs/shallow", QJsonArray{"X1"}));
    EXPECT_EQ(model->transportHomeListID(), "LIST1");
    EXPECT_TRUE(takeSent().empty());

    // The list's children: the playhead goes to the first; the reply goes on to the router.
    EXPECT_FALSE(reply(childrenAddress("LIST1"), QJsonArray{"C1", "C2"}));
    EXPECT_EQ(takeSentAddresses(), QStringList({"/workspace/W/playbackPositionID/C1"}));
    EXPECT_EQ(model->transportHomeListID(), std::nullopt);
    EXPECT_FALSE(reply(childrenAddress("LIST1"), QJsonArray{"C1"})); // over: nothing more
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(FirstCueTest, UnusableListReplyEndsTheSequenceSilently)
{
    struct Row {
        const char* what;
        QJsonValue value;
        bool isError;
    };
    // "None" counts as no list in either spelling and with spaces around it. A slash would split
    // the id into two parts of the next address, and an asterisk is a wildcard in OSC addresses,
    // so neither id may be used.
    const std::vector<Row> rows{
        {"None", "None", false},     {"none", " none ", false},
        {"empty", "", false},        {"no value", QJsonValue(QJsonValue::Undefined), false},
        {"error", "LIST1", true},    {"slash", "LIST/1", false},
        {"pattern", "LIST*", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model->playheadFirst();
        takeSent();
        // An unusable answer is still the answer to the sequence's question: it is taken, and it
        // closes the sequence rather than leaving it waiting.
        EXPECT_TRUE(reply("/workspace/W/currentCueListID", row.value, row.isError));
        EXPECT_EQ(model->transportHomeListID(), std::nullopt);
        EXPECT_TRUE(takeSent().empty());
    }
    // A list id given as a number is read as its text.
    model->playheadFirst();
    takeSent();
    EXPECT_TRUE(reply("/workspace/W/currentCueListID", 7));
    EXPECT_EQ(takeSentAddresses(), QStringList({childrenAddress("7")}));
}

TEST_F(FirstCueTest, ChildrenReplyWithoutAUsableFirstChildEndsTheSequenceSilently)
{
    struct Row {
        const char* what;
        QJsonValue value;
        bool isError;
        QStringList sent;
    };
    // Children may come as plain ids or as objects with a uniqueID. An empty entry is passed over,
    // so ["", "C2"] sends the playhead to C2.
    const std::vector<Row> rows{
        {"error", QJsonArray{"C1"}, true, {}},
        {"empty list", QJsonArray{}, false, {}},
        {"not a list", QJsonObject{}, false, {}},
        {"slash in the child id", QJsonArray{"C/1"}, false, {}},
        {"objects with ids",
         QJsonArray{QJsonObject{{"uniqueID", "C9"}}},
         false,
         {"/workspace/W/playbackPositionID/C9"}},
        {"first entry empty", QJsonArray{"", "C2"}, false, {"/workspace/W/playbackPositionID/C2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model->playheadFirst();
        EXPECT_TRUE(reply("/workspace/W/currentCueListID", "L"));
        // Drops the two questions sent so far, so that the check below sees only what the children
        // reply caused.
        takeSent();
        // Unlike the list reply, this one is never taken, whether it is usable or not, since the
        // rest of the model reads children too.
        EXPECT_FALSE(reply(childrenAddress("L"), row.value, row.isError));
        EXPECT_EQ(model->transportHomeListID(), std::nullopt);
        EXPECT_EQ(takeSentAddresses(), row.sent);
    }
}

TEST_F(FirstCueTest, WithoutAWorkspaceTheFollowUpsGoBare)
{
    setWorkspace(std::nullopt);
    model->playheadFirst();
    EXPECT_TRUE(reply("/currentCueListID", "L"));
    EXPECT_FALSE(reply("/cue_id/L/children/uniqueIDs/shallow", QJsonArray{"C1"}));
    // Nothing was taken in between, so this is the whole exchange in order: both questions and the
    // playhead move, none with a workspace prefix.
    EXPECT_EQ(takeSentAddresses(),
              QStringList({"/currentCueListID", "/cue_id/L/children/uniqueIDs/shallow",
                           "/playbackPositionID/C1"}));
}

TEST_F(FirstCueTest, PressingFirstAgainStartsOver)
{
    model->playheadFirst();
    EXPECT_TRUE(reply("/workspace/W/currentCueListID", "L"));
    model->playheadFirst();
    EXPECT_EQ(model->transportHomeListID(), QString(""));
    // The second press has forgotten L, so a late answer to the first press matches nothing and
    // leaves the new sequence at its first stage.
    EXPECT_FALSE(reply(childrenAddress("L"), QJsonArray{"C1"})); // waiting for the list again
    EXPECT_EQ(model->transportHomeListID(), QString(""));
}

// The whole First sequence against the QLab stand-in, over real UDP.
// A show model linked over real UDP to the QLab stand-in, both on the test's manual clock.
struct TransportWithStandInTest : ShowModelFixture {
    std::unique_ptr<qlabsim::FakeQLab> qlab;

    OSCManager& connect(const QByteArray& workspaceJson)
    {
        QString error;
        auto workspace = qlabsim::Workspace::fromJson(workspaceJson, &error);
        EXPECT_TRUE(workspace) << error.toStdString();
        const quint16 replyPort = freeUdpPort();
        qlabsim::FakeQLab::Options options;
        options.replyPort = replyPort;
        options.clock = &scheduler.manualClock();
        qlab = qlabsim::FakeQLab::start(std::move(*workspace), options, &error);
        EXPECT_TRUE(qlab) << error.toStdString();

        OSCManager::LinkOptions linkOptions;
        linkOptions.replyPort = replyPort;
        OSCManager& model = build(std::move(linkOptions));
        model.qlabHost = "127.0.0.1";
        model.qlabPort = qlab->port();
        model.reconnect();
        // The first poll tick's replies name the workspace.
        EXPECT_TRUE(waitUntil([&] { return model.dataCache().workspaceId == "WS"; }));
        return model;
    }

    // Moves both clocks a poll at a time until `done` holds (the replies travel for real). Each
    // poll waits until the stand-in has the previous one, so the traffic stays what a real
    // show makes and no datagram is lost to a full socket buffer.
    bool pollUntil(const std::function<bool()>& done)
    {
        const std::string poll = "/workspace/WS/runningOrPausedCues/uniqueIDs";
        return waitUntil([&] {
            // Counted before the clock moves, so only a poll sent by this step can raise it. If
            // none arrives within the limit, the step goes on and done() is still asked; the outer
            // wait decides when to give up.
            const int polled = qlab->countReceived(poll);
            scheduler.advance(std::chrono::milliseconds(100));
            waitUntil([&] { return qlab->countReceived(poll) > polled; }, 1000);
            return done();
        });
    }
};

TEST_F(TransportWithStandInTest, FirstMovesThePlayheadToTheTopOfTheCurrentCueList)
{
    OSCManager& model = connect(R"({"uniqueID": "WS", "displayName": "T",
        "cueLists": [{"uniqueID": "L1", "name": "Main", "cues": [
            {"uniqueID": "A", "number": "1", "type": "Memo"},
            {"uniqueID": "B", "number": "2", "type": "Memo"},
            {"uniqueID": "C", "number": "3", "type": "Memo"}]},
          {"uniqueID": "L2", "name": "Spots", "cues": [
            {"uniqueID": "S", "number": "9", "type": "Memo"}]}]})");
    ASSERT_TRUE(qlab);
    // Two steps take the playhead from A over B to C, so that First has somewhere to move it from.
    qlab->playheadNext();
    qlab->playheadNext();
    ASSERT_EQ(qlab->playheadCueId(), "C");

    model.playheadFirst();
    // The clock stands still here: each reply brings the next message, so the sequence needs no
    // poll tick to finish.
    ASSERT_TRUE(waitUntil([&] { return qlab->playheadCueId() == "A"; }));
    EXPECT_EQ(model.transportHomeListID(), std::nullopt);
    // The three steps, in order.
    const auto received = qlab->receivedAddresses();
    auto step = received.begin();
    for (const char* address :
         {"/workspace/WS/currentCueListID", "/workspace/WS/cue_id/L1/children/uniqueIDs/shallow",
          "/workspace/WS/playbackPositionID/A"}) {
        // Each search starts where the last one ended, so an address that came only before the
        // previous step is not found. Other messages may lie in between.
        step = std::find(step, received.end(), address);
        EXPECT_NE(step, received.end()) << address;
    }
}

// A group playing two tracks: the list shows the tracks, not the group or its cue list; paused,
// Play resumes them.
TEST_F(TransportWithStandInTest, PlayingGroupShowsItsTracksAndPlayResumesThem)
{
    OSCManager& model = connect(R"({"uniqueID": "WS", "displayName": "T",
        "cueLists": [{"uniqueID": "L1", "name": "Main", "cues": [
            {"uniqueID": "G", "number": "1", "name": "Storm", "type": "Group", "cues": [
                {"uniqueID": "R", "number": "1.1", "name": "Rain", "type": "Audio",
                 "fileTarget": "/show/rain.wav", "duration": 40},
                {"uniqueID": "W", "number": "1.2", "name": "Wind", "type": "Audio",
                 "fileTarget": "/show/wind.wav", "duration": 25}]},
            {"uniqueID": "B", "number": "2", "name": "Bell", "type": "Audio", "duration": 3}]}]})");
    ASSERT_TRUE(qlab);
    qlab->go();
    const auto shown = [&] {
        QStringList names;
        for (const PlayingCue& cue : model.playingCues.get())
            names.append(cue.name);
        return names;
    };
    ASSERT_TRUE(pollUntil([&] {
        return shown() == QStringList({"Rain", "Wind"});
    })) << shown().join(", ").toStdString();
    EXPECT_TRUE(model.runningCueListReady);
    EXPECT_TRUE(model.activeCueIsRunning);
    // Number 1.1 and 40 s belong to Rain, the first track: the active cue is a track as well, not
    // the group that holds it.
    EXPECT_EQ(model.activeCueTargetNumber.get(), "1.1");
    EXPECT_EQ(model.activeCueDuration.get(), 40.0);
    // The second track's file must reach the preloader too, although Rain is the active cue.
    EXPECT_TRUE(waitUntil([&] { return preloader.paths().contains("/show/wind.wav"); }));

    qlab->pause();
    // Waits for the active cue and every listed cue to show as paused. If one still showed as
    // running, Play would send "go" instead of "resume".
    ASSERT_TRUE(pollUntil([&] {
        const auto& cues = model.playingCues.get();
        return model.activeCueIsPaused.get() &&
               std::all_of(cues.begin(), cues.end(), [](const auto& c) { return c.isPaused; });
    }));
    model.go();
    ASSERT_TRUE(waitUntil([&] { return !qlab->isPaused("R") && !qlab->isPaused("W"); }));
    // Tracks that play again do not tell which command did it, so the commands are counted too:
    // one resume for both tracks and no go.
    EXPECT_EQ(qlab->countReceived("/workspace/WS/resume"), 1);
    EXPECT_EQ(qlab->countReceived("/workspace/WS/go"), 0);
}

} // namespace
