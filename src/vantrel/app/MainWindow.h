#pragma once

#include <QMainWindow>

namespace vantrel {

class AppCommands;

// One window of the main window group: the main cue display under the program's menu bar,
// titled "Vantrel". Several may be open; each frees itself when closed. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const AppCommands& commands, QWidget* content, QWidget* parent = nullptr);

signals:
    // The content came on screen (the program showed the window; not a restore from the
    // window manager).
    void contentAppeared();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vantrel
