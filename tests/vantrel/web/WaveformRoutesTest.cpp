/*
 * Runs the waveform routes against an in-memory store and an id table, mostly by calling the route
 * methods directly and comparing their JSON text. A read goes from id to path through the table,
 * then from path to envelope through the store, and is thinned on the way out; a gap in either
 * step gives the same not-ready reply. Uploads and removals pass to the store, and the last test
 * holds them in a hand-run queue to show that the answer waits for the write.
 */
#include "web/WaveformRoutes.h"

#include "web/WaveformIdTable.h"
#include "web/WebRouter.h"

#include "WebFakes.h"

#include "shared/GzipCodec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::FakeWaveformStore;

namespace {

// Rises from 0 towards 1 without reaching it, so the largest value of any run is its last one: in
// ramp(6000) the run from 3 to 5 peaks at index 5.
std::vector<float> ramp(std::size_t n)
{
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = float(i) / float(n);
    return values;
}

class WaveformRoutesTest : public ::testing::Test {
protected:
    // The store and the id table stand before the routes that use them, so they are built first
    // and destroyed last.
    FakeWaveformStore store;
    WaveformIdTable ids;
    WaveformRoutes routes{store, ids};
};

} // namespace

TEST(DownsampleWaveformTest, ThinsToAtMost2000ValuesLookingAtEveryValue)
{
    struct Row {
        const char* name;
        std::vector<float> values;
        std::size_t size;
        std::vector<std::pair<std::size_t, float>> expected; // index, value
    };
    // The lone peak sits at index 2000. A whole-number stride of 2001 / 2000 = 1 over 2000 outputs
    // would stop at index 1999 and lose it; 3999 / 2000 also rounds down to 1.
    std::vector<float> spikeAtEnd(2001, 0.1f);
    spikeAtEnd.back() = 0.9f;
    std::vector<float> spikeAt3999(3999, 0.0f);
    spikeAt3999.back() = 1.0f;
    std::vector<float> sixThousand = ramp(6000);
    // Up to 2000 values pass untouched, negatives included, while thinning takes maxima from a
    // floor of 0, so 4500 values of -0.25 become zeros.
    const Row rows[] = {
        {"empty", {}, 0, {}},
        {"1500 come back as they are", ramp(1500), 1500, {{0, 0.0f}, {1499, 1499 / 1500.0f}}},
        {"2000 come back as they are", std::vector<float>(2000, -0.5f), 2000, {{0, -0.5f}, {1999, -0.5f}}},
        {"2001: the last value counts", spikeAtEnd, 2000, {{1998, 0.1f}, {1999, 0.9f}}},
        {"3999: the last value counts", spikeAt3999, 2000, {{1998, 0.0f}, {1999, 1.0f}}},
        {"6000: maxima of three", sixThousand, 2000,
         {{0, sixThousand[2]}, {1, sixThousand[5]}, {1999, sixThousand[5999]}}},
        {"values at or below 0 give 0", std::vector<float>(4500, -0.25f), 2000,
         {{0, 0.0f}, {1999, 0.0f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto thinned = downsampleWaveform(row.values);
        ASSERT_EQ(thinned.size(), row.size);
        for (const auto& [index, value] : row.expected)
            EXPECT_FLOAT_EQ(thinned[index], value) << "at " << index;
    }
}

TEST_F(WaveformRoutesTest, AnswersOnlyIdsThatASnapshotHandedOut)
{
    const QString path = "/show/audio/Intro.wav";
    store.envelopes[path] = {12.5, true, {0.5f, 1.0f}, {0.25f, 0.0f}};
    // idOf only computes the id; it takes waveformID to enter the path in the table. The store
    // already holds the envelope, so the first refusal comes from the table alone.
    const QString id = *WaveformIdTable::idOf(path);
    const QByteArray notReady = R"({"ready":false})";

    EXPECT_EQ(routes.waveformResponse(id), notReady) << "no snapshot has shown the path yet";
    ASSERT_EQ(ids.waveformID(path), id);
    EXPECT_EQ(routes.waveformResponse(id),
              R"({"ready":true,"duration":12.5,"stereo":true,"left":[0.5,1],"right":[0.25,0]})");

    // Empty, 15 digits, 17 digits, upper case and a last character outside hex: an id has to match
    // in full, with no case folding.
    for (const QString& bad : {QString(), id.left(15), id + "0", id.toUpper(),
                               id.left(15) + "g"}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(routes.waveformResponse(bad), notReady);
    }
    ASSERT_TRUE(ids.waveformID("/show/audio/Gone.wav"));
    EXPECT_EQ(routes.waveformResponse(*WaveformIdTable::idOf("/show/audio/Gone.wav")), notReady)
        << "the store does not hold it";
}

TEST_F(WaveformRoutesTest, ThinsBothChannelsOfTheReply)
{
    const QString path = "/a.wav";
    store.envelopes[path] = {3, false, ramp(6000), ramp(2500)};
    ids.waveformID(path);
    const auto reply = QJsonDocument::fromJson(routes.waveformResponse(*WaveformIdTable::idOf(path)));
    EXPECT_EQ(reply["left"].toArray().size(), 2000);
    EXPECT_EQ(reply["right"].toArray().size(), 2000);
    // The default of true makes a missing or non-boolean field fail.
    EXPECT_EQ(reply["stereo"].toBool(true), false);
}

TEST(WaveformIdTableTest, GivesEachPathTextAStableId)
{
    WaveformIdTable ids;
    EXPECT_EQ(ids.waveformID(""), std::nullopt);
    const auto id = ids.waveformID("/a/b.wav");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 16);
    EXPECT_EQ(*id, id->toLower());
    EXPECT_EQ(ids.waveformID("/a/b.wav"), id);
    EXPECT_NE(ids.waveformID("/a/b.wav "), id) << "paths are taken exactly as given";
    EXPECT_EQ(ids.path(*id), QString("/a/b.wav"));
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(WaveformIdTable::idOf("abc"), QString("ba7816bf8f01cfea"));
}

TEST_F(WaveformRoutesTest, ListsNeededPathsAndInventory)
{
    EXPECT_EQ(routes.neededList(), R"({"paths":[]})");
    EXPECT_EQ(routes.inventory(), R"({"files":{}})");
    store.needed = {"/A/b.wav", "/a/\"quoted\".wav"};
    // A QHash has no fixed order, so the sorted names in the reply are what make the text
    // comparison below dependable. Needed paths keep the store's order.
    store.files = {{"z.wav", "10|20"}, {"a.wav", "1|2"}};
    EXPECT_EQ(routes.neededList(), R"({"paths":["/A/b.wav","/a/\"quoted\".wav"]})");
    EXPECT_EQ(routes.inventory(), R"({"files":{"a.wav":"1|2","z.wav":"10|20"}})");
}

