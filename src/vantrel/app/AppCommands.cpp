/*
 * Keeps the menu commands in one table and makes one action from each row. The constructor creates
 * the actions once; populate() then puts those same actions into any number of menu bars, so a
 * change to an action shows in all of them. Nothing here reacts to a command: the handlers are
 * connected from outside through action().
 */
#include "AppCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vantrel {
namespace {

struct CommandRow {
    AppCommands::Command command;
    const char* title;
    QKeySequence shortcut;
    // NoRole matters on macOS: it keeps Qt from moving an item to the application menu because of
    // its title.
    QAction::MenuRole role;
};

// Qt's Ctrl is the command key on macOS.
const CommandRow& rowOf(AppCommands::Command command)
{
    using C = AppCommands::Command;
    // Rows must stand in the order of the enum, since the lookup uses the value as an index and
    // never compares the command field. Settings has the value 2 and finds the third row. Empty
    // braces mean no shortcut.
    static const CommandRow rows[] = {
        {C::About, "About Vantrel", {}, QAction::AboutRole},
        {C::CheckForUpdates, "Check for Updates...", {}, QAction::ApplicationSpecificRole},
        {C::Settings, "Settings...", QKeySequence(Qt::CTRL | Qt::Key_Comma), QAction::PreferencesRole},
        {C::Quit, "Quit Vantrel", QKeySequence(Qt::CTRL | Qt::Key_Q), QAction::QuitRole},
        {C::NewWindow, "New Window", QKeySequence(Qt::CTRL | Qt::Key_N), QAction::NoRole},
        {C::Minimize, "Minimize", QKeySequence(Qt::CTRL | Qt::Key_M), QAction::NoRole},
        {C::MemoryLocation, "Memory Location", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), QAction::NoRole},
        {C::MicPlot, "MicPlot", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), QAction::NoRole},
        {C::Transport, "Transport", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), QAction::NoRole},
        {C::Timeline, "Timeline", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), QAction::NoRole},
    };
    return rows[std::size_t(command)];
}

} // namespace

AppCommands::AppCommands(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < commandCount; ++i) {
        const CommandRow& row = rowOf(Command(i));
        // The parent is this object, so a menu bar that is destroyed with its window leaves the
        // shared actions alive for the others.
        auto* action = new QAction(QString::fromUtf8(row.title), this);
        action->setShortcut(row.shortcut);
        // Menu bars belong to single windows here; the shortcut reaches the program from any.
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setMenuRole(row.role);
        m_actions[std::size_t(i)] = action;
    }
    action(Command::Minimize)->setObjectName(minimizeActionName);
}

// Adds new menus on each call, so it should run once for each menu bar; a second call on the same
// bar would repeat all three.
void AppCommands::populate(QMenuBar* menuBar) const
{
    QMenu* application = menuBar->addMenu(QStringLiteral("Vantrel"));
    application->addAction(action(Command::About));
    application->addAction(action(Command::CheckForUpdates));
    application->addSeparator();
    application->addAction(action(Command::Settings));
    application->addSeparator();
    application->addAction(action(Command::Quit));

    QMenu* file = menuBar->addMenu(QStringLiteral("File"));
    file->addAction(action(Command::NewWindow));

    QMenu* window = menuBar->addMenu(QStringLiteral("Window"));
    window->addAction(action(Command::Minimize));
    window->addSeparator();
    window->addAction(action(Command::MemoryLocation));
    window->addAction(action(Command::MicPlot));
    window->addAction(action(Command::Transport));
    window->addAction(action(Command::Timeline));
}

} // namespace vantrel
