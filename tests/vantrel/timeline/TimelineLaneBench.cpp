// The lane phase of timeline-bench: the waveform lane's waiting pass at its worst.
//
// The store holds 8,000 keys from uploads (2,000 files, four written forms each); the lane waits
// for 1,000 files that exist nowhere. Before each timed pass another waveform arrives, so the
// pass looks each file up in vain and notes it as needed (a pass over an unchanged cache only
// notes them again: timed too). The passes run one at a time on the main thread, as the lane's
// 200 ms schedule runs them. Prints the median and the 95th percentile of 50 passes. Target:
// p95 <= 20 ms (a tenth of the period). Returns 1 when it is missed.

#include "TimelineLaneBench.h"

#include "timeline/WaveformStripHost.h"

#include "support/ManualScheduler.h"

#include "waveform/WaveformCacheEntry.h"
#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace vantrel {

int lanePhase()
{
    test::ManualScheduler scheduler;
    NotificationCenter center;
    WaveformStore store({.clock = &scheduler.clock(), .notifications = &center});

    std::vector<UploadedWaveform> uploads;
    for (int i = 0; i < 2000; ++i) {
        UploadedWaveform upload;
        const QString name = QStringLiteral("cue-%1.wav").arg(i, 4, 10, QLatin1Char('0'));
        upload.paths = {"/Volumes/Show/Audio/" + name, "/Users/op/Show/Audio/" + name,
                        "file:///Volumes/Show/Audio/" + name, "/private/var/show/" + name};
        upload.left = upload.right = std::vector<float>(2000, 0.5f);
        upload.duration = 30;
        upload.fingerprint = QStringLiteral("%1|1").arg(i);
        uploads.push_back(std::move(upload));
    }
    store.storeUploadedWaveforms(uploads);
    QCoreApplication::processEvents(); // the stored notification

    WaveformLaneContent content;
    QStringList paths;
    for (int i = 0; i < 1000; ++i) {
        const QString path = QStringLiteral("/Volumes/Elsewhere/Missing/take-%1.wav")
                                 .arg(i, 4, 10, QLatin1Char('0'));
        TimelineRow row;
        row.cue.id = QString::number(i);
        row.start = 10.0 * i;
        row.span = row.layoutSpan = 10;
        row.index = i;
        content.pairs.push_back({row, path});
        paths << path;
    }
    content.span = 10000;
    content.loadKey = paths.join(u'\n');

    WaveformStripHost lane(scheduler, store);
    lane.resize(1600, 42);
    lane.setContent(content);
    lane.show();             // the first pass, and the decodes it asks for
    store.waitForPreloads(); // they fail at once; let them finish before timing

    std::vector<double> passes;      // each after the cache changed: every file looked up
    std::vector<double> quietPasses; // over an unchanged cache
    const auto timedPass = [&] {
        const auto start = std::chrono::steady_clock::now();
        scheduler.advance(WaveformStripHost::passInterval); // exactly one pass
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int i = 0; i < 50; ++i) {
        if (i == 25) { // a hundred passes outlast the lane's 20 s wait: it starts anew
            lane.hide();
            lane.show();
            store.waitForPreloads();
        }
        WaveformCacheEntry arrived;
        arrived.left = arrived.right = std::vector<float>(2000, 0.5f);
        arrived.duration = 30;
        store.waveformCacheInsert(
            std::move(arrived),
            QStringLiteral("/Volumes/Show/Audio/arrived-%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        passes.push_back(timedPass());
        quietPasses.push_back(timedPass());
    }
    std::printf("store: %d keys; lane: %lld missing paths, %lld noted as needed\n",
                store.cache().keyCount(), static_cast<long long>(paths.size()),
                static_cast<long long>(store.neededWaveformPaths().size()));
    if (!lane.isWaiting() || lane.ready())
        std::printf("note: the lane stopped waiting during the run\n");
    const auto medianAndP95 = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return std::pair(times[times.size() / 2],
                         times[std::size_t(std::ceil(0.95 * double(times.size()))) - 1]);
    };
    const auto [median, p95] = medianAndP95(passes);
    std::printf("wait pass after the cache changed, 1000 missing paths: median %.3f ms, p95 "
                "%.3f ms (target <= 20)\n",
                median, p95);
    const auto [quietMedian, quietP95] = medianAndP95(quietPasses);
    std::printf("wait pass over an unchanged cache: median %.3f ms, p95 %.3f ms\n", quietMedian,
                quietP95);

    // For comparison: the same pass through the store's three single-path calls.
    std::vector<double> threeCalls;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!store.allWaveformsCached(paths)) {
            for (const QString& path : paths)
                if (!store.waveformLookup(path))
                    store.noteNeededWaveform(path);
        }
        threeCalls.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(threeCalls.begin(), threeCalls.end());
    std::printf("(the same pass by allWaveformsCached, waveformLookup and noteNeededWaveform: "
                "median %.3f ms)\n",
                threeCalls[threeCalls.size() / 2]);
    if (p95 > 20) {
        std::printf("MISSED: p95 above 20 ms\n");
        return 1;
    }
    return 0;
}

} // namespace vantrel
