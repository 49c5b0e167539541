#include "uploader/app/SingleInstance.h"
#include "uploader/app/StallMeter.h"
#include "uploader/app/UploaderApp.h"

#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Uploader"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-uploader"));
    QApplication::setWindowIcon(uploader::UploaderApp::appIcon());
    // The tray item keeps the program; closing the window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One uploader per user: a second would send every waveform twice.
    uploader::SingleInstance instance;
    if (!instance.claim()) {
        if (!instance.askRunningToReopen(std::chrono::milliseconds(500)))
            qWarning("Vantrel Uploader is already running but did not answer.");
        return 0;
    }

    vantrel::quitOnTerminationSignals();
    vantrel::UserDefaults::standard();

    // Before the program's own quit is connected: that one ends the process.
    const std::unique_ptr<uploader::StallMeter> stallMeter = uploader::StallMeter::fromEnvironment();

    uploader::UploaderApp::Options options;
    options.endProcess = [&instance](int code) {
        instance.release();
        std::_Exit(code);
    };
    uploader::UploaderApp uploaderApp(std::move(options));
    QObject::connect(&instance, &uploader::SingleInstance::reopenRequested, &uploaderApp,
                     [&uploaderApp] { uploaderApp.reopen(uploaderApp.windows().anyVisible()); });
    // A signal or the end of the session ends the loop: the same quit as the menu's.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &uploaderApp,
                     [&uploaderApp] { uploaderApp.quit(); });
    uploaderApp.launch();
    return app.exec();
}
