// The web service for bench/web-status.sh, bench/page.sh and the status page's browser tests:
// the show model and the web service as the program builds them, headless, with the status page
// switched on.
//
//   web-status-bench-server --port N [--static] [--qlab-port P [--reply-port R] [--no-connect]]
//                           [--seconds S]
//
// By default a fixture show plays: two running cues whose elapsed time moves every 0.1 s (so
// the snapshot changes as it does during a show), a next cue, mics. --static keeps it still, its
// time of day too (the snapshot's clock would change the entity tag every second), for comparing
// 304 and 200 answers. --qlab-port links the show model to a QLab (stand-in) on
// 127.0.0.1 instead of playing the fixture; --reply-port is where the show model listens for its
// replies (53001 by default); --no-connect leaves the link closed until a page asks for it.
//
// Prints "ready" once listening, "cannot listen: ..." when the port is taken. At the end (after S
// seconds, or on SIGINT/SIGTERM) prints how late the main thread's 0.1 s tick ran while requests
// were served: "tick-late-max-ms X", "tick-late-p99-ms Y" (lateness beyond the 0.1 s interval,
// the UI tick's own cadence).
#include "web/WebStatusServer.h"

#include "show/OSCManager.h"
#include "show/playing/PlayingCueTracker.h"
#include "text/LocalizedString.h"

#include "shared/Clock.h"
#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"
#include "shared/Subscription.h"
#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrel;

