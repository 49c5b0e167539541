#pragma once

#include "show/settings/ShowMode.h"

#include "shared/Subscription.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace vantrel {

class OSCManager;

// The two show-mode items at the end of the Window menu, "排练模式" (rehearsal) and "演出模式"
// (performance), after a separator. Choosing one asks the show model to switch; the check marks
// follow the show model's showMode, whichever source changed it, and never move by themselves.
//
// Every window of the program has its own menu bar; its Window menu is the first of its menus
// that holds the Minimize action. The items are shared checkable actions put into each Window
// menu, so their marks agree everywhere. They are put back when missing: at every bind, when new
// windows bring their menus, and whenever a Window menu is about to open.
//
// One per process, owned by OrvinexApp; holds the show model weakly. Main thread only.
class ShowModeMenuController : public QObject {
    Q_OBJECT
public:
    static constexpr int rehearsalTag = 8101;
    static constexpr int performanceTag = 8102;

    // The menu bars of the open windows.
    using MainMenus = std::function<QList<QMenuBar*>()>;

    // Installs nothing until bound.
    explicit ShowModeMenuController(MainMenus mainMenus, QObject* parent = nullptr);

    // The first bind subscribes to showMode, starts watching the menus open and installs the
    // items on the next event-loop turn. Later binds point at the given model, put missing items
    // back and set the marks at once; they never subscribe or watch twice.
    void bind(OSCManager& oscManager);
    bool isBound() const { return m_cancellable.isActive(); }
    // New windows brought menu bars: watches their menus, puts the items in and sets the marks.
    // Nothing before the first bind.
    void adoptNewMenus();
    OSCManager* oscManager() const;

    // The Window menu of each main menu bar that has one.
    QList<QMenu*> windowMenus() const;
    // Appends the separator and the two items to each Window menu that has no rehearsal item.
    void installMenuItems();
    void updateCheckmarks(ShowMode mode);
    // A menu is about to open: when it is a Window menu, reinstall and refresh the marks.
    void menuTrackingBegan(QMenu* menu);

    // Ask the bound show model to switch (nothing once it is gone).
    void selectRehearsal();
    void selectPerformance();

    QAction* rehearsalAction() const { return m_rehearsal; }
    QAction* performanceAction() const { return m_performance; }

private:
    QAction* makeModeAction(const QString& title, int tag);
    void watchMenuTracking();
    void select(ShowMode mode);

    QPointer<OSCManager> m_oscManager;
    Subscription m_cancellable;
    MainMenus m_mainMenus;
    QAction* m_separator;
    QAction* m_rehearsal;
    QAction* m_performance;
    std::vector<QPointer<QMenu>> m_watchedMenus;
};

} // namespace vantrel
