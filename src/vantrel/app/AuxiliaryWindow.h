#pragma once

#include "ui/AuxiliaryWindow.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace vantrel {

class AppCommands;
class MarkerWindowDelegate;

// The windows that the menu commands open. Main thread only.
//
// Each carries the program's menu bar above its content, as a main window does, so that its
// commands can be reached by mouse and their shortcuts work while no main window is open (an
// application shortcut needs a visible widget that holds its action).

// Fills a new menu bar with the program's commands.
MenuBarFiller menuBarFiller(const AppCommands& commands);

// makeAuxiliaryWindow and makeFixedWindow (ui/AuxiliaryWindow.h) under the program's menu bar.
QWidget* makeAuxiliaryWindow(const QString& title, QSize size, QWidget* content,
                             const AppCommands& commands);
QWidget* makeFixedWindow(const QString& title, QSize size, QWidget* content,
                         const AppCommands& commands);

// Shows the window, brings it to the front and makes it the active window.
void bringToFront(QWidget* window);

// The application's slot for one command's window and the delegate of the window it built last.
// open() brings the slot's window to the front while it is on screen; otherwise (no window, or
// it was closed, or it is minimised) it builds a new window, stores a new delegate whose close
// action empties the slot (replacing the delegate of the earlier window, which then reports
// nothing), stores the window and brings it to the front.
class WindowSlot {
public:
    WindowSlot();
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // build makes a new, not yet shown window. Returns the window shown.
    QWidget* open(const std::function<QWidget*()>& build);

    QWidget* window() const { return m_window; }
    MarkerWindowDelegate* delegate() const { return m_delegate.get(); }

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<MarkerWindowDelegate> m_delegate;
};

} // namespace vantrel
