// The window phase of timeline-bench: the show model, the waveform store and the timeline window
// as the program builds them, offscreen at 1600 × 900, following the QLab stand-in (qlab-sim, its
// own process, on loopback, UDP and TCP) through a generated workspace of 2,000 cues kept in
// groups of 100, with 300 flags, 300 text marks and every track shown, while the first cue plays
// for 60 s. Then the same with 200 cues for 20 s, for the ratio; then the 2,000 cues in one flat
// list, as bench/generated-workspace.py writes it, for 20 s.
//
// Measured: each repaint of the window (one UpdateRequest: all its dirty widgets), the process's
// CPU time over the play, the crawl (startTimelineScan until timelineLoading is false with every
// row) and the resident memory with the window loaded. Targets: paint p99 ≤ 8 ms; CPU ≤ 15 % of
// one core; median paint(2,000) / median paint(200) ≤ 2; crawl ≤ 3 s (either shape); memory ≤
// 150 MB. Where the repaints go is printed too: each widget's paint events per second, their
// mean time and area, and the datagrams the stand-in's UDP socket dropped. Last, the CPU while a
// cue plays with 5,000 cues in one list against the 200-cue show: ratio ≤ 1.3.

#include "TimelineWindowBench.h"

#include "timeline/CueTimelineView.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkStore.h"

#include "show/OSCManager.h"
#include "text/LocalizedString.h"
#include "waveform/WaveformStore.h"

#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"
#include "shared/UserDefaults.h"

#include "qlab-sim/UdpReceiveDrops.h"

#include "support/FreePorts.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// The window's host: times every repaint of the window.
class MeasuredWindow : public QWidget {
public:
    std::vector<double> paints; // milliseconds
    bool measuring = false;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest || !measuring)
            return QWidget::event(event);
        const auto start = Clock::now();
        const bool handled = QWidget::event(event);
        paints.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return handled;
    }
};

// Where the repaints go: every paint event of a widget, counted and timed per widget (its
// object name, else its class), while installed on the application.
class PaintProfile : public QObject {
public:
    struct Entry {
        std::size_t count = 0;
        double milliseconds = 0;
        double pixels = 0; // of the painted regions
    };
    std::map<QString, Entry> entries;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        QString name = watched->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(watched->metaObject()->className());
        double pixels = 0;
        for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
            pixels += double(rect.width()) * rect.height();
        const auto start = Clock::now();
        // Delivered here, so the time is the widget's own paint and no other's.
        static_cast<QObject*>(watched)->event(event);
        Entry& entry = entries[name];
        ++entry.count;
        entry.pixels += pixels;
        entry.milliseconds +=
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return true;
    }
};

// How the generated show keeps its cues.
enum class Shape {
    grouped, // the first cue, then groups of at most 100
    flat,    // all in the cue list itself, as bench/generated-workspace.py writes it
};

const char* nameOf(Shape shape)
{
    return shape == Shape::flat ? "flat" : "grouped";
}

// The first cue plays for 600 s.
QByteArray generatedWorkspace(int cueCount, Shape shape)
{
    static const char* colors[] = {"red", "orange", "yellow", "green", "blue", "purple", ""};
    const auto cueAt = [](int i) {
        QJsonObject cue{
            {"uniqueID",
             QStringLiteral("B%1-0000-4000-8000-000000000000").arg(i, 7, 10, QLatin1Char('0'))},
            {"number", QString::number(i + 1)},
            {"name", QStringLiteral("Cue %1 of the generated show").arg(i + 1)},
            {"type", i % 5 == 4 ? "Fade" : "Audio"}};
        if (i == 0)
            cue["duration"] = 600.0;
        else if (i % 4 != 3)
            cue["duration"] = 2.0 + i % 23;
        if (*colors[i % 7])
            cue["colorName"] = colors[i % 7];
        if (i % 5 != 4)
            cue["fileTarget"] = QStringLiteral("/show/audio/generated %1.wav").arg(i + 1);
        return cue;
    };
    QJsonArray top{cueAt(0)};
    if (shape == Shape::flat) {
        for (int i = 1; i < cueCount; ++i)
            top.append(cueAt(i));
    }
    for (int first = 1, group = 0; shape == Shape::grouped && first < cueCount;
         first += 100, ++group) {
        QJsonArray children;
        for (int i = first; i < std::min(cueCount, first + 100); ++i)
            children.append(cueAt(i));
        top.append(QJsonObject{
            {"uniqueID",
             QStringLiteral("A%1-0000-4000-8000-000000000000").arg(group, 7, 10, QLatin1Char('0'))},
            {"number", QStringLiteral("G%1").arg(group + 1)},
            {"name", QStringLiteral("Scene %1").arg(group + 1)},
            {"type", "Group"},
            {"groupMode", "first"},
            {"cues", children}});
    }
    const QJsonObject workspace{
        {"uniqueID", "BE000000-0000-4000-8000-000000000000"},
        {"displayName", "Generated.qlab5"},
        {"version", "5.4.1"},
        {"cueLists", QJsonArray{QJsonObject{{"uniqueID", "BA000000-0000-4000-8000-000000000000"},
                                            {"name", "Main Cue List"},
                                            {"cues", top}}}}};
    return QJsonDocument(workspace).toJson(QJsonDocument::Compact);
}

