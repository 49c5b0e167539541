/*
 * Gives the command windows the program's menu bar and lets a WindowSlot reuse or rebuild its
 * window.
 */
#include "AuxiliaryWindow.h"

#include "AppCommands.h"

#include "ui/MarkerWindowDelegate.h"

#include <QMenuBar>

namespace vantrel {

MenuBarFiller menuBarFiller(const AppCommands& commands)
{
    // Captures the commands by reference, so they must outlive the filler.
    return [&commands](QMenuBar* menuBar) { commands.populate(menuBar); };
}

QWidget* makeAuxiliaryWindow(const QString& title, QSize size, QWidget* content,
                             const AppCommands& commands)
{
    return makeAuxiliaryWindow(title, size, content, menuBarFiller(commands));
}

QWidget* makeFixedWindow(const QString& title, QSize size, QWidget* content,
                         const AppCommands& commands)
{
    return makeFixedWindow(title, size, content, menuBarFiller(commands));
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// Defined here, where MarkerWindowDelegate is a complete type, as the unique_ptr needs.
WindowSlot::WindowSlot() = default;
WindowSlot::~WindowSlot() = default;

QWidget* WindowSlot::open(const std::function<QWidget*()>& build)
{
    if (isOnScreen(m_window)) {
        bringToFront(m_window);
        return m_window;
    }
    QWidget* window = build();
    // Replaces the earlier delegate before m_window changes, so a late close of the earlier window
    // cannot empty the slot of the new one.
    m_delegate = std::make_unique<MarkerWindowDelegate>(window, [this] { m_window = nullptr; });
    m_window = window;
    bringToFront(window);
    return window;
}

} // namespace vantrel
