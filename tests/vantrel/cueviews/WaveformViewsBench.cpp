// The waveform views on a playing card, on the real frame clock, for bench/waveform-views.sh.
//
//   waveform-views-bench [SECONDS]
//
// Phase 1 (SECONDS, default 20): an AudioWaveformView 1280 × 120 and a horizontal level meter
// over a cached 4,000-value stereo waveform at device pixel ratio 2 (QT_SCALE_FACTOR=2), the
// play position stepped every 0.1 s as the show model publishes it. Measures the paint time per
// frame (both widgets, summed between frame ticks), the bitmaps drawn, and a full bitmap render.
// Phase 2 (SECONDS / 2): the file uncached and 8,000 other keys in the store; measures the meter's
// frame (its frame callback and its paints). Prints one line per figure; exits 1 when a target
// is missed.
#include "cueviews/AnalyzedLevelMeter.h"
#include "cueviews/AudioWaveformView.h"
#include "cueviews/ScaledPathCache.h"

#include "ui/FrameClock.h"

#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vantrel;

namespace {

const QString benchPath = QStringLiteral("/bench/show/Audio/track.wav");

WaveformCacheEntry benchEntry()
{
    WaveformCacheEntry entry;
    for (int i = 0; i < 4000; ++i) {
        entry.left.push_back(float(0.5 + 0.45 * std::sin(i / 17.0) * std::sin(i / 211.0)));
        entry.right.push_back(float(0.45 + 0.4 * std::cos(i / 13.0) * std::sin(i / 157.0)));
    }
    entry.isStereo = true;
    entry.duration = 240;
    entry.leftPeak = 0.8f;
    entry.rightPeak = 0.7f;
    return entry;
}

// Milliseconds of CPU time this thread has used: the machine's other load does not count.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times spent in one frame: CPU time of the main thread, and wall time.
struct FrameTimes {
    std::vector<double> cpu;
    std::vector<double> wall;
};

// Times every paint of the widgets it watches and adds it to the open frame.
class PaintTimer : public QObject {
public:
    double openCpuMs = 0;
    double openWallMs = 0;
    FrameTimes frames;

    void closeFrame(double extraCpuMs = 0, double extraWallMs = 0)
    {
        frames.cpu.push_back(std::exchange(openCpuMs, 0) + extraCpuMs);
        frames.wall.push_back(std::exchange(openWallMs, 0) + extraWallMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        QElapsedTimer timer;
        timer.start();
        const double started = threadMs();
        watched->event(event); // paints now, inside the paint dispatch
        openCpuMs += threadMs() - started;
        openWallMs += double(timer.nsecsElapsed()) / 1e6;
        m_inside = false;
        return true;
    }

private:
    bool m_inside = false;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size())) - 1));
    return values[index];
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void note(const char* name, double ms)
{
    std::printf("%-44s %10.3f ms\n", name, ms);
}

