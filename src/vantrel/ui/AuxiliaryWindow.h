#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QMenuBar;
class QWidget;

namespace vantrel {

// Building the program's secondary windows. Main thread only.
//
// A window may carry a menu bar above its content (the program's commands, so their shortcuts
// work while no main window is open); it is then taller by the bar's height and the content
// keeps its size.

// Fills a window's new menu bar; an empty filler gives the window no menu bar.
using MenuBarFiller = std::function<void(QMenuBar*)>;

// A new window titled `title` whose content area is `size` and is filled by `content`:
// titled, closable, minimisable and resizable, centred on the screen, not shown yet. It frees
// itself (and its content) when closed.
QWidget* makeAuxiliaryWindow(const QString& title, QSize size, QWidget* content,
                             const MenuBarFiller& fillMenuBar = {});
// A window titled and closable only, of the fixed content size `size`, with `content` at its own
// size centred in it (a larger content is cut at its margins). Centred, not shown, freed when
// closed.
QWidget* makeFixedWindow(const QString& title, QSize size, QWidget* content,
                         const MenuBarFiller& fillMenuBar = {});
// The size of the window's area below its menu bar.
QSize contentSize(const QWidget* window);

// Visible on screen: shown and not minimised.
bool isOnScreen(const QWidget* window);

} // namespace vantrel
