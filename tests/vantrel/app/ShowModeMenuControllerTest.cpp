/*
 * Checks that the two show-mode items sit at the end of each Window menu and that their check
 * marks track the model's showMode. The controller reads the fixture's menu bars through a
 * callback, so a test can add a main window at any moment. The usual order is to build the model,
 * add a bar, bind, and then run the event loop, because the first installation waits for a later
 * turn. A choice travels from the action to the model and comes back to the marks through a
 * subscription on showMode.
 */
#include "app/ShowModeMenuController.h"

#include "app/AppCommands.h"

#include "show/OSCManager.h"
#include "text/LocalizedString.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;

namespace {

using Command = AppCommands::Command;

// The program's menu bars over a show model of their own.
struct ShowModeMenuTest : ::testing::Test {
    // Declared before the store, whose path is built from it, and so removed only after the store
    // is destroyed.
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    NotificationCenter notifications;
    test::ManualScheduler scheduler;
    std::unique_ptr<LocalizedString> text;
    std::unique_ptr<OSCManager> model;
    AppCommands commands;
    std::vector<std::unique_ptr<QMenuBar>> menuBars;
    // Declared last so that it is destroyed first, while the menu bars and the model still exist.
    // The callback reads menuBars at each call, so bars added after construction are found.
    ShowModeMenuController controller{[this] {
        QList<QMenuBar*> bars;
        for (const auto& bar : menuBars)
            bars.append(bar.get());
        return bars;
    }};

    // Kept out of the fixture's construction so that a test can put a showMode in the store before
    // the model starts.
    OSCManager& buildModel()
    {
        text = std::make_unique<LocalizedString>(store, notifications);
        model = std::make_unique<OSCManager>(store, *text, scheduler);
        return *model;
    }
    // The vector holds pointers, so the returned reference stays valid when a later call makes the
    // vector grow.
    QMenuBar& addMainMenu()
    {
        menuBars.push_back(std::make_unique<QMenuBar>());
        commands.populate(menuBars.back().get());
        return *menuBars.back();
    }
    // Returns nullptr when no submenu has exactly this title; the callers here use the result
    // unchecked.
    static QMenu* menuTitled(QMenuBar& bar, const QString& title)
    {
        for (QAction* item : bar.actions()) {
            if (item->menu() && item->text() == title)
                return item->menu();
        }
        return nullptr;
    }
    static QMenu* windowMenu(QMenuBar& bar) { return menuTitled(bar, "Window"); }

    // A count rather than a yes or no, so that a duplicated item fails as clearly as a lost one.
    static int countTagged(const QMenu* menu, int tag)
    {
        int count = 0;
        for (QAction* item : menu->actions())
            count += item->data() == QVariant(tag) ? 1 : 0;
        return count;
    }
    // What the end of the Window menu shows: "-" for a separator, then "title[x]" or "title[ ]".
    static QStringList tail(const QMenu* menu, int count = 3)
    {
        QStringList shown;
        const QList<QAction*> items = menu->actions();
        // The start is clamped to 0 for menus shorter than count. With 5 items and a count of 3
        // the loop shows indexes 2 to 4.
        for (qsizetype i = std::max<qsizetype>(0, items.size() - count); i < items.size(); ++i) {
            QAction* item = items[i];
            shown << (item->isSeparator() ? QStringLiteral("-")
                                          : item->text() + (item->isChecked() ? "[x]" : "[ ]"));
        }
        return shown;
    }
    static QStringList marked(ShowMode mode)
    {
        return mode == ShowMode::rehearsal ? QStringList{"-", "排练模式[x]", "演出模式[ ]"}
                                           : QStringList{"-", "排练模式[ ]", "演出模式[x]"};
    }
    // A failed ASSERT leaves only this helper, so the calling test carries on with its own
    // expectations.
    void waitForMode(ShowMode mode)
    {
        ASSERT_TRUE(test::waitUntil([&] { return model->showMode.get() == mode; }));
        QCoreApplication::processEvents(); // the marks receive the mode on the main queue
    }
};

} // namespace

