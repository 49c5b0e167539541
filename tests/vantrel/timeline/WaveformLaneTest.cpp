// The waveform lane under the overview map: its wait for the files on the show model's scheduler,
// the store's needed list it keeps fresh, and what it draws, on a real waveform store.
#include "timeline/WaveformStripHost.h"

#include "support/AudioFiles.h"
#include "support/ManualScheduler.h"
#include "support/Screenshots.h"
#include "support/WebServiceFixture.h"
#include "vantrel/web/WebTestSupport.h"

#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vantrel::test {
namespace {

TimelineRow laneRow(int index, double start, double span, const QString& path = {})
{
    TimelineRow row;
    row.cue.id = QString("lane%1").arg(index);
    row.cue.name = row.cue.id;
    if (!path.isEmpty())
        row.cue.filePath = path;
    row.start = start;
    row.span = span;
    row.layoutSpan = std::max(TimelineState::minimumSpan, span);
    row.index = index;
    return row;
}

// Three rows of 10 s, the middle one with `path`: the lane's one file lies over 10 … 20 s of 30.
WaveformLaneContent middleFileContent(const QString& path)
{
    WaveformLaneContent content;
    content.span = 30;
    content.pairs.push_back({laneRow(1, 10, 10, path), path});
    content.loadKey = path;
    return content;
}

WaveformLaneContent laneContentOf(const QStringList& paths)
{
    WaveformLaneContent content;
    for (const QString& path : paths) {
        const int i = int(content.pairs.size());
        content.pairs.push_back({laneRow(i, 10.0 * i, 10, path), path});
    }
    content.span = std::max(0.01, 10.0 * paths.size());
    content.loadKey = paths.join(u'\n');
    return content;
}

WaveformCacheEntry laneFlatEntry(float value)
{
    WaveformCacheEntry entry;
    entry.left = entry.right = std::vector<float>(100, value);
    entry.duration = 10;
    return entry;
}

// Whether the pixel at (x, y) is not black.
bool laneLit(const QImage& image, int x, int y)
{
    return (image.pixel(x, y) & 0xFFFFFF) != 0;
}

class WaveformLaneTest : public ::testing::Test {
protected:
    WaveformLaneTest() { lane.resize(600, 42); }

    ManualScheduler scheduler;
    NotificationCenter center;
    WaveformStore store{{.clock = &scheduler.clock(), .notifications = &center}};
    WaveformStripHost lane{scheduler, store};
};

} // namespace

TEST_F(WaveformLaneTest, AMissingFileIsNeededOnEveryPassUntilTheLaneGivesUpAt20Seconds)
{
    const QString missing = QStringLiteral("/nowhere/show/missing.wav");
    lane.setContent(middleFileContent(missing));
    lane.show();
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{missing}); // the first pass, at once
    // The lane's preload notes the missing file too, from its own thread: at the time it runs,
    // which on a busy machine could be after the clock below has moved on.
    store.waitForPreloads();
    EXPECT_FALSE(lane.ready());
    EXPECT_TRUE(lane.isWaiting());

    // Every pass notes it again.
    store.clearNeededWaveforms({missing});
    scheduler.advance(200ms);
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{missing});

    scheduler.advance(19800ms - 1ns);
    EXPECT_FALSE(lane.ready());
    EXPECT_EQ(lane.revision(), 0);
    scheduler.advance(1ns); // the pass at 20 s
    EXPECT_TRUE(lane.ready());
    EXPECT_EQ(lane.revision(), 1);
    EXPECT_FALSE(lane.isWaiting());
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // The last note was at 20 s; the store keeps a note for 900 s.
    scheduler.advance(890s);
    EXPECT_EQ(store.neededWaveformPaths(), QStringList{missing});
    scheduler.advance(11s);
    EXPECT_TRUE(store.neededWaveformPaths().isEmpty());
}

