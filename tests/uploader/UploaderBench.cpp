// Encodes audio files on N threads and sends them to one Vantrel, as an upload pass does; for
// bench/uploader.sh.
//
//   uploader-bench --port PORT [--threads N] FILE...
//
// Prints the threads used, the encode and send times and the count the Vantrel's inventory
// lists afterwards. Exits 1 when a file does not encode, the send fails or the inventory lacks
// a file.
#include "uploader/WaveformEncodeCache.h"
#include "uploader/WaveformEncoder.h"
#include "uploader/WaveformPayloadBuilder.h"
#include "uploader/WaveformSender.h"

#include "waveform/PathVariants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include "uploader/HttpExchange.h"
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace uploader;

// Encodes a list of audio files on a thread pool, sends them as one batch and checks what the
// receiver then lists, timing it all on one clock. Encoding blocks the main thread, and a file
// that fails there ends the program before anything is sent. The send is asynchronous and needs
// the event loop: when it finishes, its handler asks for the inventory, and the answer to that
// prints the times, sets the exit code and quits the loop. A failed send sets the code and quits
// in the same handler.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"port", "The Vantrel's web service port on 127.0.0.1.", "port"});
    parser.addOption({"threads", "Encoding threads (default: min(4, cores)).", "n"});
    parser.addPositionalArgument("files", "Audio files.");
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    const int port = parser.value("port").toInt();
    // hardware_concurrency() may return 0 when it cannot tell, which max lifts to 1: 0 gives 1
    // thread, 2 gives 2, 16 gives 4.
    const int threads = parser.isSet("threads")
                            ? parser.value("threads").toInt()
                            : int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    // toInt() gives 0 for a missing option or a text that is no number, so both end here, with a
    // code of their own beside the 1 of a failed run.
    if (files.isEmpty() || port <= 0 || threads <= 0) {
        std::fprintf(stderr, "usage: uploader-bench --port PORT [--threads N] FILE...\n");
        return 2;
    }
    std::printf("threads %d\n", threads);

    QElapsedTimer clock;
    clock.start();
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    WaveformEncodeCache cache;
    // The results keep the order of the input, so outcomes[i] belongs to files[i] below, whichever
    // thread finished first.
    const QList<EncodeOutcome> outcomes = QtConcurrent::blockingMapped(
        &pool, files, [&cache](const QString& file) { return encodeFile(file, cache); });
    const double encodeSeconds = clock.nsecsElapsed() / 1e9;

    std::vector<WaveformPayloadBuilder::Body> bodies;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const EncodeOutcome& outcome = outcomes[i];
        if (!outcome.waveform) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(files[i]),
                         qPrintable(outcome.message.value_or("?")));
            return 1;
        }
        bodies.push_back(WaveformPayloadBuilder::makeBody(files[i], *outcome.waveform,
                                                          outcome.fingerprint.value_or(QString())));
    }

    uploader::HttpClient network;
    WaveformSender sender(network);
    const QUrl uploadURL = *WaveformSender::makeURL("127.0.0.1", port, "/api/waveform");
    int exitCode = 0;
    QFutureWatcher<void> sending;
    // Connected before setFuture, so that a send that ends early cannot finish unnoticed.
    QObject::connect(&sending, &QFutureWatcher<void>::finished, &app, [&] {
        try {
            // Nothing is left to wait for here; the call rethrows the exception the send ended
            // with.
            sending.waitForFinished();
        } catch (...) {
            std::fprintf(stderr, "send failed: %s\n",
                         qPrintable(WaveformSender::failureText(std::current_exception())));
            exitCode = 1;
            app.quit();
            return;
        }
        // The clock is never restarted, so the time of building the bodies counts as sending.
        const double sendSeconds = clock.nsecsElapsed() / 1e9 - encodeSeconds;
        // sendSeconds is copied because this handler has returned when the answer comes; the rest
        // are locals of main, which outlive the loop.
        sender.fetchInventory(uploadURL).then(
            &app, [&, sendSeconds](const Inventory& inventory) {
                int listed = 0;
                // Without an inventory nothing is counted, and the exit code becomes 1.
                for (const QString& file : files)
                    listed += inventory && inventory->contains(vantrel::waveformFileName(file));
                std::printf("encode %.3f s\nsend %.3f s\ntotal %.3f s\ninventory %d of %lld\n",
                            encodeSeconds, sendSeconds, clock.nsecsElapsed() / 1e9, listed,
                            qlonglong(files.size()));
                exitCode = listed == files.size() ? 0 : 1;
                app.quit();
            });
    });
    sending.setFuture(sender.sendBatch(std::move(bodies), uploadURL));
    app.exec();
    return exitCode;
}
