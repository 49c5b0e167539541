// The level meter widget: its frames, its frame-clock ticket, its notifications and its bars.
#include "cueviews/AnalyzedLevelMeter.h"

#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"
#include "support/ManualScheduler.h"
#include "support/PaintRecorder.h"
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

WaveformCacheEntry flatEntry(float left, float right, bool stereo, double duration = 10)
{
    WaveformCacheEntry entry;
    entry.left = std::vector<float>(200, left);
    entry.right = std::vector<float>(200, right);
    entry.isStereo = stereo;
    entry.duration = duration;
    return entry;
}

struct LevelMeterTest : ::testing::Test {
    test::ManualScheduler scheduler;
    NotificationCenter center;
    WaveformStore store{[this] {
        WaveformStoreOptions options;
        options.notifications = &center;
        return options;
    }()};
    QWidget window;

    LevelMeterTest()
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setLayout(new QVBoxLayout);
        window.resize(320, 160);
    }

    AnalyzedLevelMeter& addMeter(const MeterStyle& style, const MeterInputs& inputs)
    {
        auto* meter = new AnalyzedLevelMeter(scheduler, style, store, &window);
        meter->setInputs(inputs);
        window.layout()->addWidget(meter);
        return *meter;
    }

    void post(const QVariantMap& userInfo)
    {
        center.post(QString::fromLatin1(WaveformStore::kRemoteWaveformStored), userInfo);
    }
};

MeterInputs playing(const QString& path, double elapsed = 1)
{
    MeterInputs inputs;
    inputs.filePath = path;
    inputs.elapsed = elapsed;
    inputs.isPlaying = true;
    return inputs;
}

QImage bar(int width, int height, MeterAxis axis, double rms, double peak)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMeterBar(painter, QRectF(0, 0, width, height), axis, rms, peak);
    return image;
}

// Columns of the middle row that are opaque (the level's fill or the marker).
std::vector<int> opaqueColumns(const QImage& image)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, image.height() / 2)) > 200)
            columns.push_back(x);
    return columns;
}

} // namespace

