/*
 * Keeps a tray item in step with the model and carries out its menu's commands. setupStatusItem
 * has to run first, as refresh does nothing without the item; bindModel then makes each status or
 * phase change queue a refresh. A refresh sets symbol and tool tip and builds a fresh menu from
 * the current status, login item and defaults, so the menu rows hold no state that must be
 * updated. Commands act through the pointers in m_services, and those that change a setting end
 * with a refresh.
 */
#include "uploader/app/MenuBarController.h"

#include "uploader/app/ActivationPolicy.h"
#include "uploader/app/AlertPresenter.h"
#include "uploader/app/AppWindows.h"
#include "uploader/app/ContentView.h"
#include "uploader/app/LoginItemService.h"

#include "uploader/UploaderModel.h"

#include "shared/UserDefaults.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QTextDocument> // Qt::mightBeRichText
#include <QVBoxLayout>

namespace uploader {
namespace {

// Where each user-perceived character ends.
std::vector<qsizetype> graphemeEnds(const QString& text)
{
    // The entry at index i is the length in UTF-16 units of the first i + 1 characters, so cutting
    // there never splits an emoji or a combined accent.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ends.push_back(finder.position());
    return ends;
}

void bringForward(QWidget* window)
{
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

MenuBarController::MenuBarController(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

MenuBarController::~MenuBarController()
{
    // The window has no parent to delete it. The QPointer is null when no window was made or it is
    // already gone, and deleting null does nothing.
    delete m_madeWindow;
}

QString MenuBarController::menuTitle(const QString& status)
{
    const std::vector<qsizetype> ends = graphemeEnds(status);
    if (ends.size() <= std::size_t(titleLimit))
        return status;
    // With a limit of 48 the index is 46, the end of the 47th character: a status of 49 characters
    // becomes 47 and "…", 48 in all.
    return status.left(ends[titleLimit - 2]) + QChar(0x2026);
}

QString MenuBarController::plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The paragraph tag makes sure the text is rendered as rich text, so the escaped "<" shows as
    // "<" again; pre-wrap keeps line breaks and repeated spaces, which HTML would collapse.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString MenuBarController::symbolName(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::working:
        return QStringLiteral("waveform.circle");
    case SyncPhase::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case SyncPhase::ready:
    case SyncPhase::choose:
    case SyncPhase::done:
        break;
    }
    return QStringLiteral("waveform.circle.fill");
}

QIcon MenuBarController::templateIcon(const QString& symbol)
{
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon icon;
    // Sizes are logical pixels, drawn at the screen's ratio, so that the tray finds one near its
    // own size and need not scale much.
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(vantrel::symbolPixmap(symbol, QSize(side, side), ink, ratio));
    // Marks the icon as a mask, which lets a platform that supports this recolour it to suit its
    // panel.
    icon.setIsMask(true);
    return icon;
}

void MenuBarController::setupStatusItem()
{
    // Icon, tool tip and menu are set before show(), since a tray item needs an icon to be
    // visible. Without a system tray the item still exists but stays hidden, and refresh() goes on
    // updating it.
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    showSymbol(QStringLiteral("waveform.circle.fill"));
    m_statusItem->setToolTip(appName);
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is a plain click; other reasons, such as the request for the context
                // menu, are left to the tray item.
                if (reason == QSystemTrayIcon::Trigger && m_services.reopen)
                    m_services.reopen(m_services.windows->anyVisible());
            });
    setMenu(buildMenu());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_statusItem->show();
    refresh();
}

void MenuBarController::bindModel()
{
    // Shared by both subscriptions: status and phase changing in the same turn lead to one
    // refresh, not two. The flag is cleared before refresh() runs, so a change made during it
    // queues another.
    auto changed = [this](const auto&) {
        // Delivered a turn later, so refresh() reads the stored new values.
        if (m_refreshPending)
            return;
        m_refreshPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_refreshPending = false;
                refresh();
            },
            Qt::QueuedConnection);
    };
    m_subscriptions.push_back(m_services.model->status.subscribe(changed));
    m_subscriptions.push_back(m_services.model->phase.subscribe(changed));
}

void MenuBarController::refresh()
{
    if (!m_statusItem)
        return;
    showSymbol(symbolName(m_services.model->phase()));
    m_statusItem->setToolTip(plainToolTip(m_services.model->status()));
    setMenu(buildMenu());
}

void MenuBarController::showSymbol(const QString& symbol)
{
    // Status changes far more often than it needs a new symbol; this skips drawing six pixmaps for
    // the same one.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_statusItem->setIcon(templateIcon(symbol));
}

void MenuBarController::setMenu(std::unique_ptr<QMenu> menu)
{
    // The new menu is attached before the old one is given up, so the tray item never points at a
    // deleted menu.
    m_statusItem->setContextMenu(menu.get());
    if (m_menu)
        m_menu.release()->deleteLater(); // it may be on screen, running this very action
    m_menu = std::move(menu);
}