TEST_F(WaveformLaneTest, ShowsAtOnceWhenNothingIsMissing)
{
    store.waveformCacheInsert(laneFlatEntry(0.5f), "/show/a.wav");
    struct Case {
        const char* name;
        QStringList paths;
        int revision;
    } cases[] = {{"all cached", {"/show/a.wav"}, 1}, {"no files", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveformStripHost host(scheduler, store);
        host.resize(600, 42);
        host.setContent(laneContentOf(c.paths));
        host.show();
        EXPECT_TRUE(host.ready());
        EXPECT_EQ(host.revision(), c.revision);
        EXPECT_EQ(scheduler.pendingCount(), 0u); // no pass waits
        EXPECT_TRUE(store.neededWaveformPaths().isEmpty());
    }
}

TEST_F(WaveformLaneTest, AStoredNotificationShowsTheLaneOnlyWhenAllItsFilesAreCached)
{
    const QVariantMap info{{WaveformStore::kPathsKey, QStringList{"/elsewhere/x.wav"}}};
    lane.setContent(laneContentOf({"/show/a.wav", "/show/b.wav"}));
    lane.show();
    center.post(WaveformStore::kRemoteWaveformStored, info);
    EXPECT_FALSE(lane.ready());
    EXPECT_EQ(lane.revision(), 0);

    store.waveformCacheInsert(laneFlatEntry(0.5f), "/show/a.wav");
    store.waveformCacheInsert(laneFlatEntry(0.5f), "/show/b.wav");
    center.post(WaveformStore::kRemoteWaveformStored, info); // names other paths: still counts
    EXPECT_TRUE(lane.ready());
    EXPECT_EQ(lane.revision(), 1);
    scheduler.advance(200ms); // the waiting pass then finds them too
    EXPECT_EQ(lane.revision(), 2);
    EXPECT_FALSE(lane.isWaiting());

    // An empty lane counts as all cached.
    lane.setContent(laneContentOf({}));
    center.post(WaveformStore::kRemoteWaveformStored, info);
    EXPECT_EQ(lane.revision(), 3);
}

TEST_F(WaveformLaneTest, AStoppedWaitTouchesNothingAndShowingAgainStartsAnew)
{
    lane.setContent(laneContentOf({"/nowhere/a.wav"}));
    lane.show();
    scheduler.advance(1s);

    lane.setContent(laneContentOf({"/nowhere/b.wav"})); // a new key restarts: a fresh 20 s
    scheduler.advance(19s + 800ms);
    EXPECT_FALSE(lane.ready());
    EXPECT_EQ(lane.revision(), 0);

    lane.hide();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(60s);
    EXPECT_FALSE(lane.ready());
    EXPECT_EQ(lane.revision(), 0);

    // The same content again restarts nothing; showing does.
    lane.setContent(laneContentOf({"/nowhere/b.wav"}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    lane.show();
    EXPECT_TRUE(lane.isWaiting());
    scheduler.advance(20s);
    EXPECT_TRUE(lane.ready());
    EXPECT_EQ(lane.revision(), 1);

    {
        WaveformStripHost doomed(scheduler, store);
        doomed.setContent(laneContentOf({"/nowhere/c.wav"}));
        doomed.show();
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    center.post(WaveformStore::kRemoteWaveformStored); // reaches no destroyed lane
}

TEST_F(WaveformLaneTest, DrawsTheLeftEnvelopeOverEachRowsPlaceAroundTheCentreLine)
{
    // Rows over 0 … 10 and 20 … 30 s of 30, on 600 points: columns 0 … 200 and 400 … 600.
    WaveformCacheEntry ramp;
    ramp.left = {0.0f, 0.0f, 1.0f, 1.0f};
    ramp.right = {1.0f, 1.0f}; // never drawn
    ramp.duration = 10;
    store.waveformCacheInsert(ramp, "/show/ramp.wav");
    store.waveformCacheInsert(laneFlatEntry(1.0f), "/show/full.wav");
    WaveformLaneContent content;
    content.span = 30;
    content.pairs = {{laneRow(0, 0, 10, "/show/ramp.wav"), "/show/ramp.wav"},
                     {laneRow(2, 20, 10, "/show/full.wav"), "/show/full.wav"}};
    content.loadKey = "/show/ramp.wav\n/show/full.wav";
    lane.setContent(content);
    lane.show();
    ASSERT_TRUE(lane.ready());
    const QImage image = lane.grab().toImage();
    saveScreenshot(lane, "two-rows");

    const int mid = 21;
    EXPECT_TRUE(laneLit(image, 300, mid));      // the centre line
    EXPECT_FALSE(laneLit(image, 300, mid - 3)); // a row without a file
    EXPECT_FALSE(laneLit(image, 50, mid - 3));  // the ramp's first quarter: its 1-point floor only
    EXPECT_TRUE(laneLit(image, 150, mid - 15)); // the ramp's third quarter: 32 points high
    EXPECT_TRUE(laneLit(image, 450, 6));        // full amplitude leaves 5 points free
    EXPECT_FALSE(laneLit(image, 450, 4));
    EXPECT_FALSE(laneLit(image, 450, 37));
}

TEST_F(WaveformLaneTest, EachDrawShowsWhatTheStoreHoldsNow)
{
    // The lane gave up on its file: it draws the centre line only, and draws the waveform as
    // soon as the store holds it, though nothing told the lane, and drops it once removed.
    const QString path = QStringLiteral("/nowhere/show/late.wav");
    lane.setContent(middleFileContent(path));
    lane.show();
    scheduler.advance(WaveformStripHost::waitLimit);
    ASSERT_TRUE(lane.ready());
    const int above = 21 - 3;
    EXPECT_FALSE(laneLit(lane.grab().toImage(), 300, above));
    EXPECT_FALSE(laneLit(lane.grab().toImage(), 300, above)); // a second draw alike

    store.waveformCacheInsert(laneFlatEntry(0.5f), path);
    QImage image = lane.grab().toImage();
    EXPECT_TRUE(laneLit(image, 300, above));
    EXPECT_FALSE(laneLit(image, 100, above));

    store.removeCachedWaveforms({path});
    EXPECT_FALSE(laneLit(lane.grab().toImage(), 300, above));

    // A new size draws anew over the whole width.
    store.waveformCacheInsert(laneFlatEntry(0.5f), path);
    lane.resize(900, 42);
    image = lane.grab().toImage();
    EXPECT_EQ(image.width(), 900);
    EXPECT_TRUE(laneLit(image, 450, above));
    EXPECT_FALSE(laneLit(image, 150, above));
}

TEST_F(WaveformLaneTest, AFileDecodedByThePreloadIsDrawn)
{
    VANTREL_REQUIRE_FFMPEG();
    AudioFiles files;
    ASSERT_TRUE(files.make({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=1", files.path("tone.wav")}));
    lane.setContent(middleFileContent(files.path("tone.wav")));
    lane.show();
    EXPECT_FALSE(lane.ready());
    store.waitForPreloads();
    scheduler.advance(200ms);
    ASSERT_TRUE(lane.ready());
    EXPECT_EQ(lane.revision(), 1);
    const QImage image = lane.grab().toImage();
    EXPECT_TRUE(laneLit(image, 300, 21 - 3));
    EXPECT_FALSE(laneLit(image, 100, 21 - 3));
}

// The lane against the real web service: an uploader reads the missing file from the needed
// list and sends its waveform; the lane then draws it.
class WaveformLaneServiceTest : public WebServiceFixture {
protected:
    void SetUp() override
    {
        show.store.setBool(WebStatusServer::enabledKey, true);
        makeServer();
        attachAndWait();
    }
};

TEST_F(WaveformLaneServiceTest, AnUploadedWaveformOfANeededFileIsDrawnOverItsRow)
{
    const QString path = QStringLiteral("/nowhere/show/voice.wav");
    WaveformStripHost lane(show.scheduler, waveforms);
    lane.resize(600, 42);
    lane.setContent(middleFileContent(path));
    lane.show();

    QByteArray needed;
    EXPECT_TRUE(waitUntil(
        [&] {
            needed = httpGet(server->port(), "/api/waveform/needed").body;
            return needed.contains(path.toUtf8());
        },
        1000))
        << needed.toStdString();

    const QByteArray batch =
        R"({"waveforms":[{"paths":[")" + path.toUtf8() +
        R"("],"duration":10,"stereo":false,"left":[0.8,0.8,0.8,0.8],"fingerprint":"1|1"}]})";
    EXPECT_EQ(httpPost(server->port(), "/api/waveform/batch", batch).body, R"({"ok":true})");
    ASSERT_TRUE(waitUntil([&] { return lane.revision() == 1; }));
    EXPECT_TRUE(lane.ready());

    const QImage image = lane.grab().toImage();
    saveScreenshot(lane, "uploaded");
    const int y = 21 - 3;
    for (int x : {200, 250, 399}) {
        EXPECT_TRUE(laneLit(image, x, y)) << x;
    }
    for (int x : {0, 198, 402, 599}) {
        EXPECT_FALSE(laneLit(image, x, y)) << x;
    }
}

} // namespace vantrel::test