TEST_F(ShowModeMenuTest, BindingPutsTheItemsAtTheEndOfTheWindowMenuWithTheCurrentModeMarked)
{
    // Must come before buildModel, so that the mark checked below comes from the stored mode.
    store.setString("showMode", "performance");
    buildModel();
    QMenuBar& bar = addMainMenu();
    const int itemsBefore = windowMenu(bar)->actions().size();

    controller.bind(*model);
    EXPECT_EQ(windowMenu(bar)->actions().size(), itemsBefore); // installed on the next turn
    QCoreApplication::processEvents();

    // The three additions are the separator and the two mode items.
    EXPECT_EQ(windowMenu(bar)->actions().size(), itemsBefore + 3);
    EXPECT_EQ(tail(windowMenu(bar)), marked(ShowMode::performance));
    EXPECT_EQ(controller.rehearsalAction()->data(), QVariant(8101));
    EXPECT_EQ(controller.performanceAction()->data(), QVariant(8102));
    EXPECT_TRUE(controller.rehearsalAction()->shortcut().isEmpty());
    for (const char* other : {"Vantrel", "File"})
        EXPECT_EQ(countTagged(menuTitled(bar, other), 8101), 0) << other;
}

TEST_F(ShowModeMenuTest, TheMarksFollowTheShowModeWhicheverSourceChangesIt)
{
    buildModel();
    QMenuBar& bar = addMainMenu();
    controller.bind(*model);
    QCoreApplication::processEvents();
    ASSERT_EQ(tail(windowMenu(bar)), marked(ShowMode::rehearsal));

    const struct {
        const char* source;
        std::function<void()> change;
        ShowMode expected;
    } rows[] = {
        {"choosing 演出模式", [&] { controller.performanceAction()->trigger(); }, ShowMode::performance},
        {"choosing the marked 演出模式 again", [&] { controller.performanceAction()->trigger(); },
         ShowMode::performance},
        {"the main window's switch", [&] { model->setShowMode(ShowMode::rehearsal); }, ShowMode::rehearsal},
        {"the main window's switch to the current mode", [&] { model->setShowMode(ShowMode::rehearsal); },
         ShowMode::rehearsal},
        {"another source", [&] { model->setShowMode(ShowMode::performance); }, ShowMode::performance},
        {"choosing 排练模式", [&] { controller.rehearsalAction()->trigger(); }, ShowMode::rehearsal},
    };
    // The rows share one model and run in order, each starting from the mode the row before left.
    // Moving a row would change what "again" and "current" mean.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        // A checkable QAction toggles itself when triggered, so the marks are compared with this
        // snapshot right after the change.
        const QStringList before = tail(windowMenu(bar));
        row.change();
        // The items never set a mark themselves; the model changes its mode on a later turn.
        EXPECT_EQ(tail(windowMenu(bar)), before);
        // In rows that keep the mode the awaited value is already there, and the event processing
        // inside the helper is what gives a wrong mark the chance to appear.
        waitForMode(row.expected);
        EXPECT_EQ(tail(windowMenu(bar)), marked(row.expected));
        EXPECT_EQ(store.text("showMode"), rawValue(row.expected));
    }
}

TEST_F(ShowModeMenuTest, ItemsRemovedFromTheWindowMenuComeBackWhenItOpensOrAtTheNextBind)
{
    store.setString("showMode", "performance");
    buildModel();
    QMenuBar& bar = addMainMenu();
    controller.bind(*model);
    QCoreApplication::processEvents();
    QMenu* window = windowMenu(bar);
    const auto removeItems = [&] {
        // mid returns a list of its own, so removing items does not disturb the loop. removeAction
        // detaches the actions without deleting them, so the same ones can be put back.
        for (QAction* item : window->actions().mid(window->actions().size() - 3))
            window->removeAction(item);
        ASSERT_EQ(countTagged(window, 8101), 0);
    };

    removeItems();
    emit menuTitled(bar, "File")->aboutToShow(); // another menu opening changes nothing
    emit menuTitled(bar, "Vantrel")->aboutToShow();
    EXPECT_EQ(countTagged(window, 8101), 0);

    // Qt emits aboutToShow from popup before the menu appears, so the items are expected back as
    // soon as this call returns.
    window->popup(QPoint(0, 0)); // the Window menu opens
    EXPECT_EQ(tail(window), marked(ShowMode::performance));
    window->hide();
    emit window->aboutToShow(); // opening it again adds nothing
    EXPECT_EQ(countTagged(window, 8101), 1);
    EXPECT_EQ(countTagged(window, 8102), 1);

    removeItems();
    controller.bind(*model); // a later bind puts them back at once
    EXPECT_EQ(tail(window), marked(ShowMode::performance));
}

