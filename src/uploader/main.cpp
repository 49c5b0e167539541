#include "shared/UnixSignals.h"
#include "shared/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Uploader"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    vantrel::quitOnTerminationSignals();
    vantrel::UserDefaults::standard();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantrel Uploader"));
    window.setCentralWidget(new QLabel(QStringLiteral("Vantrel Uploader"), &window));
    window.resize(320, 160);
    window.show();
    return app.exec();
}
