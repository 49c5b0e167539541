/*
 * Gives the application its identity, opens the settings store and the main window, then hands
 * control to the event loop until it ends.
 */
#include "app/AppIcon.h"
#include "app/AppServices.h"
#include "app/OrvinexApp.h"
#include "app/TestCommandInput.h"

#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"
#include "timeline/TimelineMarkStore.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Set before the settings store is opened: Qt derives its default settings and data locations
    // from these names.
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    QApplication::setWindowIcon(vantrel::applicationIcon());
    vantrel::quitOnTerminationSignals();
    vantrel::UserDefaults::standard();

    // Declared after app and so destroyed before it, since widgets need a living QApplication.
    vantrel::OrvinexApp orvinex;
    orvinex.openMainWindow(); // the main window group's first window
    vantrel::TestCommandInput::fromEnvironment(
        orvinex.services().oscManager, vantrel::TimelineMarkStore::shared(),
        [&orvinex] { return orvinex.openTimelineWindow(); }, &orvinex);
    return app.exec();
}