TEST_F(WaveformRoutesTest, HandsOneItemToTheStoreAndAnswersItsVerdict)
{
    EXPECT_TRUE(routes.storeOneWaveform(R"({"paths":["/a.wav"],"duration":2,"left":[0.5]})"));
    // The fake wants paths and left at the top level, which the batch wrapper lacks; the route
    // passes that refusal on and nothing more is recorded.
    EXPECT_FALSE(routes.storeOneWaveform(R"({"waveforms":[{"paths":["/a.wav"],"left":[0.5]}]})"));
    EXPECT_EQ(store.storedItems.size(), 1u);
}

TEST_F(WaveformRoutesTest, HandsABatchToTheStoreWhole)
{
    // The body stays compressed on its way to the store. The fake records a body before it
    // answers, so the refused call counts too and the accepted one is at index 1.
    const QByteArray body = GzipCodec::compress(R"({"waveforms":[]})");
    store.batchAccepts = false;
    EXPECT_FALSE(routes.storeBatch(body));
    store.batchAccepts = true;
    EXPECT_TRUE(routes.storeBatch(body));
    ASSERT_EQ(store.batchBodies.size(), 2u);
    EXPECT_EQ(store.batchBodies[1], body);
}

TEST_F(WaveformRoutesTest, RemovesTrimmedPathsInOneCall)
{
    struct Row {
        const char* name;
        QByteArray body;
        std::optional<QStringList> removed;
    };
    // The single path goes before the list whatever the order in the JSON, entries are trimmed and
    // blank ones dropped. One non-string entry voids the whole list. With nothing left the route
    // returns false and leaves the store alone.
    const Row rows[] = {
        {"path then paths", R"({"paths":["/b.wav"],"path":"/a.wav"})",
         QStringList{"/a.wav", "/b.wav"}},
        {"trimmed", R"({"paths":["  /c.wav \n", ""]})", QStringList{"/c.wav"}},
        {"only a space", R"({"path":" "})", std::nullopt},
        {"paths with a number are ignored whole", R"({"paths":["/a.wav",3]})", std::nullopt},
        {"path of another kind", R"({"path":5,"paths":"/a.wav"})", std::nullopt},
        {"empty paths", R"({"paths":[]})", std::nullopt},
        {"not an object", R"(["/a.wav"])", std::nullopt},
        {"not JSON", "/a.wav", std::nullopt},
        {"gzip is not read here", GzipCodec::compress(R"({"path":"/a.wav"})"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        store.removals.clear();
        EXPECT_EQ(routes.removeWaveforms(row.body), row.removed.has_value());
        if (row.removed) {
            ASSERT_EQ(store.removals.size(), 1u);
            EXPECT_EQ(store.removals[0], *row.removed);
        } else {
            EXPECT_TRUE(store.removals.empty());
        }
    }
}

TEST(WaveformRoutesWriterTest, UploadsAndRemovalsAnswerWhenTheirWriterHasRunThemInOrder)
{
    FakeWaveformStore store;
    WaveformIdTable ids;
    std::vector<std::function<void()>> queued; // a queue the test runs by hand
    WaveformRoutes routes(store, ids,
                          [&](std::function<void()> write) { queued.push_back(std::move(write)); });
    test::FakeShow show;
    WebRouter router(show, routes);

    std::vector<int> answers;
    const auto post = [&](const char* path, const QByteArray& body) {
        router.route({"POST", path, body, {QString("POST ") + path + " HTTP/1.1"}},
                     HttpResponder([&](std::optional<HttpResponse> response) {
                         answers.push_back(response ? response->status : 0);
                     }));
    };
    post("/api/waveform/batch", "{}");
    post("/api/waveform", "not an item");
    post("/api/waveform/remove", R"({"path":"/a.wav"})");
    EXPECT_TRUE(answers.empty()) << "nothing is read on the router's thread";
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_TRUE(store.batchBodies.empty());

    // Each write makes the store call and then gives its answer, so the statuses follow posting
    // order: the fake accepts the batch, the second body is no JSON object and gives 400, the
    // removal succeeds.
    for (const auto& write : queued)
        write();
    EXPECT_EQ(answers, (std::vector<int>{200, 400, 200}));
    ASSERT_EQ(store.batchBodies.size(), 1u);
    EXPECT_EQ(store.removals.size(), 1u);
}
