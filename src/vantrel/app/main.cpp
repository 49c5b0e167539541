#include "app/AppIcon.h"

#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    QApplication::setWindowIcon(vantrel::applicationIcon());
    vantrel::quitOnTerminationSignals();
    vantrel::UserDefaults::standard();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantrel"));
    window.setCentralWidget(new QLabel(QStringLiteral("Vantrel"), &window));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