// Runs the event loop, idle between events as the program's would be.
void runFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// A port free for both UDP and TCP on loopback: the stand-in listens on both.
quint16 freeUdpAndTcpPort()
{
    for (;;) {
        const quint16 port = test::freeUdpPort();
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

struct RunResult {
    bool ok = false;
    double crawlSeconds = 0;
    double listedSeconds = 0; // from the press of connect until every cue is listed
    double residentMB = 0;
    double cpuShare = 0;
    double medianPaint = 0;
    double p99Paint = 0;
    std::size_t frames = 0;
    std::vector<std::pair<const char*, double>> sectionPaints; // milliseconds, median
    std::map<QString, PaintProfile::Entry> widgetPaints;
    double playSeconds = 0;
    std::optional<std::uint64_t> droppedDatagrams; // by the stand-in's socket
};

RunResult runShow(const QString& qlabSimPath, double dropRate, int cueCount, Shape shape,
                  std::chrono::seconds playSpan)
{
    RunResult result;
    QTemporaryDir dir;
    const QString workspacePath = dir.path() + QStringLiteral("/generated.json");
    {
        QFile file(workspacePath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(generatedWorkspace(cueCount, shape)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(workspacePath));
            return result;
        }
    }
    const quint16 qlabPort = freeUdpAndTcpPort();
    const quint16 replyPort = test::freeUdpPort();
    QProcess qlab;
    qlab.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qlab.setStandardOutputFile(QProcess::nullDevice());
    qlab.start(qlabSimPath, {QStringLiteral("--workspace"), workspacePath, QStringLiteral("--port"),
                             QString::number(qlabPort), QStringLiteral("--reply-port"),
                             QString::number(replyPort), QStringLiteral("--quiet-queries"),
                             QStringLiteral("--drop-rate"), QString::number(dropRate),
                             QStringLiteral("--seed"), QStringLiteral("1")});
    if (!qlab.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(qlabSimPath));
        return result;
    }
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.kill();
            process.waitForFinished(3000);
        }
    } stop{qlab};
    QThread::msleep(300); // the stand-in binds its port

    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    NotificationCenter notifications;
    LocalizedString text(defaults, notifications);
    using namespace std::chrono_literals;
    OSCManager model(defaults, text, Scheduler::system(),
                     OSCManager::LinkOptions{replyPort, 3s, {}});
    model.qlabHost = QStringLiteral("127.0.0.1");
    model.qlabPort = qlabPort;
    const auto connectStart = Clock::now();
    model.reconnect();
    if (!test::waitUntil([&] { return model.isConnected() && !model.workspaceDisplayName().isEmpty(); },
                  20000)) {
        std::fprintf(stderr,
                     "the model did not reach the stand-in (connected %d, name \"%s\", "
                     "stand-in running %d)\n",
                     int(model.isConnected()), qPrintable(model.workspaceDisplayName()),
                     int(qlab.state() == QProcess::Running));
        return result;
    }

    const auto crawlStart = Clock::now();
    model.startTimelineScan();
    const auto crawlEnded = [&] {
        return test::waitUntil([&] { return !model.timelineLoading() && !model.isTimelineScanning(); },
                               60000);
    };
    // A crawl that starts before QLab's TCP stream is up asks over UDP, where the answer about a
    // list of thousands of cues does not fit: it ends incomplete and is run once more (the time
    // counts from the first start).
    if (crawlEnded() && int(model.timelineCues().size()) != cueCount) {
        std::printf("note: the %s crawl ended with %zu of %d cues (\"%s\"); it runs again\n",
                    nameOf(shape), model.timelineCues().size(), cueCount,
                    qPrintable(model.timelineMessage()));
        model.startTimelineScan();
        crawlEnded();
    }
    const bool crawled = !model.timelineLoading() && !model.isTimelineScanning() &&
                         int(model.timelineCues().size()) == cueCount;
    result.crawlSeconds = std::chrono::duration<double>(Clock::now() - crawlStart).count();
    result.listedSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
    if (!crawled) {
        std::fprintf(stderr, "the %s crawl did not finish: %zu of %d cues (\"%s\")\n",
                     nameOf(shape), model.timelineCues().size(), cueCount,
                     qPrintable(model.timelineMessage()));
        return result;
    }

    TimelineMarkStore marks(defaults);
    const double span = 600 + 8.0 * cueCount; // about the generated show's length
    for (int i = 0; i < 300; ++i) {
        marks.addFlag({QUuid::createUuid(), span * i / 300, 0.86, 0.18, 0.18, 1});
        TimelineTextMark mark;
        mark.id = QUuid::createUuid();
        mark.time = span * (i + 0.5) / 300;
        mark.text = QStringLiteral("Mark %1").arg(i + 1);
        mark.fontSize = 12 + i % 30;
        mark.bold = i % 2 == 0;
        mark.underline = i % 3 == 0;
        marks.addText(mark);
    }

    MeasuredWindow window;
    auto* view = new CueTimelineView(model, marks, WaveformStore::shared(), &window);
    window.resize(1600, 900);
    view->setGeometry(0, 0, 1600, 900);
    window.show();
    runFor(500ms);
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        view->lowerRegion().toggle(kind).click();
    runFor(500ms);
    result.residentMB = residentMegabytes();

    qlab.write("go\n");
    if (!test::waitUntil([&] { return !model.playingCues().empty(); }, 5000)) {
        std::fprintf(stderr, "no cue plays after go\n");
        return result;
    }
    runFor(1s);
    window.measuring = true;
    PaintProfile profile;
    qApp->installEventFilter(&profile);
    const double cpuStart = cpuSeconds();
    const auto playStart = Clock::now();
    runFor(playSpan);
    const double wall = std::chrono::duration<double>(Clock::now() - playStart).count();
    result.cpuShare = (cpuSeconds() - cpuStart) / wall;
    window.measuring = false;
    qApp->removeEventFilter(&profile);
    result.widgetPaints = profile.entries;
    result.playSeconds = wall;
    result.residentMB = std::max(result.residentMB, residentMegabytes());
    result.droppedDatagrams = qlabsim::udpReceiveDrops(qlabsim::udpSocketsOnPort(qlabPort));
    // Where a full repaint goes: each section rendered on its own, median of 20.
    for (const char* name : {"headerBar", "rowsArea", "ruler", "lowerRegion", "flagTrack",
                             "textTrack", "reminderTrack", "locatorPane", "countdownPane"}) {
        QWidget* section = view->findChild<QWidget*>(QString::fromLatin1(name));
        if (!section || !section->isVisible())
            continue;
        QImage image(section->size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            section->render(&image);
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        result.sectionPaints.emplace_back(name, percentile(times, 0.5));
    }
    result.frames = window.paints.size();
    result.medianPaint = percentile(window.paints, 0.5);
    result.p99Paint = percentile(window.paints, 0.99);
    result.ok = true;
    return result;
}

