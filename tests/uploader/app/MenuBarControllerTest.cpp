// The tray item's controller on its QMenu and its tray icon object, offscreen.
#include "uploader/app/MenuBarController.h"

#include "uploader/app/AppWindows.h"
#include "uploader/app/ContentView.h"

#include "FakePlatform.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>

#include <gtest/gtest.h>

using namespace uploader;
using namespace uploader::test;

namespace {

// Tests make their controller as a local, so it goes before the members it was given pointers to.
// The reopen and quit callbacks only record that they were called; nothing is reopened or ended.
class MenuBarControllerTest : public ::testing::Test {
protected:
    // Runs before a test body makes its controller, so the very first menu already carries this
    // status.
    void SetUp() override { world.model.status = "值守中：已同步 3 个波形到 1 台 Vantrel"; }

    std::unique_ptr<MenuBarController> makeController()
    {
        auto made = std::make_unique<MenuBarController>(MenuBarController::Services{
            &world.model, &windows, &loginItem, &policy, &world.defaults, &alerts,
            [this](bool visible) { reopens.push_back(visible); }, [this] { ++quits; }});
        // Setting up the item and binding the model are separate steps on the controller. Both are
        // done here, in this order, so each test starts from the same state.
        made->setupStatusItem();
        made->bindModel();
        return made;
    }
    QAction* row(MenuBarController& controller, int index)
    {
        // Looks the action up afresh on each call instead of keeping a pointer, so a test still
        // reads the current row if a refresh has replaced the menu or its actions. The index
        // counts separators too.
        return controller.menu()->actions().at(index);
    }
    // Delivers what is already posted in one pass. Texts and symbols need no layout, so one pass
    // has to be enough.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    ModelWorld world;
    AppWindows windows;
    FakeLoginItem loginItem;
    FakeActivationPolicy policy;
    FakeAlerts alerts;
    // The flag of each reopen request in turn, so the size tells how often it was asked for.
    std::vector<bool> reopens;
    int quits = 0;
};

// Counts what a reader sees as one character, where QString::size() would count UTF-16 units.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and yields the end of each character, then -1. For "ab" that is 1, 2,
    // -1, which counts 2; an empty text counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// count user-perceived characters taken in turn from pieces.
QString graphemes(int count, const QStringList& pieces)
{
    QString text;
    // The pieces repeat in a cycle, so with three of them the 49th character is the first piece
    // again (48 % 3 = 0).
    for (int i = 0; i < count; ++i)
        text += pieces[i % pieces.size()];
    return text;
}

} // namespace

