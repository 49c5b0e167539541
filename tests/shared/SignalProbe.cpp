// Waits to be told to quit by a signal; as it quits it writes a setting that no event-loop turn
// is left to save, so only a clean exit writes it.
#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vantrel::quitOnTerminationSignals();
    auto& defaults = vantrel::UserDefaults::standard();
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&] { defaults.setString("quit", "clean"); });
    QTimer::singleShot(0, &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
