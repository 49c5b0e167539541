// The uploader's window content, offscreen, as a person sees it.
#include "uploader/app/ContentView.h"

#include "uploader/app/LineLimitedText.h"

#include "FakePlatform.h"
#include "support/Screenshots.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace uploader;
using namespace uploader::test;

namespace {

// Each test makes its own view and drives it by changing the model, the defaults or the fakes,
// which the view is given by pointer. The view is a local of the test body, so it is destroyed
// before the fixture members those pointers lead to.
class ContentViewTest : public ::testing::Test {
protected:
    std::unique_ptr<ContentView> makeView(bool dockToggleAvailable = true)
    {
        auto made = std::make_unique<ContentView>(ContentView::Services{
            &world.model, &loginItem, &policy, &world.defaults, dockToggleAvailable});
        made->show();
        return made;
    }
    // The refresh, then the layout passes it asks for.
    static void settle()
    {
        // Delivering the refresh can post layout requests, and a layout can post more of them, so
        // sizes and positions read after a single turn could still be the old ones.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    ModelWorld world;
    FakeLoginItem loginItem;
    FakeActivationPolicy policy;
};

// Pixels of the area of a strong red, and of the accent's blue.
struct IndicatorInk {
    int red = 0;
    int accent = 0;
};
// Counts pixels rather than comparing with a stored image, so a symbol may be redrawn as long as
// its colour stays. The area is in image coordinates and must lie inside the image.
IndicatorInk indicatorInk(const QImage& image, const QRect& area)
{
    IndicatorInk ink;
    // QRect counts its bottom and right as the last row and column inside, hence <=. An area with
    // top 10 and height 20 ends at row 29.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Red has to beat the stronger of the other two channels by more than 100, so white,
            // grey and orange do not count: (255, 160, 0) gives only 95.
            if (pixel.red() - std::max(pixel.green(), pixel.blue()) > 100)
                ++ink.red;
            // White gives 0 here and does not count. A pixel cannot count as both inks, since the
            // red test needs red well above blue and this one needs the opposite.
            if (pixel.blue() - pixel.red() > 60)
                ++ink.accent;
        }
    return ink;
}

} // namespace

TEST_F(ContentViewTest, IndicatorFollowsThePhaseInKindAndColour)
{
    auto view = makeView();
    const QColor accent = view->palette().color(QPalette::Highlight);
    // Uses the same threshold as the accent count in indicatorInk. With a highlight colour below
    // it, the checks for accent pixels would fail, and those for their absence would pass,
    // whatever the view drew.
    ASSERT_GT(accent.blue() - accent.red(), 60); // the offscreen style's blue
    // The state labels a failing row and names its screenshot. Two rows share the failed phase
    // with different texts, so the symbol and its colour have to follow the phase and not the
    // wording.
    const struct {
        const char* state;
        SyncPhase phase;
        const char* status;
        const char* symbol; // empty: the spinner
        bool red;
    } cases[] = {
        {"ready", SyncPhase::ready, "打开后会自动把 QLab 里的音频波形发出去，并持续值守更新。",
         "waveform", false},
        {"working", SyncPhase::working, "正在读取 2/5", "", false},
        {"done", SyncPhase::done, "值守中：已同步 5 个波形到 1 台 Vantrel", "eye.circle.fill",
         false},
        {"failed", SyncPhase::failed, "请先打开 QLab。（值守中）", "exclamationmark.triangle.fill",
         true},
        {"name-refused", SyncPhase::failed,
         "booth.example.com：Vantrel 不接受用这个名字连接，请改用它的 IP 地址（值守中）",
         "exclamationmark.triangle.fill", true},
    };
    // One view goes through all the rows, so each row also checks the change from the one before:
    // going from working to done has to hide the spinner and bring the symbol back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        world.model.phase = c.phase;
        world.model.status = c.status;
        settle();
        EXPECT_EQ(view->shownSymbol(), c.symbol);
        EXPECT_EQ(view->statusText()->text(), c.status);
        EXPECT_EQ(view->spinner()->isVisible(), QString(c.symbol).isEmpty());
        EXPECT_EQ(view->symbolLabel()->isVisible(), !QString(c.symbol).isEmpty());
        EXPECT_FALSE(vantrel::test::saveScreenshot(*view, c.state).isEmpty());

        const QImage image = view->grab().toImage();
        // geometry() is relative to the parent widget. The rectangle fits the grabbed image only
        // while that parent's origin is the view's own and the image has one pixel for each layout
        // unit.
        const QRect symbolArea = view->symbolLabel()->geometry();
        const IndicatorInk ink = indicatorInk(image, symbolArea);
        // Comes before the colour branches because the symbol label is hidden in this phase, so
        // the ink counted in its area says nothing about the indicator.
        if (c.phase == SyncPhase::working) {
            // QProgressBar shows a busy indicator when both ends of its range are 0. The 2/5 in
            // the status text must not turn it into a measured bar.
            EXPECT_EQ(view->spinner()->minimum(), 0);
            EXPECT_EQ(view->spinner()->maximum(), 0); // indeterminate
            EXPECT_EQ(indicatorInk(image, view->spinner()->geometry()).red, 0);
        } else if (c.red) {
            // A lower bound is enough for the wanted colour, since the exact count depends on how
            // the symbol is drawn. The other colour has to be absent altogether.
            EXPECT_GT(ink.red, 20);
            EXPECT_EQ(ink.accent, 0);
        } else {
            EXPECT_GT(ink.accent, 20);
            EXPECT_EQ(ink.red, 0);
        }
    }
}

