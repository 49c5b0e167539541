// The reply intake under a flood of broken datagrams: replies QLab could send, with bytes
// flipped, cut, repeated or spliced, and plain noise. Nothing may crash, read out of bounds or
// overflow (the test build runs under AddressSanitizer and UndefinedBehaviorSanitizer), and the
// model still follows QLab afterwards.
#include "ReplyTestSupport.h"

#include <QJsonArray>

#include <chrono>
#include <limits>
#include <random>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// Builds the seeds for the mutations: well-formed replies from pairs of an address and a value,
// whether or not the value suits the address. A mismatch, such as a list for a name, is itself a
// case the intake must cope with.
std::vector<QByteArray> validReplies()
{
    const QStringList addresses{
        "/cue/active/name",
        "/cue/active/actionElapsed",
        "/cue/active/duration",
        "/cue/active/isRunning",
        "/cue/active/isPaused",
        "/cue/active/isPanicking",
        "/cue/active/infiniteLoop",
        "/cue/active/percentActionElapsed",
        "/cue/active/continueMode",
        "/cue/active/fileTarget",
        "/cue/active/cueTargetNumber",
        "/cue/active/uniqueID",
        "/cue/playhead/name",
        "/cue/playhead/armed",
        "/cue/playhead/type",
        "/cue/playhead/duration",
        "/cue/playhead/continueMode",
        "/cue/playhead/cueTargetNumber",
        "/cue/playhead/uniqueID",
        "/cue/playhead/valuesForKeys",
        "/cue/7/actionElapsed",
        "/cue/7/startTime",
        "/workspace/W/playheadID",
        "/workspace/W/runningOrPausedCues/uniqueIDs",
        "/workspace/W/cueLists",
        "/workspace/W/cueLists/uniqueIDs/shallow",
        "/workspace/W/cue_id/L1/children/uniqueIDs/shallow",
        "/workspace/W/cue_id/G/children/valuesForKeys",
        "/workspace/W/cue_id/C1/valuesForKeys",
        "/workspace/W/cue_id/C1/type",
        "/workspace/W/cue_id/C1/fileTarget",
        "/workspace/W/cue_id/C1/startTime",
        "/workspace/W/cue_id/C1/endTime",
        "/workspaces",
    };
    const QJsonValue data[] = {
        "Intro",
        "/show/Track#2.wav",
        "file:///a/b%20c.wav",
        "C1",
        "Audio",
        "Group",
        "12.5",
        " true ",
        3,
        -1.5,
        0,
        1e300,
        true,
        QJsonArray{"C1", "C2", QJsonObject{{"uniqueID", "C3"}}},
        QJsonArray{
            QJsonObject{{"uniqueID", "L"}, {"cues", QJsonArray{QJsonObject{{"uniqueID", "A"}}}}}},
        QJsonObject{{"name", "Next"}, {"number", 4}, {"uniqueID", "C2"}, {"duration", 3}},
        QJsonArray{QJsonObject{{"uniqueID", "W"}, {"displayName", "Show.qlab5"}}},
        QJsonValue::Null,
    };
    std::vector<QByteArray> replies;
    int i = 0;
    for (const QString& address : addresses) {
        for (const QJsonValue& value : data) {
            if (++i % 3 != 0)
                continue; // a third of the pairs is enough variety
            // The pairs kept have an i divisible by 3, so the status is "error" where i is a
            // multiple of 21, and the workspace is named at multiples of 15.
            QJsonObject reply{
                {"address", address}, {"status", i % 7 ? "ok" : "error"}, {"data", value}};
            if (i % 5 == 0)
                reply.insert("workspace_id", "W");
            // The same object goes in as bare JSON text and as an OSC packet, since the two forms
            // are read by different rules.
            replies.push_back(jsonText(reply));
            replies.push_back(oscReply(address, reply));
        }
        // Mixes argument types under one address, so a reader must step over values it cannot use
        // to reach the later ones. The second packet places a plain text before a JSON text.
        replies.push_back(oscPacket("/reply" + address, OscArgs().i(5).f(2.5f).T().F().s("7")));
        replies.push_back(oscPacket("/reply" + address, OscArgs().s("C1").s("{\"data\":1}").i(-1)));
    }
    return replies;
}

