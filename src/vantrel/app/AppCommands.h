#pragma once

#include <QObject>
#include <QString>

#include <array>

class QAction;
class QMenuBar;

namespace vantrel {

// The program's menu commands. Each is one action, shared by the menu bars of every main window
// and triggered by its shortcut from any window of the program: two actions with one shortcut
// would both stay silent. Titles are fixed English texts.
//
// Menus: "Vantrel" (About Vantrel, Check for Updates..., Settings..., Quit Vantrel), "File"
// (New Window) and "Window" (Minimize, then the four operator windows). The show-mode items are
// added to the Window menu by ShowModeMenuController, which knows that menu by its Minimize item.
//
// Owned by OrvinexApp, which connects the actions. Main thread only.
class AppCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        About,
        CheckForUpdates,
        Settings,
        Quit,
        NewWindow,
        Minimize,
        MemoryLocation,
        MicPlot,
        Transport,
        Timeline,
    };
    static constexpr int commandCount = int(Command::Timeline) + 1;

    // The object name of the Minimize action, by which the Window menu is recognised.
    static inline const QString minimizeActionName = QStringLiteral("minimizeWindow");

    explicit AppCommands(QObject* parent = nullptr);

    QAction* action(Command command) const { return m_actions[std::size_t(command)]; }

    // Builds the three menus in the menu bar from the shared actions.
    void populate(QMenuBar* menuBar) const;

private:
    std::array<QAction*, commandCount> m_actions{};
};

} // namespace vantrel