TEST_F(LevelMeterTest, HoldsAFrameTicketOnlyWhilePlayingAndShown)
{
    MeterInputs inputs = playing("/show/a.wav");
    AnalyzedLevelMeter& meter = addMeter(MeterStyle::card(), inputs);
    EXPECT_FALSE(meter.isAnimating()); // not shown yet
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    window.show();
    EXPECT_TRUE(meter.isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    inputs.isPlaying = false;
    meter.setInputs(inputs);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    inputs.isPlaying = true;
    meter.setInputs(inputs);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    window.hide();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    window.show();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(LevelMeterTest, OpensAtTheLevelAndFollowsThePlayPosition)
{
    WaveformCacheEntry entry = flatEntry(0.5f, 0.5f, false);
    std::fill(entry.left.begin() + 100, entry.left.end(), 0.05f); // quiet second half
    entry.right = entry.left;
    store.waveformCacheInsert(entry, "/show/a.wav");

    AnalyzedLevelMeter& meter = addMeter(MeterStyle::card(), playing("/show/a.wav", 1));
    window.show();
    EXPECT_NEAR(meter.needle().leftRMS, -6.02, 0.01); // at once, without ballistics

    // The needle runs on between reports: 5 s later it reads the quiet half.
    scheduler.advance(5s);
    EXPECT_NEAR(meter.needle().leftRMS, -26.02, 0.01);

    // Same file: the needle stays (its last step is kept); a new file replaces it.
    MeterInputs moved = playing("/show/a.wav", 6);
    meter.setInputs(moved);
    EXPECT_TRUE(meter.needle().lastAt.has_value());
    meter.setInputs(playing("/show/b.wav", 6));
    EXPECT_FALSE(meter.needle().lastAt.has_value());
    EXPECT_DOUBLE_EQ(meter.needle().leftRMS, -60);
    EXPECT_DOUBLE_EQ(meter.needle().anchoredElapsed, 6);
}

// Frames that draw what the meter shows already (no waveform: the floor) repaint nothing.
TEST_F(LevelMeterTest, RepaintsOnlyFramesThatChangeWhatItShows)
{
    WaveformCacheEntry entry = flatEntry(0.5f, 0.5f, false);
    std::fill(entry.left.begin() + 100, entry.left.end(), 0.05f); // quiet from 5 s on
    entry.right = entry.left;
    store.waveformCacheInsert(entry, "/show/falling.wav");
    window.show();
    const struct {
        const char* path;
        bool repaints;
    } cases[] = {{"/show/missing.wav", false}, {"/show/falling.wav", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AnalyzedLevelMeter& meter = addMeter(MeterStyle::card(), playing(c.path, 4.9));
        meter.show();
        QCoreApplication::processEvents(); // the first paint
        ASSERT_TRUE(meter.isAnimating());
        test::PaintRecorder paints;
        meter.installEventFilter(&paints);
        scheduler.advance(500ms); // 15 frames; the needle falls once the quiet part plays
        EXPECT_EQ(paints.of(&meter).count > 0, c.repaints) << paints.of(&meter).count;
        delete &meter;
    }
}

TEST_F(LevelMeterTest, LooksUpAMissingWaveformAtMostOnceASecond)
{
    AnalyzedLevelMeter& meter = addMeter(MeterStyle::card(), playing("/show/late.wav"));
    window.show();
    store.waveformCacheInsert(flatEntry(0.5f, 0.5f, false), "/show/late.wav"); // no announcement
    scheduler.advance(900ms);
    EXPECT_DOUBLE_EQ(meter.needle().leftRMS, -60);
    scheduler.advance(200ms);
    EXPECT_GT(meter.needle().leftRMS, -10);
}

TEST_F(LevelMeterTest, RedrawsForAnnouncementsOfItsFile)
{
    MeterInputs inputs;
    inputs.filePath = "/show/Audio/kick.wav";
    AnalyzedLevelMeter& meter = addMeter(MeterStyle::card(), inputs);
    window.show();
    struct Case {
        const char* name;
        QVariantMap userInfo;
        int raised;
    };
    const Case cases[] = {
        {"no paths", {}, 1},
        {"paths of another type", {{"paths", 7}}, 1},
        {"an empty list", {{"paths", QStringList{}}}, 0},
        {"another file", {{"paths", QStringList{"/show/Audio/snare.wav"}}}, 0},
        {"the same path", {{"paths", QStringList{"/show/Audio/kick.wav"}}}, 1},
        {"a suffix of the path", {{"paths", QStringList{"kick.wav"}}}, 1},
        {"a path ending with it", {{"paths", QStringList{"/private/show/Audio/kick.wav"}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = meter.waveformRevision();
        post(c.userInfo);
        EXPECT_EQ(meter.waveformRevision() - before, c.raised);
    }

    // A redraw after an announcement shows the waveform that arrived, without a frame clock.
    store.waveformCacheInsert(flatEntry(0.5f, 0.5f, false), "/show/Audio/kick.wav");
    post({{"paths", QStringList{"/show/Audio/kick.wav"}}});
    EXPECT_NEAR(meter.needle().leftRMS, -6.02, 0.01);

    AnalyzedLevelMeter& silent = addMeter(MeterStyle::card(), MeterInputs{});
    post({});
    EXPECT_EQ(silent.waveformRevision(), 0); // no file: nothing to redraw
}

TEST(LevelMeterBarTest, FillAndPeakMarker)
{
    // -30 dB RMS fills half of a 200-wide bar; the peak marker sits at its fraction.
    const std::vector<int> half = opaqueColumns(bar(200, 10, MeterAxis::horizontal, -30, -60));
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.front(), 0);
    EXPECT_NEAR(half.back(), 100, 1);

    // Silence keeps a 2-point sliver.
    const std::vector<int> silence = opaqueColumns(bar(200, 10, MeterAxis::horizontal, -60, -60));
    EXPECT_EQ(silence, (std::vector<int>{0, 1}));

    // The marker is max(0.22 × H, 2) wide, centred at the peak's fraction (-6 dB: 0.9 × 200).
    for (auto [height, width] : {std::pair{20, 4.4}, {5, 2.0}}) {
        SCOPED_TRACE(height);
        std::vector<int> marker;
        for (int x : opaqueColumns(bar(200, height, MeterAxis::horizontal, -60, -6)))
            if (x > 10)
                marker.push_back(x);
        ASSERT_FALSE(marker.empty());
        EXPECT_NEAR(marker.back() - marker.front() + 1, width, 1.0);
        EXPECT_NEAR((marker.front() + marker.back() + 1) / 2.0, 180, 1.0);
    }

    // Vertical bars fill from the bottom, red at the top.
    const QImage vertical = bar(10, 200, MeterAxis::vertical, -30, -60);
    EXPECT_GT(qAlpha(vertical.pixel(5, 150)), 200);
    EXPECT_LT(qAlpha(vertical.pixel(5, 50)), 100);
    const QImage full = bar(10, 200, MeterAxis::vertical, 0, 0);
    EXPECT_GT(qRed(full.pixel(5, 3)), 2 * qGreen(full.pixel(5, 3))); // red near 0 dB
    EXPECT_GT(qGreen(full.pixel(5, 190)), qRed(full.pixel(5, 190)));   // green low down
}

TEST_F(LevelMeterTest, Screenshots)
{
    store.waveformCacheInsert(flatEntry(0.6f, 0.2f, true), "/show/stereo.wav");
    AnalyzedLevelMeter& card = addMeter(MeterStyle::card(), playing("/show/stereo.wav"));
    window.show();
    EXPECT_TRUE(card.showsStereo());
    EXPECT_EQ(card.height(), 2 + 8 + 6 + 2 * (10 + 2));
    EXPECT_FALSE(test::saveScreenshot(window, "card").isEmpty());

    QWidget tall;
    QPalette palette = tall.palette();
    palette.setColor(QPalette::Window, Qt::black);
    tall.setPalette(palette);
    tall.setAutoFillBackground(true);
    auto* timeline = new AnalyzedLevelMeter(scheduler, MeterStyle::timeline(), store, &tall);
    timeline->setInputs(playing("/show/stereo.wav"));
    tall.resize(80, 240);
    timeline->setGeometry(10, 10, timeline->sizeHint().width(), 220);
    tall.show();
    EXPECT_EQ(timeline->sizeHint().width(), 2 + 2 * (14 + 4) + 28);
    EXPECT_FALSE(test::saveScreenshot(tall, "timeline").isEmpty());
}

TEST_F(LevelMeterTest, TheCardMeterIsCentredInItsFrame)
{
    // The scale row (8 + 6) and the bars (10 each, 2 apart) in the card's 44 (stereo) or 28
    // (one channel) points: the same room above the scale as below the last bar.
    store.waveformCacheInsert(flatEntry(0.6f, 0.2f, true), "/show/stereo.wav");
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        QWidget frame;
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, Qt::black);
        frame.setPalette(palette);
        frame.setAutoFillBackground(true);
        auto* meter = new AnalyzedLevelMeter(scheduler, MeterStyle::card(), store, &frame);
        MeterInputs inputs = playing("/show/stereo.wav");
        inputs.monoOnly = mono;
        meter->setInputs(inputs);
        const int height = mono ? 28 : 44;
        const int content = 14 + (mono ? 1 : 2) * 12;
        frame.resize(300, height);
        meter->setGeometry(0, 0, 300, height);
        frame.show();
        const QImage image = frame.grab().toImage();
        // Rows where anything is drawn, over the middle of the meter's width.
        int first = -1;
        int last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 20; x < 280; ++x)
                if (qGray(image.pixel(x, y)) > 8) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        const int gap = (height - content) / 2;
        EXPECT_EQ(last, height - 1 - gap); // the last bar's edge
        EXPECT_GE(first, gap);              // the scale's labels start in their row
        EXPECT_LT(first, gap + 4);
    }
}
