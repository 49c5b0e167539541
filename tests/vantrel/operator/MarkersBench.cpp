// The location-memory window with a long list (bench/markers.sh runs it; not a test).
//
// An empty window is opened first (the memory baseline); then 20,000 markers are imported from
// a file while it is open, a new window is opened over them, and a cue plays for 30 s: the show
// model publishes the playing cue ten times a second, as its UI tick does. Reports, as CPU time
// of the main thread: the import, the opening (until the window has painted), each published
// change while the cue plays (until the event loop is idle again, repaint included), each step
// of the window's width (the rows wrap by it: the whole list is laid out again, then painted),
// an added marker and a row dragged over another; and the resident memory above the empty
// window. Last, one marker whose cue name is 8 MB is imported and its row repainted.
#include "operator/MarkerListModel.h"
#include "operator/MarkerListView.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRecordView.h"

#include "show/OSCManager.h"
#include "show/markers/LocationMemoryFile.h"
#include "show/markers/MarkerRecord.h"

#include "support/ShowModelFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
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

// Two markers named with Hanzi and Latin: one with a name that fills two lines of a wide
// window and more (400 characters), then one whose name holds `bytes` bytes of UTF-8.
QByteArray longNamesFile(qsizetype bytes)
{
    const QString phrase = QStringLiteral("第8场 the long walk to the door — 慢慢地走 ");
    const qsizetype phraseBytes = phrase.toUtf8().size();
    QString huge = phrase.repeated(bytes / phraseBytes);
    huge += QString(bytes % phraseBytes, u'a');
    std::vector<MarkerRecordCodable> markers;
    for (const QString& name : {phrase.repeated(12).left(400), huge}) {
        MarkerRecordCodable marker;
        marker.id = QUuid::createUuid();
        marker.cueName = name;
        marker.cueNumber = QStringLiteral("8");
        marker.markerName = QStringLiteral("Marker");
        marker.markerNumber = 1;
        marker.timestamp = QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
        marker.elapsedTime = 12.5;
        markers.push_back(std::move(marker));
    }
    return LocationMemoryFile::encode(markers);
}

// CPU time of the main thread for each repaint of the row.
std::vector<double> repaintRow(MarkerListView& list, int row, int times)
{
    std::vector<double> repaints;
    const QRect rect = list.visualRect(list.listModel().index(row));
    for (int i = 0; i < times; ++i) {
        const double start = threadMs();
        list.viewport()->repaint(rect);
        repaints.push_back(threadMs() - start);
    }
    return repaints;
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

    // The window's width in steps, the view in the middle of the list.
    model.playingCues = {};
    model.activeCueIsRunning = false;
    settle();
    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
    const int narrow = view->width();
    std::vector<double> widthSteps;
    for (int step = 0; step < 20; ++step) {
        const int width = step % 2 == 0 ? narrow + 40 + 20 * step : narrow + step;
        start = threadMs();
        view->resize(width, view->height());
        settle();
        view->repaint();
        widthSteps.push_back(threadMs() - start);
    }

    // One marker added, then a row dragged over another (the list is reordered live).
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

    // A marker whose cue name is 8 MB (the file stays under its 16 MB cap): its row's repaint,
    // beside a row whose name fills its two lines, in the window as opened and 1280 wide.
    const QString hugePath = holder.dir.path() + "/huge.vantrel";
    {
        QFile file(hugePath);
        file.open(QIODevice::WriteOnly);
        file.write(longNamesFile(8 * 1024 * 1024));
    }
    start = threadMs();
    if (!model.importMarkers(hugePath, &error)) {
        std::fprintf(stderr, "import of the huge name failed: %s\n", qPrintable(error));
        return 2;
    }
    settle();
    view->repaint();
    const double hugeImportMs = threadMs() - start;
    MarkerListView& list = *view->list();
    const int hugeRow = list.listModel().rowCount() - 1;
    struct LongRows {
        int width;
        std::vector<double> huge, full;
    };
    std::vector<LongRows> longRows;
    for (const int width : {narrow, 1280}) {
        view->resize(width, view->height());
        settle();
        list.scrollTo(list.listModel().index(hugeRow));
        settle();
        longRows.push_back(
            {width, repaintRow(list, hugeRow, 100), repaintRow(list, hugeRow - 1, 100)});
    }

    const double p50 = percentile(changes, 0.5), p99 = percentile(changes, 0.99);
    const double worst = *std::max_element(changes.begin(), changes.end());
    std::printf("markers                 %d\n", count);
    std::printf("import (main thread)    %.1f ms\n", importMs);
    std::printf("opening (main thread)   %.1f ms (wall %.1f ms)   target <= 1000\n", openMs,
                openWallMs);
    std::printf("model change p50        %.3f ms\n", p50);
    std::printf("model change p99        %.3f ms   target <= 8\n", p99);
    std::printf("model change max        %.3f ms   target <= 8\n", worst);
    std::printf("width step p50          %.2f ms\n", percentile(widthSteps, 0.5));
    std::printf("width step max          %.2f ms   target <= 16\n",
                *std::max_element(widthSteps.begin(), widthSteps.end()));
    std::printf("add one marker          %.1f ms\n", addMs);
    std::printf("drag over a row         %.1f ms\n", moveMs);
    std::printf("resident, empty list    %.1f MB\n", emptyMB);
    std::printf("resident, playing       %.1f MB (+%.1f)   target <= +64\n", playingMB,
                playingMB - emptyMB);
    const double widthWorst = *std::max_element(widthSteps.begin(), widthSteps.end());
    std::printf("import of an 8 MB name  %.1f ms\n", hugeImportMs);
    // The target holds in the window as opened; a wider one shows (and sets) more text.
    const double hugeP99 = percentile(longRows.front().huge, 0.99);
    for (const LongRows& rows : longRows)
        std::printf("its row, %4d wide      repaint p50 %.3f ms, p99 %.3f ms%s  (a name of 400 "
                    "characters: p50 %.3f ms)\n",
                    rows.width, percentile(rows.huge, 0.5), percentile(rows.huge, 0.99),
                    &rows == &longRows.front() ? "   target <= 1" : "", percentile(rows.full, 0.5));
    const bool ok = openMs <= 1000 && worst <= 8 && playingMB - emptyMB <= 64 && widthWorst <= 16 &&
                    hugeP99 <= 1;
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
