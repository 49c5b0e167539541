#include "MainWindow.h"

#include "AppCommands.h"

#include <QMenuBar>
#include <QShowEvent>

namespace vantrel {

MainWindow::MainWindow(const AppCommands& commands, QWidget* content, QWidget* parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vantrel"));
    commands.populate(menuBar());
    setCentralWidget(content);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit contentAppeared();
}

} // namespace vantrel