TEST_F(MenuBarControllerTest, RowsInOrderWithShortcutsAndTheStatusDisabledFirst)
{
    auto controller = makeController();
    const QList<QAction*> rows = controller->menu()->actions();
    // The loop below indexes titles by row, and later checks use fixed row numbers, so a different
    // count has to stop the test here.
    ASSERT_EQ(rows.size(), 9);
    const QStringList titles = {"值守中：已同步 3 个波形到 1 台 Vantrel",
                                "",
                                "打开窗口",
                                "隐藏窗口",
                                "",
                                "开机自动启动：关",
                                "仅菜单栏：关",
                                "",
                                "退出 Vantrel Uploader"};
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->text(), titles[i]);
        // An empty title in the list stands for a separator, so the position of each group is
        // checked together with the texts.
        EXPECT_EQ(rows[i]->isSeparator(), titles[i].isEmpty());
    }
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_EQ(rows[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(rows[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(rows[8]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(rows[5]->shortcut().isEmpty());
    EXPECT_TRUE(rows[6]->shortcut().isEmpty());

    // Triggering the row calls the quit callback, which here only raises the counter.
    rows[8]->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuBarControllerTest, SymbolToolTipAndFirstRowFollowThePhaseATurnLater)
{
    auto controller = makeController();
    // The phase has not been set yet, so this is the symbol for the model's initial phase.
    EXPECT_EQ(controller->shownSymbol(), "waveform.circle.fill");
    EXPECT_EQ(controller->statusItem()->toolTip(), "值守中：已同步 3 个波形到 1 台 Vantrel");
    EXPECT_FALSE(controller->statusItem()->icon().isNull());

    // Only working and failed have a symbol of their own; done, ready and choose share one. The
    // rows run on the same controller, so the later ones also check that the warning symbol goes
    // away again.
    const struct {
        SyncPhase phase;
        const char* status;
        const char* symbol;
    } cases[] = {
        {SyncPhase::working, "正在读取 1/4", "waveform.circle"},
        {SyncPhase::failed, "请先打开 QLab。（值守中）", "exclamationmark.triangle.fill"},
        {SyncPhase::done, "值守中：已同步 4 个波形到 2 台 Vantrel", "waveform.circle.fill"},
        {SyncPhase::ready, "正在自动同步波形…", "waveform.circle.fill"},
        {SyncPhase::choose, "值守中", "waveform.circle.fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Compared by address only before settle(). Afterwards the test makes no claim on whether
        // the menu is the same object.
        const QMenu* before = controller->menu();
        world.model.phase = c.phase;
        world.model.status = c.status;
        // Delivered through the event loop: nothing changed yet.
        EXPECT_EQ(controller->menu(), before);
        // Phase and status were set one after the other, and a single delivery has to bring both
        // to the symbol, the tool tip and the first row.
        settle();
        EXPECT_EQ(controller->shownSymbol(), c.symbol);
        EXPECT_EQ(controller->statusItem()->toolTip(), c.status);
        EXPECT_EQ(row(*controller, 0)->text(), c.status);
        // The symbol drawn as the tray shows it, and the menu as it opens.
        QLabel icon;
        icon.setPixmap(controller->statusItem()->icon().pixmap(32, 32));
        icon.setStyleSheet("background: white");
        // Dots become dashes so that no part of the symbol's name reads as a file suffix:
        // waveform.circle.fill gives waveform-circle-fill.
        const QString phase = QString(c.symbol).replace('.', '-');
        EXPECT_FALSE(vantrel::test::saveScreenshot(icon, "icon-" + phase).isEmpty());
        EXPECT_FALSE(vantrel::test::saveScreenshot(*controller->menu(), "menu-" + phase).isEmpty());
    }
}

TEST_F(MenuBarControllerTest, FirstRowCutsAfterFortyEightUserPerceivedCharacters)
{
    const QString zwj = QString::fromUtf8("👩‍💻");   // three code points, one character
    // Written as two code points on purpose; the precomposed letter would not test a cut between a
    // base and its accent.
    const QString combining = QString::fromUtf8("e\u0301"); // e and a combining acute
    const QString flag = QString::fromUtf8("🇨🇳");
    const QStringList cjk = {"值", "守", "中"};
    const QStringList mixed = {"波", zwj, combining, flag, "形"};
    // The limit of 48 includes the "…": 48 characters stay whole, while 49 become 47 and the mark.
    // In the emoji row 46 + 3 makes 49, so one emoji stays whole after the 46 and the other two
    // go.
    const struct {
        const char* name;
        QString status;
        QString shown;
    } cases[] = {
        {"48 CJK", graphemes(48, cjk), graphemes(48, cjk)},
        {"49 CJK", graphemes(49, cjk), graphemes(47, cjk) + "…"},
        {"48 mixed", graphemes(48, mixed), graphemes(48, mixed)},
        {"49 mixed", graphemes(49, mixed), graphemes(47, mixed) + "…"},
        {"49 ending in an emoji", graphemes(46, cjk) + zwj + zwj + zwj,
         graphemes(46, cjk) + zwj + "…"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the test's own data: the number that begins the name must be the real character
        // count. The name "empty" has no number, and toInt() then gives 0, which is the count
        // wanted.
        ASSERT_EQ(graphemeCount(c.status), QString(c.name).section(' ', 0, 0).toInt());
        EXPECT_EQ(MenuBarController::menuTitle(c.status), c.shown);
    }
    // Through the menu itself.
    auto controller = makeController();
    world.model.status = graphemes(49, mixed);
    settle();
    // The row goes through the same cut as menuTitle. None of the pieces holds an ampersand, so
    // the action's text can be compared directly.
    EXPECT_EQ(row(*controller, 0)->text(), graphemes(47, mixed) + "…");
}

TEST_F(MenuBarControllerTest, AnAmpersandInTheStatusIsShownAndMarksNoShortcut)
{
    auto controller = makeController();
    world.model.status = "Sound & Light：连不上 Vantrel（值守中）";
    settle();
    QAction* first = row(*controller, 0);
    // In an action's text a single & marks the next character as a shortcut and && stands for a
    // plain one, so the ampersand has to be doubled here.
    EXPECT_EQ(first->text(), "Sound && Light：连不上 Vantrel（值守中）");
    EXPECT_TRUE(QKeySequence::mnemonic(first->text()).isEmpty());
    // Unless it is set, iconText() is derived from text() with the shortcut marks removed, so it
    // gives the words as the menu shows them.
    EXPECT_EQ(first->iconText(), "Sound & Light：连不上 Vantrel（值守中）");
    // A tool tip has no shortcut marks, so a doubled ampersand would be visible there.
    EXPECT_EQ(controller->statusItem()->toolTip(), world.model.status());
}

TEST_F(MenuBarControllerTest, MarkupInTheStatusIsShownAsTextInTheToolTipAndMenu)
{
    auto controller = makeController();
    // One status names an image to load, one mixes tags with a double space and an ampersand, and
    // one asks for a table of enormous size. Rendered as markup, they would load, lose or lay out
    // something instead of showing the words.
    const QString statuses[] = {
        R"(<img src="/dev/zero">Stage Left：连不上 Vantrel（值守中）)",
        "<b>Booth</b>  A & B：连不上 Vantrel（值守中）",
        "<qt><table width=100000000 height=100000000><tr><td>x</td></tr></table>",
    };
    for (const QString& status : statuses) {
        SCOPED_TRACE(status.toStdString());
        world.model.status = status;
        settle();
        const QString toolTip = controller->statusItem()->toolTip();
        // What a tool tip shows of it: the text itself, no image, no table.
        QTextDocument shown;
        // Reads the tool tip as Qt does when it takes a text for rich text, which the next check
        // confirms for this one.
        shown.setHtml(toolTip);
        EXPECT_TRUE(Qt::mightBeRichText(toolTip));
        // Rich text folds a run of spaces into one, so the two spaces after the bold word survive
        // only if the tool tip protects them. Non-breaking spaces are turned back into plain ones
        // before the comparison.
        EXPECT_EQ(shown.toPlainText().replace(QChar::Nbsp, ' '), status);
        // A table is a child frame of the root frame, so none may exist. An image would have left
        // a placeholder character in the plain text above.
        EXPECT_EQ(shown.rootFrame()->childFrames().size(), 0);
        // Compared with menuTitle and not with the status itself, because the third status is
        // longer than 48 characters and is cut in the menu.
        EXPECT_EQ(row(*controller, 0)->iconText(), MenuBarController::menuTitle(status));
    }
    // A status without markup goes in as it stands.
    world.model.status = "值守中：已同步 3 个波形到 1 台 Vantrel";
    settle();
    EXPECT_EQ(controller->statusItem()->toolTip(), world.model.status());
}

TEST_F(MenuBarControllerTest, ToggleRowsShowTheStoredFlagAndTheLoginItem)
{
    // An item waiting for approval is shown as off, just as one that is not registered.
    const struct {
        bool hideDock;
        LoginItemStatus login;
        const char* launchTitle;
        bool launchChecked;
        const char* dockTitle;
    } cases[] = {
        {false, LoginItemStatus::notRegistered, "开机自动启动：关", false, "仅菜单栏：关"},
        {true, LoginItemStatus::enabled, "开机自动启动：开", true, "仅菜单栏：开"},
        {false, LoginItemStatus::requiresApproval, "开机自动启动：关", false, "仅菜单栏：关"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dockTitle);
        // Both states are set before the controller is made, so they have to be read while its
        // first menu is built. Each row gets a new controller.
        world.defaults.setBool("uploaderHideDock", c.hideDock);
        loginItem.current = c.login;
        auto controller = makeController();
        EXPECT_EQ(row(*controller, 5)->text(), c.launchTitle);
        EXPECT_TRUE(row(*controller, 5)->isCheckable());
        EXPECT_EQ(row(*controller, 5)->isChecked(), c.launchChecked);
        EXPECT_EQ(row(*controller, 6)->text(), c.dockTitle);
        EXPECT_EQ(row(*controller, 6)->isChecked(), c.hideDock);
    }
}

TEST_F(MenuBarControllerTest, MenuOnlyRowFlipsTheStoredFlagAndThePolicy)
{
    auto controller = makeController();
    // No settle() follows, so the flag, the policy and the row have to be up to date when
    // trigger() returns. row() is called again for each check to read the current menu.
    row(*controller, 6)->trigger();
    EXPECT_TRUE(world.defaults.boolValue("uploaderHideDock"));
    EXPECT_EQ(policy.current, ActivationPolicy::Kind::accessory);
    EXPECT_EQ(row(*controller, 6)->text(), "仅菜单栏：开");
    EXPECT_TRUE(row(*controller, 6)->isChecked());

    row(*controller, 6)->trigger();
    EXPECT_FALSE(world.defaults.boolValue("uploaderHideDock"));
    EXPECT_EQ(policy.current, ActivationPolicy::Kind::regular);
    EXPECT_EQ(row(*controller, 6)->text(), "仅菜单栏：关");
    EXPECT_FALSE(row(*controller, 6)->isChecked());
}

TEST_F(MenuBarControllerTest, LaunchRowSwitchesTheLoginItemOrAlertsWithTheError)
{
    auto controller = makeController();
    row(*controller, 5)->trigger();
    EXPECT_EQ(loginItem.requests, std::vector<bool>{true});
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(row(*controller, 5)->text(), "开机自动启动：开");

    loginItem.failure =
        "无法写入 /home/a/.config/autostart/vantrel-uploader.desktop：Permission denied";
    // The item is on by now, so this trigger asks for switching off; the fake lists the request
    // and then refuses it.
    row(*controller, 5)->trigger();
    EXPECT_EQ(loginItem.requests, (std::vector<bool>{true, false}));
    // Guards the index below and shows that one refusal gives one alert.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "无法更改开机启动");
    // The alert carries the system's error first and then a fixed hint about approval, which is
    // added even though this error concerns file permissions.
    EXPECT_EQ(alerts.shown[0].informativeText,
              *loginItem.failure +
                  "\n\n若提示需要批准，请到「系统设置 → 通用 → 登录项」里允许 Vantrel Uploader。");
    // The menu shows what the system reports: still on.
    EXPECT_EQ(row(*controller, 5)->text(), "开机自动启动：开");
    EXPECT_TRUE(row(*controller, 5)->isChecked());
}

TEST_F(MenuBarControllerTest, OpenWindowShowsTheClosedWindowOrMakesOne)
{
    auto controller = makeController();
    QWidget window;
    // Registered but not shown yet, which stands for a window the user has closed.
    windows.add(&window);
    // None visible: every window comes forward and the application is asked to reopen.
    row(*controller, 2)->trigger();
    EXPECT_TRUE(window.isVisible());
    // A hidden window is enough to go on with, so the controller must not make one of its own.
    EXPECT_EQ(controller->madeWindow(), nullptr);
    EXPECT_EQ(reopens, std::vector<bool>{false});
    // One visible: it comes forward, nothing more.
    row(*controller, 2)->trigger();
    // The count is still 1, so opening with a window already visible does not ask for a reopen.
    EXPECT_EQ(reopens.size(), 1u);

    // Hidden with the flag off: the task-list entry stays.
    row(*controller, 3)->trigger();
    EXPECT_FALSE(window.isVisible());
    // Allows hiding either to leave the policy alone or to set it to regular again; what it must
    // not do is end on accessory.
    EXPECT_TRUE(policy.changes.empty() || policy.changes.back() == ActivationPolicy::Kind::regular);

    // Written straight to the defaults, past the menu, so hideWindows has to read the stored flag
    // at the time it runs.
    world.defaults.setBool("uploaderHideDock", true);
    controller->openWindow();
    EXPECT_TRUE(window.isVisible());
    controller->hideWindows();
    EXPECT_EQ(policy.current, ActivationPolicy::Kind::accessory);
}

TEST_F(MenuBarControllerTest, OpenWindowWithNoWindowLeftMakesANewOne)
{
    auto controller = makeController();
    controller->openWindow();
    // The reopen request goes out with false even though no window is registered, and the new
    // window is made besides.
    EXPECT_EQ(reopens, std::vector<bool>{false});
    QWidget* made = controller->madeWindow();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->windowTitle(), "Vantrel Uploader");
    // The width is exact, while the height is only a minimum, as the content may need more than
    // 120.
    EXPECT_EQ(made->width(), 320);
    EXPECT_GE(made->height(), 120);
    EXPECT_NE(made->findChild<ContentView*>(), nullptr);
    // The controller registers the window it made, which is how a later openWindow or hideWindows
    // can find it.
    EXPECT_EQ(windows.all(), QList<QWidget*>{made});

    // Closed, it is shown again rather than made anew.
    made->close();
    controller->openWindow();
    EXPECT_EQ(controller->madeWindow(), made);
    EXPECT_TRUE(made->isVisible());
}
