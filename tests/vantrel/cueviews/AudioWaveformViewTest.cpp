// The waveform view: layout, playhead, loads on the pool and reloads on announcements.
#include "cueviews/AudioWaveformView.h"

#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;

namespace {

WaveformCacheEntry entryOf(float value, bool stereo, double duration, int count = 400)
{
    WaveformCacheEntry entry;
    entry.left = std::vector<float>(count, value);
    entry.right = std::vector<float>(count, stereo ? value / 2 : value);
    entry.isStereo = stereo;
    entry.duration = duration;
    return entry;
}

const QColor playheadRed = QColor::fromRgbF(1, 0, 0);
const QColor fillBlue = QColor::fromRgbF(0.2f, 0.5f, 1);

WaveformViewOptions optionsFor(const QString& path, double height = 60)
{
    WaveformViewOptions options;
    options.filePath = path;
    options.waveformFillColor = fillBlue;
    options.waveformStrokeColor = fillBlue.lighter();
    options.playheadColor = playheadRed;
    options.height = height;
    return options;
}

struct AudioWaveformViewTest : ::testing::Test {
    NotificationCenter center;
    WaveformStore store{[this] {
        WaveformStoreOptions options;
        options.notifications = &center;
        return options;
    }()};
    QWidget window;

    AudioWaveformViewTest()
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(400, 120);
    }
    ~AudioWaveformViewTest() override { AudioWaveformView::waitForLoads(); }

    AudioWaveformView& addView(const WaveformViewOptions& options)
    {
        auto* view = new AudioWaveformView(options, store, &window);
        view->setGeometry(0, 0, 400, view->height());
        return *view;
    }

    // Lets the pool's loads finish and their results arrive.
    static void settle()
    {
        // An announcement starts a load whose result is posted back: a few rounds of both.
        for (int round = 0; round < 4; ++round) {
            AudioWaveformView::waitForLoads();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
    }

    // Columns of the view's row `y` that show the playhead's red.
    std::vector<int> redColumns(const AudioWaveformView& view, int y)
    {
        const QImage image = window.grab().toImage();
        std::vector<int> columns;
        for (int x = 0; x < view.width(); ++x) {
            const QRgb p = image.pixel(view.x() + x, view.y() + y);
            if (qRed(p) > 200 && qRed(p) - qGreen(p) > 60 &&
                qRed(p) - qBlue(p) > 60) // under the frame too
                columns.push_back(x);
        }
        return columns;
    }
};

} // namespace

