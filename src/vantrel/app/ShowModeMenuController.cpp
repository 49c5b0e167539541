/*
 * Keeps one shared set of three actions, a separator and two mode items, present in the Window
 * menus and marked after the show model. bind() comes first: it subscribes to the mode, watches
 * the menus and queues the first installation. From then on a mode change, a new window or an
 * opening menu leads to the same steps, install what is missing and then set the marks. A choice
 * travels the other way, to the model, and its mark returns through the subscription.
 */
#include "ShowModeMenuController.h"

#include "AppCommands.h"

#include "show/OSCManager.h"

#include "shared/MainThread.h"
#include "shared/ThreadCheck.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace vantrel {
namespace {

// Gives 0 for an action without int data, which matches neither mode tag. The type is checked
// first because toInt() would also convert a string such as "8101".
int tagOf(const QAction* action)
{
    const QVariant data = action->data();
    return data.typeId() == QMetaType::Int ? data.toInt() : 0;
}

bool hasTaggedAction(const QMenu* menu, int tag)
{
    const QList<QAction*> actions = menu->actions();
    return std::any_of(actions.begin(), actions.end(), [tag](QAction* a) { return tagOf(a) == tag; });
}

QList<QMenu*> submenusOf(const QMenuBar* menuBar)
{
    QList<QMenu*> menus;
    for (QAction* item : menuBar->actions()) {
        if (QMenu* submenu = item->menu())
            menus.append(submenu);
    }
    return menus;
}

} // namespace

ShowModeMenuController::ShowModeMenuController(MainMenus mainMenus, QObject* parent)
    : QObject(parent), m_mainMenus(std::move(mainMenus))
{
    m_separator = new QAction(this);
    m_separator->setSeparator(true);
    // Fixed texts in every interface language.
    m_rehearsal = makeModeAction(QStringLiteral("排练模式"), rehearsalTag);
    m_performance = makeModeAction(QStringLiteral("演出模式"), performanceTag);
    // Qt has already flipped the mark when triggered arrives, so checked is the new state and its
    // opposite is the mark as it was. With performance mode showing, choosing rehearsal arrives as
    // true and is set back to false. This comes before the model is asked, so it cannot overwrite
    // a mark set in answer. setChecked() does not emit triggered, so the handler does not call
    // itself.
    connect(m_rehearsal, &QAction::triggered, this, [this](bool checked) {
        m_rehearsal->setChecked(!checked);
        selectRehearsal();
    });
    connect(m_performance, &QAction::triggered, this, [this](bool checked) {
        m_performance->setChecked(!checked);
        selectPerformance();
    });
}

QAction* ShowModeMenuController::makeModeAction(const QString& title, int tag)
{
    auto* action = new QAction(title, this);
    action->setData(tag);
    // Checkable for the mark; choosing an item flips it, which its handler takes back at once:
    // the mark shows the model's mode only.
    action->setCheckable(true);
    return action;
}

void ShowModeMenuController::bind(OSCManager& oscManager)
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Stored before the bound test, so that a later bind refreshes the marks from the model just
    // given.
    m_oscManager = &oscManager;
    if (isBound()) {
        adoptNewMenus();
        return;
    }
    // New windows bring new menus, which are watched from then on.
    watchMenuTracking();
    m_cancellable = oscManager.showMode.subscribe([this](ShowMode mode) {
        runOnMain(this, [this, mode] { updateCheckmarks(mode); });
    });
    // The model is held weakly here, as it may be gone by the time this runs; the items are then
    // installed without setting marks.
    runOnMain(this, [this, model = QPointer<OSCManager>(&oscManager)] {
        installMenuItems();
        if (model)
            updateCheckmarks(model->showMode);
    });
}

void ShowModeMenuController::adoptNewMenus()
{
    if (!isBound())
        return;
    watchMenuTracking();
    // Items go in before the marks are set, because updateCheckmarks() reaches them through the
    // menus.
    installMenuItems();
    if (m_oscManager)
        updateCheckmarks(m_oscManager->showMode);
}

OSCManager* ShowModeMenuController::oscManager() const
{
    return m_oscManager;
}

QList<QMenu*> ShowModeMenuController::windowMenus() const
{
    QList<QMenu*> found;
    if (!m_mainMenus)
        return found;
    for (QMenuBar* menuBar : m_mainMenus()) {
        if (!menuBar)
            continue;
        for (QMenu* menu : submenusOf(menuBar)) {
            // The menu is recognised by the object name of its Minimize action, so its title and
            // language do not matter.
            const QList<QAction*> items = menu->actions();
            if (std::any_of(items.begin(), items.end(), [](QAction* a) {
                    return a->objectName() == AppCommands::minimizeActionName;
                })) {
                found.append(menu);
                break;
            }
        }
    }
    return found;
}

void ShowModeMenuController::installMenuItems()
{
    for (QMenu* menu : windowMenus()) {
        // The rehearsal item stands for all three, which are added together. addAction() does not
        // take ownership: the actions stay children of this controller and outlive a closed
        // window's menu.
        if (hasTaggedAction(menu, rehearsalTag))
            continue;
        menu->addAction(m_separator);
        menu->addAction(m_rehearsal);
        menu->addAction(m_performance);
    }
}

void ShowModeMenuController::updateCheckmarks(ShowMode mode)
{
    for (QMenu* menu : windowMenus()) {
        for (QAction* item : menu->actions()) {
            const int tag = tagOf(item);
            if (tag == rehearsalTag)
                item->setChecked(mode == ShowMode::rehearsal);
            else if (tag == performanceTag)
                item->setChecked(mode == ShowMode::performance);
        }
    }
}

void ShowModeMenuController::watchMenuTracking()
{
    if (!m_mainMenus)
        return;
    // Entries of destroyed menus have become null and are dropped, so the list does not grow as
    // windows come and go.
    std::erase_if(m_watchedMenus, [](const QPointer<QMenu>& menu) { return menu.isNull(); });
    for (QMenuBar* menuBar : m_mainMenus()) {
        if (!menuBar)
            continue;
        for (QMenu* menu : submenusOf(menuBar)) {
            const bool watched = std::any_of(m_watchedMenus.begin(), m_watchedMenus.end(),
                                             [menu](const QPointer<QMenu>& m) { return m == menu; });
            if (watched)
                continue;
            m_watchedMenus.emplace_back(menu);
            // All menus of a bar are watched, and menuTrackingBegan() decides at opening time
            // which one is a Window menu. The signal comes before the menu is shown, so items
            // added then are already visible in it.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuTrackingBegan(menu); });
        }
    }
}

void ShowModeMenuController::menuTrackingBegan(QMenu* menu)
{
    if (!menu || !windowMenus().contains(menu))
        return;
    installMenuItems();
    if (m_oscManager)
        updateCheckmarks(m_oscManager->showMode);
}

void ShowModeMenuController::selectRehearsal()
{
    select(ShowMode::rehearsal);
}

void ShowModeMenuController::selectPerformance()
{
    select(ShowMode::performance);
}

void ShowModeMenuController::select(ShowMode mode)
{
    if (m_oscManager)
        m_oscManager->setShowMode(mode);
}

} // namespace vantrel