void printDrops(const RunResult& result)
{
    if (result.droppedDatagrams)
        std::printf("  the stand-in's UDP socket dropped %llu datagrams\n",
                    static_cast<unsigned long long>(*result.droppedDatagrams));
}

// The long list of the CPU comparison.
constexpr int longFlatCues = 5000;

} // namespace

int windowPhase(const QString& qlabSimPath, double dropRate, int flatCues)
{
    if (dropRate > 0)
        std::printf("the stand-in loses %.0f %% of its UDP replies\n", dropRate * 100);
    const RunResult large =
        runShow(qlabSimPath, dropRate, 2000, Shape::grouped, std::chrono::seconds(60));
    if (!large.ok)
        return 1;
    std::printf("2,000 cues in groups: crawl %.2f s (listed %.2f s after connecting), resident "
                "%.1f MB, CPU %.1f %% of a core, %zu repaints, paint median %.2f ms, p99 %.2f ms\n",
                large.crawlSeconds, large.listedSeconds, large.residentMB, large.cpuShare * 100,
                large.frames, large.medianPaint, large.p99Paint);
    printDrops(large);
    for (const auto& [name, ms] : large.sectionPaints)
        std::printf("  %s renders in %.2f ms\n", name, ms);
    std::printf("paint events per second while playing, their mean time and area:\n");
    for (const auto& [name, entry] : large.widgetPaints)
        std::printf("  %-24s %6.1f /s  %.3f ms  %8.0f px\n", qPrintable(name),
                    double(entry.count) / large.playSeconds,
                    entry.milliseconds / double(entry.count), entry.pixels / double(entry.count));
    const RunResult small =
        runShow(qlabSimPath, dropRate, 200, Shape::grouped, std::chrono::seconds(20));
    if (!small.ok)
        return 1;
    std::printf("200 cues: crawl %.2f s, CPU %.1f %% of a core, %zu repaints, paint median "
                "%.2f ms, p99 %.2f ms\n",
                small.crawlSeconds, small.cpuShare * 100, small.frames, small.medianPaint,
                small.p99Paint);
    const double ratio = small.medianPaint > 0 ? large.medianPaint / small.medianPaint : 0;
    std::printf("paint median ratio 2,000 / 200: %.2f\n", ratio);
    const RunResult flat =
        runShow(qlabSimPath, dropRate, flatCues, Shape::flat, std::chrono::seconds(20));
    if (flat.ok) {
        std::printf("%d cues in one list: crawl %.2f s (listed %.2f s after connecting), "
                    "resident %.1f MB, CPU %.1f %% of a core, %zu repaints, paint median %.2f ms, "
                    "p99 %.2f ms\n",
                    flatCues, flat.crawlSeconds, flat.listedSeconds, flat.residentMB,
                    flat.cpuShare * 100, flat.frames, flat.medianPaint, flat.p99Paint);
        printDrops(flat);
    }
    // What a cue's play costs with a long list open against a short one: the window's work
    // follows what is on screen and what changed, not the length of the list.
    const RunResult longFlat =
        flatCues == longFlatCues
            ? flat
            : runShow(qlabSimPath, dropRate, longFlatCues, Shape::flat, std::chrono::seconds(20));
    const double cpuRatio =
        longFlat.ok && small.cpuShare > 0 ? longFlat.cpuShare / small.cpuShare : 0;
    if (longFlat.ok)
        std::printf("CPU while a cue plays: %d cues in one list %.1f %% / 200 cues %.1f %% of a "
                    "core = %.2f\n",
                    longFlatCues, longFlat.cpuShare * 100, small.cpuShare * 100, cpuRatio);

    bool ok = true;
    const auto check = [&](bool met, const char* what) {
        if (!met) {
            std::printf("MISSED: %s\n", what);
            ok = false;
        }
    };
    check(large.p99Paint <= 8, "paint p99 above 8 ms");
    check(large.cpuShare <= 0.15, "CPU above 15 % of one core");
    check(ratio <= 2, "paint ratio above 2");
    check(large.crawlSeconds <= 3, "crawl of the grouped show above 3 s");
    check(large.residentMB <= 150, "resident memory above 150 MB");
    check(flat.ok, "the flat show's crawl did not finish");
    if (flat.ok) {
        check(flat.crawlSeconds <= 3, "crawl of the flat show above 3 s");
        check(flat.p99Paint <= 8, "paint p99 of the flat show above 8 ms");
        check(flat.residentMB <= 150, "resident memory of the flat show above 150 MB");
    }
    check(longFlat.ok, "the 5,000-cue show's crawl did not finish");
    if (longFlat.ok)
        check(cpuRatio <= 1.3, "CPU ratio 5,000 cues / 200 cues above 1.3");
    return ok ? 0 : 1;
}

} // namespace vantrel