TEST_F(AudioWaveformViewTest, LaysOutTheRulerAndChannels)
{
    store.waveformCacheInsert(entryOf(0.8f, true, 10), "/show/stereo.wav");
    AudioWaveformView& stereo = addView(optionsFor("/show/stereo.wav", 20));
    // Cached: full size before the first paint.
    EXPECT_EQ(stereo.height(), 20 + 22);
    const std::vector<QRectF> channels = stereo.channelRects();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_DOUBLE_EQ(channels[0].height(), 12); // the minimum channel height
    EXPECT_DOUBLE_EQ(channels[1].height(), 12);
    EXPECT_DOUBLE_EQ(channels[1].top() - channels[0].bottom(), 4);

    WaveformViewOptions mono = optionsFor("/show/stereo.wav", 80);
    mono.monoOnly = true;
    EXPECT_EQ(addView(mono).channelRects().size(), 1u);

    // No file: a clear area of the height; the height is held to 1000 points.
    AudioWaveformView& none = addView(optionsFor(""));
    EXPECT_EQ(none.height(), 60);
    EXPECT_DOUBLE_EQ(addView(optionsFor("/show/stereo.wav", 1e6)).contentHeight(), 1000 + 22);

    // A known duration without values reserves the ruler too, and shows nothing.
    WaveformCacheEntry silent = entryOf(0, false, 10);
    silent.left.clear();
    store.waveformCacheInsert(silent, "/show/silent.wav");
    AudioWaveformView& empty = addView(optionsFor("/show/silent.wav", 40));
    EXPECT_EQ(empty.height(), 40 + 22);
    window.show();
    const QImage shown = empty.grab().toImage();
    for (int y = 0; y < shown.height(); y += 3)
        for (int x = 0; x < shown.width(); x += 3)
            ASSERT_EQ(qAlpha(shown.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(AudioWaveformViewTest, TrimFractions)
{
    store.waveformCacheInsert(entryOf(0.5f, false, 40), "/show/forty.wav");
    struct Case {
        std::optional<double> start, end;
        std::pair<double, double> fractions;
    };
    const Case cases[] = {
        {10, std::nullopt, {0.25, 1}},
        {std::nullopt, 20, {0, 0.5}},
        {10, 0, {0.25, 1}},
        {10, -3, {0.25, 1}},
        {50, std::nullopt, {1, 1}},
        {30, 20, {0.75, 0.75}},
        {-5, 80, {0, 1}},
    };
    for (const Case& c : cases) {
        WaveformViewOptions options = optionsFor("/show/forty.wav");
        options.startTime = c.start;
        options.endTime = c.end;
        AudioWaveformView& view = addView(options);
        EXPECT_EQ(view.trimFractions(), c.fractions)
            << c.start.value_or(-1) << " to " << c.end.value_or(-1);
    }
    EXPECT_EQ(addView(optionsFor("/show/unknown.wav")).trimFractions(), (std::pair{0.0, 1.0}));
}

TEST_F(AudioWaveformViewTest, ThePlayheadSitsAtThePlayPositionAndOnlyItRepaints)
{
    store.waveformCacheInsert(entryOf(0.6f, false, 10), "/show/ten.wav");
    WaveformViewOptions options = optionsFor("/show/ten.wav");
    options.showsPlayhead = true;
    options.startTime = 2;
    options.elapsedTime = 3;
    AudioWaveformView& view = addView(options);
    window.show();
    const int row = 22 + 30;
    EXPECT_EQ(redColumns(view, row), (std::vector<int>{200, 201})); // 400 × (2 + 3) / 10
    EXPECT_EQ(view.renderCount(), 1);                               // a cached file shows at once

    for (double elapsed = 3; elapsed < 6; elapsed += 0.1) {
        view.setElapsedTime(elapsed);
        view.repaint();
    }
    EXPECT_EQ(view.renderCount(), 1); // the play position never redraws the bitmap

    view.setElapsedTime(100); // past the end: held at the right edge
    EXPECT_EQ(redColumns(view, row), (std::vector<int>{398, 399}));

    options.elapsedTime = 3;
    options.startTime.reset(); // no start time: no playhead
    view.setOptions(options);
    EXPECT_TRUE(redColumns(view, row).empty());
    EXPECT_LT(view.playheadOffset(400), 0);

    EXPECT_FALSE(test::saveScreenshot(window, "mono").isEmpty());
}

TEST_F(AudioWaveformViewTest, OnlyTheNewestLoadApplies)
{
    // Neither path is cached under its own key, so each load goes to the pool (where the store
    // finds the file by name in another folder).
    store.waveformCacheInsert(entryOf(0.3f, false, 5), "/elsewhere/one.wav");
    store.waveformCacheInsert(entryOf(0.9f, true, 7), "/elsewhere/two.wav");
    AudioWaveformView& view = addView(optionsFor("/show/one.wav"));
    window.show(); // starts the first load
    view.setOptions(optionsFor("/show/two.wav"));
    settle();
    EXPECT_DOUBLE_EQ(view.audioDuration(), 7);
    EXPECT_TRUE(view.isStereo());

    // A load superseded by a cache hit: the hit shows at once and the late result is dropped.
    store.waveformCacheInsert(entryOf(0.5f, false, 3), "/show/three.wav");
    store.waveformCacheInsert(entryOf(0.4f, false, 4), "/elsewhere/four.wav");
    view.setOptions(optionsFor("/show/four.wav"));
    view.setOptions(optionsFor("/show/three.wav"));
    EXPECT_DOUBLE_EQ(view.audioDuration(), 3);
    settle();
    EXPECT_DOUBLE_EQ(view.audioDuration(), 3);
    EXPECT_EQ(view.lastLoadedPath(), "/show/three.wav");

    // Clearing the file drops a load still running too.
    view.setOptions(optionsFor("/show/four.wav"));
    view.setOptions(optionsFor(""));
    settle();
    EXPECT_TRUE(view.leftChannelData().empty());
    EXPECT_EQ(view.height(), 60);
}

TEST_F(AudioWaveformViewTest, AReturnToTheFileLeftDropsTheLoadOfTheOtherFile)
{
    // A shows; B starts a load that the test holds; back to A before B's result arrives.
    store.waveformCacheInsert(entryOf(0.3f, false, 5), "/elsewhere/b.wav");
    store.waveformCacheInsert(entryOf(0.6f, false, 9), "/elsewhere/a.wav");
    AudioWaveformView& view = addView(optionsFor("/show/a.wav"));
    std::vector<std::function<void()>> held;
    view.setLoadRunner([&held](std::function<void()> load) { held.push_back(std::move(load)); });
    window.show(); // A's load
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    held.clear();
    settle();
    ASSERT_DOUBLE_EQ(view.audioDuration(), 9);

    view.setOptions(optionsFor("/show/b.wav"));
    ASSERT_EQ(held.size(), 1u); // B's load, held
    EXPECT_TRUE(view.leftChannelData().empty());
    view.setOptions(optionsFor("/show/a.wav"));
    EXPECT_EQ(held.size(), 1u); // A's load left it in the store: back at once
    EXPECT_DOUBLE_EQ(view.audioDuration(), 9);
    held.front()(); // B's result arrives late
    settle();
    EXPECT_DOUBLE_EQ(view.audioDuration(), 9);
    EXPECT_EQ(view.lastLoadedPath(), "/show/a.wav");
    EXPECT_FLOAT_EQ(view.leftChannelData().front(), 0.6f);
}

// While another file loads, the view shows no waveform at all: the file it left must never
// stand under the new cue's name.
TEST_F(AudioWaveformViewTest, AFileThatLoadsShowsNothingUntilItsWaveformArrives)
{
    store.waveformCacheInsert(entryOf(0.8f, false, 10), "/show/a.wav");
    store.waveformCacheInsert(entryOf(0.5f, true, 30), "/elsewhere/c.wav"); // found by name
    AudioWaveformView& view = addView(optionsFor("/show/a.wav"));
    std::vector<std::function<void()>> held;
    view.setLoadRunner([&held](std::function<void()> load) { held.push_back(std::move(load)); });
    window.show();
    const auto bluePixels = [&] {
        const QImage image = window.grab().toImage();
        int count = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); x += 2) {
                const QRgb p = image.pixel(view.x() + x, view.y() + y);
                count += qBlue(p) > 150 && qBlue(p) - qRed(p) > 60;
            }
        return count;
    };
    ASSERT_GT(bluePixels(), 1000); // A shows
    const int height = view.height();

    view.setOptions(optionsFor("/show/c.wav"));
    ASSERT_EQ(held.size(), 1u);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(view.leftChannelData().empty());
        EXPECT_EQ(bluePixels(), 0) << frame;
        EXPECT_EQ(view.height(), height) << frame; // the ruler's room stays: nothing jumps
        settle();
    }
    held.front()();
    settle();
    EXPECT_TRUE(view.isStereo());
    EXPECT_DOUBLE_EQ(view.audioDuration(), 30);
    EXPECT_EQ(view.lastLoadedPath(), "/show/c.wav");
    EXPECT_GT(bluePixels(), 1000);
}

