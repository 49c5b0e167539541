// Another program on one settings file, stalled in a save: it saves a setting, then holds the
// file's lock for the milliseconds it is given (as a save on a slow disk would), changes a second
// setting meanwhile, and once it lets go saves and quits.
//
//   defaults_peer FILE HOLD_MS
//
// Prints "locked" once it holds the lock and "saved" once its settings are in the file.
#include "shared/UserDefaults.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLockFile>
#include <QString>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int holdMs = QByteArray(argv[2]).toInt();

    vantrel::UserDefaults defaults(file);
    defaults.setString("peer/early", "saved before the stall");
    if (!defaults.synchronize())
        return 1;

    QLockFile lock(file + ".lock");
    if (!lock.tryLock(0))
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    // Its own save of this change waits for the lock like any other.
    defaults.setString("peer/late", "changed during the stall");

    QTimer::singleShot(holdMs, &app, [&] {
        lock.unlock();
        const bool saved = defaults.synchronize();
        std::printf(saved ? "saved\n" : "not saved\n");
        std::fflush(stdout);
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