std::unique_ptr<QMenu> MenuBarController::buildMenu()
{
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString& title, void (MenuBarController::*action)(),
                   const QKeySequence& key = {}) {
        QAction* item = menu->addAction(title);
        connect(item, &QAction::triggered, this, action);
        item->setShortcut(key);
        return item;
    };

    // A menu reads "&" as the mark of a shortcut key: a status naming "Sound & Light" would lose
    // its "&" and underline the space.
    QString title = menuTitle(m_services.model->status());
    // The "&" is doubled after the title is cut, so the added characters neither count towards the
    // limit nor get cut in half. The row is disabled because it only informs.
    menu->addAction(title.replace(u'&', QStringLiteral("&&")))->setEnabled(false);
    menu->addSeparator();
    add(QStringLiteral("打开窗口"), &MenuBarController::openWindow,
        QKeySequence(Qt::CTRL | Qt::Key_O));
    add(QStringLiteral("隐藏窗口"), &MenuBarController::hideWindows,
        QKeySequence(Qt::CTRL | Qt::Key_H));
    menu->addSeparator();
    // Only enabled shows as on; requiresApproval shows as off, and choosing the row then tries to
    // register again.
    const bool launches = m_services.loginItem->status() == LoginItemStatus::enabled;
    QAction* launch =
        add(launches ? QStringLiteral("开机自动启动：开") : QStringLiteral("开机自动启动：关"),
            &MenuBarController::toggleLaunchAtLogin);
    launch->setCheckable(true);
    launch->setChecked(launches);
    const bool hidden = m_services.defaults->boolValue(hideDockKey);
    QAction* dock = add(hidden ? QStringLiteral("仅菜单栏：开") : QStringLiteral("仅菜单栏：关"),
                        &MenuBarController::toggleHideDock);
    dock->setCheckable(true);
    dock->setChecked(hidden);
    menu->addSeparator();
    add(QStringLiteral("退出 Vantrel Uploader"), &MenuBarController::quit,
        QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

void MenuBarController::openWindow()
{
    applyActivationPolicy(*m_services.defaults, *m_services.policy);
    // Three steps, each tried only when the one before left no window showing: bring forward the
    // first visible or minimized window, show the hidden ones and ask the application to reopen,
    // and at last build a window here.
    const QList<QWidget*> windows = m_services.windows->all();
    for (QWidget* window : windows) {
        if (window->isVisible() || window->isMinimized()) {
            bringForward(window);
            return;
        }
    }
    for (QWidget* window : windows)
        bringForward(window);
    if (m_services.reopen)
        m_services.reopen(false);
    if (m_services.windows->anyVisible())
        return;

    auto* window = new QWidget;
    // Closing only hides the window, so the pointer in the window list stays valid and a later
    // openWindow can show it again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(appName);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentView({m_services.model, m_services.loginItem, m_services.policy,
                                       m_services.defaults, m_services.dockToggleAvailable},
                                      window));
    window->setFixedWidth(ContentView::fixedWidth);
    // Ties the window's minimum size to the layout's, so it grows when the content needs more
    // height.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    window->resize(ContentView::fixedWidth, std::max(120, window->minimumSizeHint().height()));
    // The move comes after the resize, as the centre offset is taken from the window's final size.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    m_madeWindow = window;
    m_services.windows->add(window);
    applyActivationPolicy(*m_services.defaults, *m_services.policy);
    bringForward(window);
}

void MenuBarController::hideWindows()
{
    // Windows are hidden, not closed or destroyed, so openWindow finds them again.
    for (QWidget* window : m_services.windows->all())
        window->hide();
    if (m_services.defaults->boolValue(hideDockKey))
        m_services.policy->set(ActivationPolicy::Kind::accessory);
}

void MenuBarController::toggleLaunchAtLogin()
{
    LoginItemService& loginItem = *m_services.loginItem;
    // The direction comes from the service, not from the menu row, whose check mark has already
    // flipped by itself on the click.
    const bool enable = loginItem.status() != LoginItemStatus::enabled;
    if (const std::optional<QString> error = setLaunchAtLogin(loginItem, enable))
        m_services.alerts->warning(launchFailedMessage,
                                   *error + QStringLiteral("\n\n") + approvalHint);
    // Runs after a failure too, so the rebuilt row shows the real state again.
    refresh();
}

void MenuBarController::toggleHideDock()
{
    m_services.defaults->setBool(hideDockKey, !m_services.defaults->boolValue(hideDockKey));
    applyActivationPolicy(*m_services.defaults, *m_services.policy);
    refresh();
}

void MenuBarController::quit()
{
    if (m_services.quit)
        m_services.quit();
}

} // namespace uploader