TEST_F(ContentViewTest, StatusStopsAfterItsThirdLine)
{
    auto view = makeView();
    world.model.status = "第一行：正在读取\n第二行：已同步 3 个\n第三行：去掉 1 个\n第四行\n第五行";
    settle();
    // Here the line breaks cut the text, not the width: the third line has room to spare and still
    // gets "…", because more text follows it.
    EXPECT_EQ(view->statusText()->lines(),
              (QStringList{"第一行：正在读取", "第二行：已同步 3 个", "第三行：去掉 1 个…"}));
    EXPECT_FALSE(vantrel::test::saveScreenshot(*view, "five-lines").isEmpty());

    // One long paragraph: three full lines, the third ending in "…" inside the width.
    const QString longText =
        QString("这些音频不在这台电脑上。请在放音频的电脑上打开本程序。").repeated(6);
    world.model.status = longText;
    settle();
    const QStringList lines = view->statusText()->lines();
    // An ASSERT, since the checks below index lines[2].
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith("…"));
    // The three lines have to be consecutive pieces of the text, with nothing lost where it wraps.
    // chopped(1) takes off the "…", which is a single QChar.
    EXPECT_TRUE(longText.startsWith(lines[0] + lines[1] + lines[2].chopped(1)));
    const QFontMetricsF metrics(view->statusText()->font());
    EXPECT_LE(metrics.horizontalAdvance(lines[2]), view->statusText()->width());
    // The text takes the height of its three lines, and the window grows with it.
    EXPECT_EQ(view->statusText()->height(),
              view->statusText()->heightForWidth(view->statusText()->width()));
    // The line spacing may be fractional. Truncating it keeps a height rounded to whole pixels
    // from failing this check.
    EXPECT_GE(view->statusText()->height(), 3 * int(metrics.lineSpacing()));
    EXPECT_FALSE(vantrel::test::saveScreenshot(*view, "long-status").isEmpty());

    // Three lines exactly: whole, no "…".
    world.model.status = "一\n二\n三";
    settle();
    // Filling the third line is not enough for a "…"; there has to be text left over.
    EXPECT_EQ(view->statusText()->lines(), (QStringList{"一", "二", "三"}));
}