TEST_F(ShowModeMenuTest, RepeatedBindsAddNoSecondSubscriptionOrItemAndReachNewMainWindows)
{
    buildModel();
    QMenuBar& first = addMainMenu();
    // Taken before the first bind, so subscribers the model already has don't matter. Three binds
    // may add just one.
    const std::size_t subscribers = model->showMode.subscriberCount();

    controller.bind(*model);
    QCoreApplication::processEvents();
    controller.bind(*model); // the same window appearing again
    QMenuBar& second = addMainMenu(); // a second main window appears
    controller.bind(*model);
    QCoreApplication::processEvents();

    EXPECT_EQ(model->showMode.subscriberCount(), subscribers + 1);
    for (QMenuBar* bar : {&first, &second}) {
        EXPECT_EQ(countTagged(windowMenu(*bar), 8101), 1);
        EXPECT_EQ(countTagged(windowMenu(*bar), 8102), 1);
        EXPECT_EQ(tail(windowMenu(*bar)), marked(ShowMode::rehearsal));
    }
    // One shared action for both menus, so their marks cannot disagree.
    EXPECT_TRUE(windowMenu(second)->actions().contains(controller.performanceAction()));

    controller.performanceAction()->trigger();
    waitForMode(ShowMode::performance);
    EXPECT_EQ(tail(windowMenu(first)), marked(ShowMode::performance));
    EXPECT_EQ(tail(windowMenu(second)), marked(ShowMode::performance));

    // The second window's menu is watched too.
    for (int i = 0; i < 3; ++i)
        windowMenu(second)->removeAction(windowMenu(second)->actions().last());
    // The loop above took the last item three times, which removes both mode items and the
    // separator. The signal alone must bring them back.
    emit windowMenu(second)->aboutToShow();
    EXPECT_EQ(tail(windowMenu(second)), marked(ShowMode::performance));
}

TEST_F(ShowModeMenuTest, WithoutAWindowMenuNothingIsInstalledAndChoicesAfterTheModelIsGoneDoNothing)
{
    buildModel();
    // This bar skips populate, so its Window menu holds nothing but the plain action added below.
    menuBars.push_back(std::make_unique<QMenuBar>());
    QMenu* lookalike = menuBars.back()->addMenu("Window");
    lookalike->addAction("Minimize"); // the right title, but not the Minimize action
    controller.bind(*model);
    QCoreApplication::processEvents();
    emit lookalike->aboutToShow();
    EXPECT_EQ(countTagged(lookalike, 8101), 0);
    EXPECT_TRUE(controller.windowMenus().isEmpty());

    QMenuBar& bar = addMainMenu();
    controller.bind(*model);
    // No event processing is needed here: the controller was already bound to this model, and a
    // later bind installs at once.
    ASSERT_EQ(tail(windowMenu(bar)), marked(ShowMode::rehearsal));
    // From here on the actions outlive the model. Triggering one and opening the menu must both
    // cope with that, and the mark must stay on rehearsal although the performance action was
    // triggered.
    model.reset();
    controller.performanceAction()->trigger();
    emit windowMenu(bar)->aboutToShow();
    QCoreApplication::processEvents();
    EXPECT_EQ(tail(windowMenu(bar)), marked(ShowMode::rehearsal));
    EXPECT_EQ(controller.oscManager(), nullptr);
}