TEST_F(AudioWaveformViewTest, TheFrameShowsTwoPixelsOnEverySide)
{
    WaveformCacheEntry silent = entryOf(0, false, 10);
    store.waveformCacheInsert(silent, "/show/silent.wav");
    WaveformViewOptions options = optionsFor("/show/silent.wav", 40);
    options.waveformFillColor = options.waveformStrokeColor = Qt::black;
    AudioWaveformView& view = addView(options);
    window.show();
    const QImage image = view.grab().toImage();
    const QRect block = view.blockRect().toRect();
    ASSERT_EQ(block, QRect(0, 22, 400, 40));
    const auto frame = [&](int x, int y) {
        const int grey = qGray(image.pixel(x, y));
        return grey > 100 && grey < 160; // white at 0.5 on black
    };
    const int midX = block.center().x();
    const int midY = block.center().y();
    for (const int x : {0, 1, 398, 399})
        EXPECT_TRUE(frame(x, midY)) << x;
    for (const int x : {2, 397})
        EXPECT_FALSE(frame(x, midY)) << x;
    for (const int y : {22, 23, 60, 61})
        EXPECT_TRUE(frame(midX, y)) << y;
    for (const int y : {21, 24, 59})
        EXPECT_FALSE(frame(midX, y)) << y;
}

