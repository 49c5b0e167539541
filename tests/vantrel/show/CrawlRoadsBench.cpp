// The show model's crawls as the program runs them, against a QLab (qlab-sim, or whatever
// bench/crawl-roads.py puts on the port) on loopback, for the crawl-road trials of
// bench/crawl-roads.py.
//
//   crawl-roads-bench --port P --reply-port R [--refreshes N] [--seconds S]
//
// Connects (as the connect button does), opens the timeline once the workspace is known (as
// the window does), and prints one JSON line per event on standard output, each with "t", the
// milliseconds since the connect:
//   {"event":"workspace"}                       the workspace is known; the timeline crawl starts
//   {"event":"timeline", "cues":N, "message":…} a timeline crawl ended (each refresh's too)
//   {"event":"micPlot", "cues":N, "message":…}  a mic-plot crawl ended
//   {"event":"state", …}                        twice a second: both crawls, the preload, the
//                                               stream (state, connections tried, lost), the
//                                               link, resident memory in MB
// With --refreshes the timeline is asked again (the refresh button) each time it ends, N times.
// Ends after S seconds (default 60), or when standard input closes.
#include "show/OSCManager.h"
#include "text/LocalizedString.h"
#include "waveform/WaveformPreloader.h"

#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"
#include "shared/Subscription.h"
#include "shared/UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

using namespace vantrel;

namespace {

// Counts the distinct files the model hands over for decoding; decodes nothing.
class CountingPreloader final : public WaveformPreloader {
public:
    void preloadWaveforms(const QStringList& paths) override
    {
        std::lock_guard lock(m_mutex);
        for (const QString& path : paths)
            m_paths.insert(path);
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths.size();
    }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_paths;
};

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

const char* streamStateName(QLabStream::State state)
{
    switch (state) {
    case QLabStream::State::closed:
        return "closed";
    case QLabStream::State::opening:
        return "opening";
    case QLabStream::State::up:
        return "up";
    case QLabStream::State::down:
        return "down";
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"port", "QLab's port (UDP and TCP).", "port"},
                       {"reply-port", "Where QLab's UDP replies come.", "port"},
                       {"refreshes", "Timeline refreshes after the first crawl.", "count", "0"},
                       {"seconds", "How long to run.", "seconds", "60"}});
    parser.process(app);
    const quint16 port = quint16(parser.value("port").toUInt());
    const quint16 replyPort = quint16(parser.value("reply-port").toUInt());
    int refreshesLeft = parser.value("refreshes").toInt();
    if (port == 0 || replyPort == 0) {
        std::fprintf(stderr, "usage: crawl-roads-bench --port P --reply-port R\n");
        return 2;
    }

    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    NotificationCenter notifications;
    LocalizedString text(defaults, notifications);
    CountingPreloader preloader;
    using namespace std::chrono_literals;
    OSCManager model(defaults, text, Scheduler::system(),
                     OSCManager::LinkOptions{replyPort, 3s, {}}, preloader);
    model.qlabHost = QStringLiteral("127.0.0.1");
    model.qlabPort = port;

    QElapsedTimer clock;
    const auto print = [&](QJsonObject line) {
        line.insert(QStringLiteral("t"), double(clock.elapsed()));
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    // A crawl's end shows as its loading flag going false; the list and the message are written
    // around it, so the end is told on the next turn of the event loop.
    bool timelineAsked = false;
    bool timelineWasLoading = false;
    bool micPlotWasLoading = false;
    const Subscription timelineEnds = model.timelineLoading.subscribe([&](bool loading) {
        if (timelineWasLoading && !loading) {
            QTimer::singleShot(0, &app, [&] {
                print({{"event", "timeline"},
                       {"cues", double(model.timelineCues.get().size())},
                       {"message", model.timelineMessage.get()}});
                if (refreshesLeft > 0 && !model.timelineLoading.get()) {
                    --refreshesLeft;
                    model.startTimelineScan();
                }
            });
        }
        timelineWasLoading = loading;
    });
    const Subscription micPlotEnds = model.micPlotLoading.subscribe([&](bool loading) {
        if (micPlotWasLoading && !loading) {
            QTimer::singleShot(0, &app, [&] {
                print({{"event", "micPlot"},
                       {"cues", double(model.micPlotCues.get().size())},
                       {"message", model.micPlotMessage.get()}});
            });
        }
        micPlotWasLoading = loading;
    });
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!timelineAsked && model.dataCache().workspaceId) {
            timelineAsked = true;
            print({{"event", "workspace"}});
            model.startTimelineScan();
        }
    });
    QTimer state;
    state.setInterval(500);
    QObject::connect(&state, &QTimer::timeout, [&] {
        const QLabStream::Counts counts = model.link().stream().counts();
        print({{"event", "state"},
               {"connected", model.isConnected.get()},
               {"timeline", double(model.timelineCues.get().size())},
               {"timelineLoading", model.timelineLoading.get()},
               {"micPlot", double(model.micPlotCues.get().size())},
               {"micPlotLoading", model.micPlotLoading.get()},
               {"preloaded", double(preloader.count())},
               {"stream", streamStateName(model.link().stream().state())},
               {"connects", double(counts.connects)},
               {"losses", double(counts.losses)},
               {"written", double(counts.written)},
               {"answers", double(counts.handedOver)},
               {"bytesIn", double(counts.bytesIn)},
               {"timelineMessage", model.timelineMessage.get()},
               {"micPlotMessage", model.micPlotMessage.get()},
               {"rss", residentMegabytes()}});
    });

    // Standard input closing ends the run.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(std::chrono::seconds(parser.value("seconds").toInt()), &app,
                       &QCoreApplication::quit);

    clock.start();
    model.reconnect();
    watch.start();
    state.start();
    const int result = app.exec();
    model.disconnect();
    return result;
}