// Changes a copy of one seed in one of seven equally likely ways, the last of which leaves it
// intact so that good replies keep arriving among the broken ones. The generator is passed by
// reference and moves on with each draw.
QByteArray mutate(const std::vector<QByteArray>& seeds, std::mt19937& random)
{
    // Gives an index from 0 to n - 1. n must be at least 1, as 0 - 1 would wrap round to the
    // largest size; this is why sizes that may be 0 are raised by one or checked first.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto byte = [&] { return char(std::uniform_int_distribution<int>(0, 255)(random)); };
    QByteArray d = seeds[pick(seeds.size())];
    switch (pick(7)) {
    case 0: // bytes flipped
        // Toggles one bit in each of 1 to 4 draws. A position may be drawn twice.
        for (std::size_t n = 1 + pick(4); n > 0 && !d.isEmpty(); --n)
            d[qsizetype(pick(std::size_t(d.size())))] ^= char(1 << pick(8));
        break;
    case 1: // cut
        // The extra one lets the cut keep the full length as well as nothing at all.
        d.truncate(qsizetype(pick(std::size_t(d.size()) + 1)));
        break;
    case 2: { // a piece repeated
        const auto from = qsizetype(pick(std::size_t(d.size())));
        // The length runs from 0 to what is left behind the start: with 10 bytes and a start of 7
        // it is 0 to 3.
        const auto length = qsizetype(pick(std::size_t(d.size() - from) + 1));
        d.insert(qsizetype(pick(std::size_t(d.size()) + 1)), d.mid(from, length));
        break;
    }
    case 3: // two replies spliced
        // The second part starts at an offset of 0 to 63. For a shorter seed the offset may lie
        // past its end, which yields an empty part.
        d = d.left(qsizetype(pick(std::size_t(d.size()) + 1))) +
            seeds[pick(seeds.size())].mid(qsizetype(pick(64)));
        break;
    case 4: { // noise, sometimes behind an address
        QByteArray noise(qsizetype(pick(600)), '\0');
        for (char& c : noise)
            c = byte();
        d = pick(2) ? noise : d.left(qsizetype(pick(std::size_t(d.size()) + 1))) + noise;
        break;
    }
    case 5: // bytes that mean something to the readers
        // The literal has 15 characters, and index 15 is its closing NUL. All 16 picks are
        // therefore in range, and a zero byte comes up twice as often as the others.
        for (std::size_t n = 1 + pick(3); n > 0 && !d.isEmpty(); --n)
            d[qsizetype(pick(std::size_t(d.size())))] = "\0\xff{}[]/,\"sifTF#"[pick(16)];
        break;
    default: // unchanged
        break;
    }
    return d;
}

using ReplyFuzzTest = FollowingModelFixture;

} // namespace

TEST_F(ReplyFuzzTest, BrokenDatagramsAreHandledSafely)
{
    const std::vector<QByteArray> seeds = validReplies();
    // A fixed seed repeats the same datagrams on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    constexpr int datagrams = 200000;
    for (int i = 1; i <= datagrams; ++i) {
        model->handleDatagram(mutate(seeds, random));
        // Draining every 2000 datagrams gives 100 rounds, or 10 seconds of the scheduler's time.
        // It lets delayed work run between broken replies and keeps the queue and the record of
        // sent messages from growing over the whole flood.
        if (i % 2000 == 0) {
            // What the replies posted, and the ticks and delayed queries they scheduled.
            scheduler.advance(100ms);
            runPostedWork();
            std::lock_guard lock(sender().mutex);
            sender().sent.clear();
        }
    }
    runPostedWork();

    // Still following: a name reply shows.
    setCache([](CueDataCache& c) {
        // The flood may have left any workspace, name or flag behind. A known state makes the last
        // check depend on the final reply alone.
        c = CueDataCache();
        c.workspaceId = "W";
    });
    receive(oscReply("/cue/active/name", {{"address", "/cue/active/name"}, {"data", "After"}}));
    // The name must reach the cache and also the value the UI reads, which shows that both halves
    // of the path still work.
    EXPECT_EQ(cache().activeCueName, "After");
    EXPECT_EQ(model->activeCueName.get(), "After");
}