TEST_F(AudioWaveformViewTest, AViewGoneMidLoadReceivesNothing)
{
    store.waveformCacheInsert(entryOf(0.3f, false, 5), "/elsewhere/one.wav");
    auto* view = new AudioWaveformView(optionsFor("/show/one.wav"), store, &window);
    window.show();
    view->show(); // starts the load
    delete view;
    settle(); // clean under the address sanitizer
}

TEST_F(AudioWaveformViewTest, AFailedLoadOfAnotherFileShowsNoneAFailedReloadKeepsTheFile)
{
    store.waveformCacheInsert(entryOf(0.3f, false, 5), "/show/shown.wav");
    AudioWaveformView& view = addView(optionsFor("/show/shown.wav"));
    window.show();
    const std::vector<float> shown = view.leftChannelData();
    ASSERT_FALSE(shown.empty());

    // Another file that cannot be read: no waveform, and the room of a view without one.
    view.setOptions(optionsFor("/nowhere/missing.wav"));
    settle();
    EXPECT_TRUE(view.leftChannelData().empty());
    EXPECT_DOUBLE_EQ(view.audioDuration(), 0);
    EXPECT_EQ(view.height(), 60);
    EXPECT_EQ(view.lastLoadedPath(), "/nowhere/missing.wav");

    // Back to the file shown: at once from the store.
    view.setOptions(optionsFor("/show/shown.wav"));
    EXPECT_EQ(view.leftChannelData(), shown);

    // Its waveform withdrawn and not readable from disk: the reload fails and the view keeps
    // what it shows of the same file.
    store.removeUploadedWaveforms({"/show/shown.wav"});
    settle();
    ASSERT_FALSE(store.waveformCacheGet("/show/shown.wav"));
    EXPECT_EQ(view.leftChannelData(), shown);
    EXPECT_EQ(view.height(), 60 + 22);

    // A view that shows nothing stays empty.
    AudioWaveformView& empty = addView(optionsFor("/nowhere/missing.wav"));
    empty.show();
    settle();
    EXPECT_TRUE(empty.leftChannelData().empty());
    EXPECT_EQ(empty.height(), 60);
}

TEST_F(AudioWaveformViewTest, ReloadsWhenItsFileArrives)
{
    AudioWaveformView& view = addView(optionsFor("/show/Audio/Kick.wav"));
    window.show();
    settle();
    ASSERT_TRUE(view.leftChannelData().empty());

    UploadedWaveform upload;
    upload.paths = {"/Volumes/Other Show/KICK.WAV"}; // another folder, the name in other case
    upload.duration = 6;
    upload.left = upload.right = std::vector<float>(300, 0.7f);
    store.storeUploadedWaveforms({upload});
    settle(); // the announcement comes on the main thread, then the load
    EXPECT_EQ(view.leftChannelData().size(), 300u);
    EXPECT_DOUBLE_EQ(view.audioDuration(), 6);
    EXPECT_EQ(view.height(), 60 + 22);
}

TEST_F(AudioWaveformViewTest, Screenshot)
{
    WaveformCacheEntry entry;
    for (int i = 0; i < 800; ++i) {
        entry.left.push_back(float(0.5 + 0.45 * std::sin(i / 15.0) * std::sin(i / 97.0)));
        entry.right.push_back(float(0.4 + 0.35 * std::cos(i / 11.0) * std::sin(i / 71.0)));
    }
    entry.isStereo = true;
    entry.duration = 185;
    store.waveformCacheInsert(entry, "/show/song.wav");
    WaveformViewOptions options = optionsFor("/show/song.wav", 90);
    options.startTime = 20;
    options.endTime = 160;
    options.elapsedTime = 50;
    options.showsPlayhead = true;
    window.resize(640, 140);
    AudioWaveformView& view = addView(options);
    view.setGeometry(10, 10, 620, view.height());
    window.show();
    EXPECT_FALSE(test::saveScreenshot(window, "stereo").isEmpty());
    EXPECT_EQ(view.renderCount(), 2);
}
