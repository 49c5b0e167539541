// The timeline's benchmark program (bench/timeline.sh runs it).
//
//   timeline-bench layout
//
// Layout phase: one layout pass (timelineLayout) over 2,000 timeline cues, half of them without a
// duration, with 20 playing cues (ids in another letter case, some known to the timeline by
// number only) and a mic-plot list as long as the cue list; the index over the lists is built
// once, as a view does when they change. Prints the median pass and the ratio to the same show
// with 200 cues (rows unchanged since the last pass, as between two frames), and what a change of
// the lists costs. Targets: median ≤ 0.5 ms; ratio ≤ 12. Exits 1 when one is missed.

#include "TimelineLaneBench.h"
#include "TimelineWindowBench.h"

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineIndex.h"
#include "timeline/TimelineLayout.h"

#include <QApplication>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vantrel;

namespace {

struct Show {
    std::vector<MicPlotCue> timelineCues;
    std::vector<PlayingCue> playingCues;
    std::vector<MicPlotCue> micPlotCues;
    QHash<QString, std::vector<qint64>> micAssignments;
};

Show makeShow(int cueCount, int playingCount)
{
    Show show;
    for (int i = 0; i < cueCount; ++i) {
        MicPlotCue cue;
        cue.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        cue.name = QStringLiteral("Cue %1").arg(i + 1);
        cue.number = QString::number(i + 1);
        cue.type = QStringLiteral("Audio");
        if (i % 2 == 0)
            cue.duration = 3 + i % 17;
        cue.colorName = i % 3 == 0 ? std::optional<QString>(QStringLiteral("Blue")) : std::nullopt;
        show.timelineCues.push_back(cue);

        MicPlotCue plotted = cue;
        plotted.id = cue.id.toUpper();
        plotted.duration = 5 + i % 11;
        show.micPlotCues.push_back(plotted);
        show.micAssignments.insert(cue.id, {qint64(1 + i % 8)});
    }
    const int step = std::max(1, cueCount / std::max(1, playingCount));
    for (int i = 0; i < playingCount; ++i) {
        const MicPlotCue& cue = show.timelineCues[std::size_t(i * step)];
        PlayingCue playing;
        // Every fourth is known by number only (its id left out); the others by id in another
        // case.
        playing.id = i % 4 == 3 ? QString() : cue.id.toUpper();
        playing.number = cue.number;
        playing.name = cue.name;
        playing.elapsed = 1.5;
        playing.lastElapsedOSC = 1.5;
        playing.duration = 30;
        playing.isPaused = i > 0;
        show.playingCues.push_back(playing);
    }
    return show;
}

// The median of `runs` passes, in milliseconds.
double medianPass(const Show& show, int runs)
{
    const TimelineIndex index(show.timelineCues, show.playingCues, show.micPlotCues);
    const ShowSnapshot snapshot{show.timelineCues,
                                show.playingCues,
                                show.micPlotCues,
                                show.micAssignments,
                                8,
                                1.5,
                                1.0,
                                10,
                                index,
                                std::chrono::steady_clock::now()};
    TimelineState state;
    state.showFlagTrack = state.showTextTrack = state.showSignTrack = true;
    std::vector<double> times;
    std::size_t sink = 0;
    for (int i = 0; i < runs + 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const LayoutPass pass = timelineLayout(state, snapshot, {1600, 900});
        const auto end = std::chrono::steady_clock::now();
        sink += pass.rows().size() + std::size_t(pass.visibleEnd);
        if (i >= 20) // warm-up passes are not counted
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    if (sink == 0)
        std::fprintf(stderr, "no rows laid out\n");
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

double elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// What a change of the lists costs: the whole index, the playing cues alone (ten times a second
// while cues run) and a pass that lays every row out anew (a span changed).
void changeCosts(const Show& show)
{
    auto start = std::chrono::steady_clock::now();
    TimelineIndex index(show.timelineCues, show.playingCues, show.micPlotCues);
    std::printf("on a change, 2000 cues: whole index %.3f ms", elapsedMs(start));
    start = std::chrono::steady_clock::now();
    index.indexPlayingCues(show.playingCues);
    std::printf(", playing cues %.3f ms", elapsedMs(start));
    const ShowSnapshot snapshot{show.timelineCues,
                                show.playingCues,
                                show.micPlotCues,
                                show.micAssignments,
                                8,
                                1.5,
                                1.0,
                                10,
                                index,
                                std::chrono::steady_clock::now()};
    std::vector<double> anew;
    for (int i = 0; i < 51; ++i) {
        index.indexTimelineCues(show.timelineCues); // drops the shared rows
        start = std::chrono::steady_clock::now();
        const LayoutPass pass = timelineLayout(TimelineState(), snapshot, {1600, 900});
        anew.push_back(elapsedMs(start));
    }
    std::nth_element(anew.begin(), anew.begin() + 25, anew.end());
    std::printf(", pass with rows laid out anew %.3f ms (median)\n", anew[25]);
}

int layoutPhase()
{
    const Show large = makeShow(2000, 20);
    const Show small = makeShow(200, 20);
    const double largeMedian = medianPass(large, 400);
    const double smallMedian = medianPass(small, 400);
    const double ratio = largeMedian / std::max(1e-6, smallMedian);
    std::printf("layout pass, 2000 cues: median %.3f ms (target <= 0.5)\n", largeMedian);
    std::printf("layout pass, 200 cues:  median %.3f ms\n", smallMedian);
    std::printf("ratio 2000 / 200: %.2f (target <= 12)\n", ratio);
    changeCosts(large);
    bool ok = true;
    if (largeMedian > 0.5) {
        std::printf("MISSED: median above 0.5 ms\n");
        ok = false;
    }
    if (ratio > 12) {
        std::printf("MISSED: ratio above 12\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv); // the lane phase shows a widget
    const QString phase = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("layout");
    if (phase == u"layout")
        return layoutPhase();
    if (phase == u"lane")
        return lanePhase();
    if (phase == u"window" && argc > 2) {
        bool rateOk = true;
        const double dropRate = argc > 3 ? QString::fromLocal8Bit(argv[3]).toDouble(&rateOk) : 0;
        bool countOk = true;
        const int flatCues = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt(&countOk) : 2000;
        if (rateOk && dropRate >= 0 && dropRate <= 1 && countOk && flatCues > 0)
            return windowPhase(QString::fromLocal8Bit(argv[2]), dropRate, flatCues);
    }
    std::fprintf(stderr,
                 "usage: timeline-bench layout|lane|window QLAB_SIM [DROP_RATE [FLAT_CUES]]\n");
    return 2;
}
