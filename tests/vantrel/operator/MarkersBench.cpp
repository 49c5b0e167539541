// The location-memory window with a long list (bench/markers.sh runs it; not a test).
//
// An empty window is opened first (the memory baseline); then 20,000 markers are imported from
// a file while it is open, a new window is opened over them, and a cue plays for 30 s: the show
// model publishes the playing cue ten times a second, as its UI tick does. Reports, as CPU time
// of the main thread: the import, the opening (until the window has painted), each published
// change while the cue plays (until the event loop is idle again, repaint included), an added
// marker and a row dragged over another; and the resident memory above the empty window.
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRecordView.h"

#include "show/OSCManager.h"
#include "show/markers/LocationMemoryFile.h"
#include "show/markers/MarkerRecord.h"

#include "support/ShowModelFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double residentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Runs the event loop until it has nothing left to do.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

QByteArray markersFile(int count)
{
    std::vector<MarkerRecordCodable> markers;
    markers.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        MarkerRecordCodable marker;
        marker.id = QUuid::createUuid();
        marker.cueName = QStringLiteral("第%1场 Scene %1 — the long walk to the door").arg(i + 1);
        marker.cueNumber = QString::number(i % 400 + 1);
        marker.markerName = QStringLiteral("Marker %1").arg(i + 1);
        marker.markerNumber = i + 1;
        marker.timestamp = QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
        marker.elapsedTime = 1.5 * (i % 3000);
        marker.note = i % 5 == 0 ? QStringLiteral("louder here") : QString();
        markers.push_back(std::move(marker));
    }
    return LocationMemoryFile::encode(markers);
}

std::unique_ptr<MarkerRecordView> openWindow(OSCManager& model)
{
    auto view = std::make_unique<MarkerRecordView>(model);
    view->resize(std::max(360, view->minimumSizeHint().width()), 600);
    view->show();
    view->repaint();
    settle();
    return view;
}

int run(int count, int seconds)
{
    test::ShowModelHolder holder;
    OSCManager& model = holder.buildSettled();
    settle();

    auto view = openWindow(model);
    QThread::msleep(200);
    settle();
    const double emptyMB = residentMB();

    // Import while the window is open.
    const QString path = holder.dir.path() + "/markers.vantrel";
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(markersFile(count));
    }
    double start = threadMs();
    QString error;
    if (!model.importMarkers(path, &error)) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
        return 2;
    }
    settle();
    view->repaint();
    const double importMs = threadMs() - start;
    if (model.markerRecords.get().size() != std::size_t(count)) {
        std::fprintf(stderr, "imported %zu of %d\n", model.markerRecords.get().size(), count);
        return 2;
    }

    // A new window over the list.
    view.reset();
    settle();
    start = threadMs();
    QElapsedTimer wall;
    wall.start();
    view = openWindow(model);
    const double openMs = threadMs() - start;
    const double openWallMs = double(wall.nsecsElapsed()) / 1e6;

    // A cue plays: ten published changes a second.
    PlayingCue cue;
    cue.id = QStringLiteral("cue-7");
    cue.name = QStringLiteral("Overture");
    cue.number = QStringLiteral("7");
    cue.duration = 600;
    model.activeCueTargetNumber = QString("7");
    std::vector<double> changes;
    QElapsedTimer clock;
    clock.start();
    for (int tick = 0; tick < seconds * 10; ++tick) {
        start = threadMs();
        cue.elapsed = 0.1 * tick;
        cue.percentElapsed = cue.elapsed / 600;
        model.playingCues = {cue};
        model.activeCueIsRunning = true;
        model.activeCueElapsedTime = cue.elapsed;
        model.activeCueElapsedTimeDisplay = cue.elapsed;
        model.activeCueRemainingTime = 600 - cue.elapsed;
        settle();
        changes.push_back(threadMs() - start);
        const qint64 next = qint64(tick + 1) * 100;
        while (clock.elapsed() < next) {
            QApplication::processEvents(QEventLoop::AllEvents, int(next - clock.elapsed()));
            QThread::msleep(1);
        }
    }
    const double playingMB = residentMB();

    // One marker added, then a row dragged over another (the list is reordered live).
    model.playingCues = {};
    model.activeCueIsRunning = false;
    settle();
    auto records = model.markerRecords.get();
    start = threadMs();
    records.push_back(std::make_shared<MarkerRecord>(QUuid::createUuid(), QStringLiteral("Encore"),
                                                     QString("99"), QStringLiteral("Marker"), 1,
                                                     QDateTime::currentDateTimeUtc(), 12.5));
    model.markerRecords = records;
    settle();
    const double addMs = threadMs() - start;
    start = threadMs();
    view->controller().beginDrag(records[10]);
    view->controller().dragEntered(records[12]->id);
    settle();
    const double moveMs = threadMs() - start;
    view->controller().endDrag();
    settle();

    const double p50 = percentile(changes, 0.5), p99 = percentile(changes, 0.99);
    const double worst = *std::max_element(changes.begin(), changes.end());
    std::printf("markers                 %d\n", count);
    std::printf("import (main thread)    %.1f ms\n", importMs);
    std::printf("opening (main thread)   %.1f ms (wall %.1f ms)   target <= 1000\n", openMs,
                openWallMs);
    std::printf("model change p50        %.3f ms\n", p50);
    std::printf("model change p99        %.3f ms   target <= 8\n", p99);
    std::printf("model change max        %.3f ms   target <= 8\n", worst);
    std::printf("add one marker          %.1f ms\n", addMs);
    std::printf("drag over a row         %.1f ms\n", moveMs);
    std::printf("resident, empty list    %.1f MB\n", emptyMB);
    std::printf("resident, playing       %.1f MB (+%.1f)   target <= +64\n", playingMB,
                playingMB - emptyMB);
    const bool ok = openMs <= 1000 && worst <= 8 && playingMB - emptyMB <= 64;
    std::printf("%s\n", ok ? "OK" : "MISSED");
    return ok ? 0 : 1;
}

} // namespace
} // namespace vantrel

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    return vantrel::run(count, seconds);
}