bool report(const char* name, double value, const char* unit, double target, bool atMost = true)
{
    const bool met = atMost ? value <= target : value >= target;
    std::printf("%-44s %10.3f %-3s (target %s %g) %s\n", name, value, unit,
                atMost ? "<=" : ">=", target, met ? "ok" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;

    NotificationCenter center;
    WaveformStoreOptions options;
    options.notifications = &center;
    WaveformStore store(options);
    const WaveformCacheEntry entry = benchEntry();
    store.waveformCacheInsert(entry, benchPath);

    // A full render of one channel's bitmap, from a fresh cache, as the card draws it.
    std::vector<double> renders;
    std::vector<double> renderWalls;
    for (int i = 0; i < 10; ++i) {
        ScaledPathCache cache;
        QElapsedTimer timer;
        timer.start();
        const double started = threadMs();
        cache.setValues(entry.left);
        const QImage image =
            cache.renderedImage(QColor(80, 160, 255), QColor(180, 220, 255), 1280, 58, 2, 0.1, 0.9);
        renders.push_back(threadMs() - started);
        renderWalls.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (image.isNull())
            return 2;
    }

    QWidget card;
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, Qt::black);
    card.setPalette(palette);
    card.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(0, 0, 0, 0);
    WaveformViewOptions viewOptions;
    viewOptions.filePath = benchPath;
    viewOptions.waveformFillColor = QColor(80, 160, 255);
    viewOptions.waveformStrokeColor = QColor(180, 220, 255);
    viewOptions.playheadColor = Qt::red;
    viewOptions.startTime = 12;
    viewOptions.endTime = 220;
    viewOptions.height = 120;
    viewOptions.showsPlayhead = true;
    auto* view = new AudioWaveformView(viewOptions, store, &card);
    view->setFixedWidth(1280);
    layout->addWidget(view);
    Scheduler& scheduler = Scheduler::system();
    auto* meter = new AnalyzedLevelMeter(scheduler, MeterStyle::card(), store, &card);
    MeterInputs inputs;
    inputs.filePath = benchPath;
    inputs.startTime = 12;
    inputs.endTime = 220;
    inputs.isPlaying = true;
    meter->setInputs(inputs);
    meter->setFixedWidth(1280);
    layout->addWidget(meter);

    PaintTimer paints;
    view->installEventFilter(&paints);
    meter->installEventFilter(&paints);
    // Frames close at each tick of the clock the meter follows.
    auto frameTicket = FrameClock::subscribe(
        scheduler, [&paints](const FrameClock::Frame&) { paints.closeFrame(); });
    card.show();
    const double ratio = view->devicePixelRatioF();

    // The model publishes the position ten times a second.
    double elapsed = 0;
    QTimer publish;
    publish.setInterval(100);
    QObject::connect(&publish, &QTimer::timeout, [&] {
        elapsed += 0.1;
        inputs.elapsed = elapsed;
        meter->setInputs(inputs);
        view->setElapsedTime(elapsed);
    });
    publish.start();
    runFor(seconds);
    publish.stop();
    paints.closeFrame();
    // The first frame holds the first layout and the bitmaps' render.
    FrameTimes cardFrames = paints.frames;
    if (!cardFrames.cpu.empty()) {
        cardFrames.cpu.erase(cardFrames.cpu.begin());
        cardFrames.wall.erase(cardFrames.wall.begin());
    }
    const int bitmapRenders = view->renderCount();

    // Phase 2: the file gone from the store, 8,000 other keys in it; the meter alone.
    frameTicket.reset();
    view->hide();
    store.removeCachedWaveforms({benchPath});
    WaveformCacheEntry other;
    other.left = other.right = std::vector<float>(100, 0.5f);
    other.duration = 10;
    for (int i = 0; i < 8000; ++i)
        store.waveformCacheInsert(other,
                                  QStringLiteral("/bench/other/%1/file-%2.wav").arg(i % 40).arg(i));
    meter->setInputs({});
    // Tickets run in the order taken: one before the meter's and one after bracket its frame
    // callback; the meter's paints follow it.
    QElapsedTimer frameTimer;
    double frameStartCpu = 0;
    double callbackCpuMs = 0;
    double callbackWallMs = 0;
    auto before = FrameClock::subscribe(scheduler, [&](const FrameClock::Frame&) {
        paints.closeFrame(callbackCpuMs, callbackWallMs);
        frameTimer.start();
        frameStartCpu = threadMs();
    });
    inputs.filePath = QStringLiteral("/bench/show/Audio/missing.wav");
    meter->setInputs(inputs);
    auto after = FrameClock::subscribe(scheduler, [&](const FrameClock::Frame&) {
        callbackCpuMs = threadMs() - frameStartCpu;
        callbackWallMs = double(frameTimer.nsecsElapsed()) / 1e6;
    });
    paints.frames = {};
    publish.start();
    runFor(seconds / 2);
    publish.stop();
    FrameTimes meterFrames = paints.frames;
    if (meterFrames.cpu.size() > 1) { // the first closed before the bracket existed
        meterFrames.cpu.erase(meterFrames.cpu.begin());
        meterFrames.wall.erase(meterFrames.wall.begin());
    }

    std::printf("device pixel ratio %.2f, %zu card frames in %.0f s, %zu meter frames in %.0f s\n",
                ratio, cardFrames.cpu.size(), seconds, meterFrames.cpu.size(), seconds / 2);
    std::printf("targets on the main thread's CPU time; wall times shown for comparison\n");
    bool ok = true;
    ok &= report("card paint per frame, p99", percentile(cardFrames.cpu, 0.99), "ms", 1);
    note("card paint per frame, median", percentile(cardFrames.cpu, 0.5));
    note("card paint per frame, p99 wall time", percentile(cardFrames.wall, 0.99));
    ok &= report("bitmap renders per channel in the run", bitmapRenders / 2.0, "", 1);
    ok &= report("full bitmap render, median", percentile(renders, 0.5), "ms", 10);
    note("full bitmap render, worst", percentile(renders, 1));
    note("full bitmap render, median wall time", percentile(renderWalls, 0.5));
    ok &= report("uncached meter frame, p99", percentile(meterFrames.cpu, 0.99), "ms", 0.5);
    note("uncached meter frame, p99 wall time", percentile(meterFrames.wall, 0.99));
    ok &= report("card frames seen (about 30 a second)", double(cardFrames.cpu.size()), "",
                 seconds * 25, false);
    return ok ? 0 : 1;
}