namespace {

// The real monotonic time, and a time of day that stands still.
class StillWallClock final : public Clock {
public:
    TimePoint now() const override { return Clock::system().now(); }
    QDateTime wallNow() const override { return m_wall; }

private:
    const QDateTime m_wall = QDateTime::currentDateTimeUtc();
};

PlayingCue fixtureCue(const QString& id, const QString& name, const QString& number,
                      const QString& path, double elapsed, double duration)
{
    PlayingCue cue;
    cue.id = id;
    cue.name = name;
    cue.number = number;
    cue.filePath = path;
    cue.elapsed = elapsed;
    cue.duration = duration;
    cue.type = QStringLiteral("Audio");
    cue.isRunning = true;
    return cue;
}

// The cues as the playing-cue tracker holds them from QLab's replies; the UI tick publishes them.
void showCues(OSCManager& model, const std::vector<PlayingCue>& cues)
{
    model.playingCueTracker().with([&](PlayingCueTracker::Bookkeeping& book) {
        book.store.clear();
        book.order.clear();
        for (const PlayingCue& cue : cues) {
            book.store.insert(cue.id, cue);
            book.order << cue.id;
        }
    });
}

void loadFixture(OSCManager& model)
{
    model.runningCueListReady = true;
    model.isConnected = true;
    model.micCount = 8;
    model.micAssignments = QHash<QString, std::vector<qint64>>{{"C1", {1, 3}}, {"N1", {2}}};
    // The next cue as QLab's replies leave it in the reply cache, which the UI tick publishes.
    model.updateDataCache([](CueDataCache& cache) {
        cache.playheadCueName = QStringLiteral("Finale");
        cache.playheadCueNameReceived = true;
        cache.playheadCueTargetNumber = QStringLiteral("10");
        cache.playheadCueDuration = 95.25;
        cache.playheadCueFilePath = QStringLiteral("/show/audio/Finale.wav");
        cache.playheadCueID = QStringLiteral("N1");
        cache.playheadCueArmed = true;
    });
    showCues(model, {
                        fixtureCue("C1", "Storm builds", "4", "/show/audio/Storm.wav", 12.3, 180),
                        fixtureCue("C2", "Rain bed", "4.5", "/show/audio/Rain.wav", 3.1, 600),
                    });
}

// The cues play on: every tick moves them a tenth of a second, as the UI tick publishes QLab's
// times during a show.
void advanceFixture(OSCManager& model)
{
    std::vector<PlayingCue> cues = model.playingCues();
    for (PlayingCue& cue : cues)
        cue.elapsed = cue.duration && cue.elapsed + 0.1 < *cue.duration ? cue.elapsed + 0.1 : 0;
    showCues(model, cues);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    quitOnTerminationSignals();

    QCommandLineParser parser;
    const QCommandLineOption portOption("port", "TCP port of the web service.", "port");
    const QCommandLineOption staticOption("static", "Keep the fixture show still.");
    const QCommandLineOption qlabOption("qlab-port", "Follow a QLab on 127.0.0.1:port.", "port");
    const QCommandLineOption replyOption("reply-port", "UDP port for QLab's replies.", "port");
    const QCommandLineOption noConnectOption("no-connect", "Open the QLab link only when asked.");
    const QCommandLineOption secondsOption("seconds", "Quit after this many seconds.", "seconds");
    parser.addOptions(
        {portOption, staticOption, qlabOption, replyOption, noConnectOption, secondsOption});
    parser.process(app);

    QTemporaryDir home;
    UserDefaults defaults(home.path() + "/defaults.json");
    defaults.setInteger(WebStatusServer::portKey, parser.value(portOption).toInt());
    defaults.setBool(WebStatusServer::enabledKey, true);
    NotificationCenter notifications;
    LocalizedString text(defaults, notifications);
    OSCManager::LinkOptions link;
    if (parser.isSet(replyOption))
        link.replyPort = quint16(parser.value(replyOption).toUInt());
    OSCManager model(defaults, text, Scheduler::system(), link);

    const bool still = parser.isSet(staticOption);
    StillWallClock stillClock;
    WebStatusServer::Options options;
    options.defaults = &defaults;
    if (still)
        options.clock = &stillClock;
    options.listenAddress = QHostAddress::LocalHost;
    options.advertise = false; // every limit as the program sets it: benches measure under them
    WebStatusServer server(options);
    server.attach(model);

    const bool followQLab = parser.isSet(qlabOption);
    if (followQLab) {
        model.qlabHost = QStringLiteral("127.0.0.1");
        model.qlabPort = quint16(parser.value(qlabOption).toInt());
        if (!parser.isSet(noConnectOption))
            model.reconnect();
    } else {
        loadFixture(model);
    }
    const bool playing = !followQLab && !still;

    // The measured tick: 0.1 s, like the show model's UI tick, on the same main thread.
    std::vector<double> lateness;
    QElapsedTimer sinceLast;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (sinceLast.isValid())
            lateness.push_back(std::max(0.0, sinceLast.nsecsElapsed() / 1e6 - 100.0));
        sinceLast.start();
        if (playing)
            advanceFixture(model);
    });
    tick.start();

    // A port taken meanwhile is said at once: a caller that chose it free starts again elsewhere.
    const Subscription listenFailure = server.lastError.subscribe([](const auto& error) {
        if (error) {
            std::printf("cannot listen: %s\n", qPrintable(*error));
            std::fflush(stdout);
        }
    });
    QTimer readyCheck;
    QObject::connect(&readyCheck, &QTimer::timeout, &app, [&] {
        if (server.isRunning()) {
            readyCheck.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    readyCheck.start(10);

    if (parser.isSet(secondsOption))
        QTimer::singleShot(int(parser.value(secondsOption).toDouble() * 1000), &app,
                           &QCoreApplication::quit);
    const int status = app.exec();

    std::sort(lateness.begin(), lateness.end());
    const double max = lateness.empty() ? 0 : lateness.back();
    const double p99 = lateness.empty() ? 0 : lateness[std::size_t(0.99 * (lateness.size() - 1))];
    std::printf("ticks %zu\ntick-late-max-ms %.1f\ntick-late-p99-ms %.1f\n", lateness.size(), max,
                p99);
    if (server.lastError())
        std::printf("error %s\n", qPrintable(*server.lastError()));
    return status;
}
