#pragma once

#include <QMainWindow>

namespace vantrel {

class AppCommands;

// One window of the main window group: the main cue display under the program's menu bar,
// titled "Vantrel". Several may be open; each frees itself when closed. With VANTREL_FRAME_STATS
// set to a file, every window's repaints are timed and written there at quit (the display
// benchmark reads them). Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const AppCommands& commands, QWidget* content, QWidget* parent = nullptr);

signals:
    // The content came on screen (the program showed the window; not a restore from the
    // window manager).
    void contentAppeared();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace vantrel