TEST_F(ContentViewTest, LaunchToggleShowsTheSystemStateAndTheApprovalNote)
{
    // The fake then reports success on enabling but leaves its status at requiresApproval, so the
    // view can learn of the wait only by reading the status back.
    loginItem.requiresApprovalOnEnable = true;
    auto view = makeView();
    EXPECT_EQ(view->note()->text(), "菜单栏可随时查看同步状态。开机启动由系统登录项管理。");
    const QColor secondary = view->note()->palette().color(QPalette::WindowText);
    EXPECT_NE(secondary, QColor(Qt::red));

    // The click checks the box by itself before the view reacts, so the view has to take the check
    // mark off again.
    view->launchToggle()->click();
    settle();
    // Exactly one request: putting the check mark back must not count as another change by the
    // user.
    EXPECT_EQ(loginItem.requests, std::vector<bool>{true});
    EXPECT_FALSE(view->launchToggle()->isChecked()); // waiting for approval is not on
    EXPECT_EQ(view->note()->text(), "请到「系统设置 → 通用 → 登录项」允许 Vantrel Uploader。");
    EXPECT_EQ(view->note()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(vantrel::test::saveScreenshot(*view, "approval").isEmpty());

    // Approved meanwhile; the next change succeeds and the note goes.
    loginItem.requiresApprovalOnEnable = false;
    // The box is unchecked, so this click asks for enabling again. The checks follow without
    // settle(), so the toggle and the note have to be up to date when click() returns.
    view->launchToggle()->click();
    EXPECT_TRUE(view->launchToggle()->isChecked());
    EXPECT_EQ(view->note()->text(), "菜单栏可随时查看同步状态。开机启动由系统登录项管理。");
    EXPECT_EQ(view->note()->palette().color(QPalette::WindowText), secondary);

    // A refused change: the error as the note, the toggle as the system has it.
    loginItem.failure = "无法删除 /x/vantrel-uploader.desktop：Permission denied";
    // The toggle is on, so this click asks for switching off. The fake returns the failure before
    // touching its status, which stays enabled.
    view->launchToggle()->click();
    EXPECT_TRUE(view->launchToggle()->isChecked());
    EXPECT_EQ(view->note()->text(), *loginItem.failure);
    EXPECT_EQ(view->note()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(ContentViewTest, DockToggleStoresTheFlagAndAppliesThePolicy)
{
    world.defaults.setBool("uploaderHideDock", true);
    loginItem.current = LoginItemStatus::enabled;
    auto view = makeView();
    EXPECT_TRUE(view->dockToggle()->isChecked());
    EXPECT_TRUE(view->launchToggle()->isChecked());
    EXPECT_TRUE(view->dockToggle()->isEnabled());

    view->dockToggle()->click();
    EXPECT_FALSE(world.defaults.boolValue("uploaderHideDock"));
    // The list holds this one change only, so making and showing a view with the flag already set
    // must leave the policy alone.
    EXPECT_EQ(policy.changes, std::vector<ActivationPolicy::Kind>{ActivationPolicy::Kind::regular});
    view->dockToggle()->click();
    EXPECT_TRUE(world.defaults.boolValue("uploaderHideDock"));
    EXPECT_EQ(policy.current, ActivationPolicy::Kind::accessory);

    // Changed elsewhere (the menu) while hidden: read again when shown.
    view->hide();
    world.defaults.setBool("uploaderHideDock", false);
    loginItem.current = LoginItemStatus::notRegistered;
    // The checks come straight after show() with no event turn between, so both states have to be
    // read while the view is being shown.
    view->show();
    EXPECT_FALSE(view->dockToggle()->isChecked());
    EXPECT_FALSE(view->launchToggle()->isChecked());

    // Without a tray the toggle cannot be used.
    auto trayless = makeView(false);
    EXPECT_FALSE(trayless->dockToggle()->isEnabled());
    EXPECT_EQ(trayless->dockToggle()->text(), "仅在菜单栏运行（隐藏 Dock）");
    EXPECT_EQ(trayless->launchToggle()->text(), "开机自动启动");
}
