#pragma once

#include "uploader/SyncPlanner.h"

#include "shared/Subscription.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vantrel {
class UserDefaults;
}

namespace uploader {

class ActivationPolicy;
class AlertPresenter;
class AppWindows;
class LoginItemService;
class UploaderModel;

// The uploader's tray item: a symbol that follows the watch's phase, the status as its tool tip
// and as the first row of its menu, and commands to show or hide the window, switch launching
// at login and the task-list entry, and quit. Main thread only.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    static inline const QString appName = QStringLiteral("Vantrel Uploader");
    static inline const QString launchFailedMessage = QStringLiteral("无法更改开机启动");
    static inline const QString approvalHint =
        QStringLiteral("若提示需要批准，请到「系统设置 → 通用 → 登录项」里允许 Vantrel Uploader。");
    static constexpr int titleLimit = 48; // user-perceived characters of the first row

    struct Services {
        UploaderModel* model = nullptr;
        AppWindows* windows = nullptr;
        LoginItemService* loginItem = nullptr;
        ActivationPolicy* policy = nullptr;
        vantrel::UserDefaults* defaults = nullptr;
        AlertPresenter* alerts = nullptr;
        // The application's reopen, given whether visible windows exist; may be empty.
        std::function<void(bool hasVisibleWindows)> reopen;
        std::function<void()> quit;
        bool dockToggleAvailable = true;
    };

    explicit MenuBarController(Services services, QObject* parent = nullptr);
    ~MenuBarController() override;

    // Puts the tray item and its menu in place.
    void setupStatusItem();
    // Follows the model's status and phase: refresh() a turn after each change.
    void bindModel();
    void refresh();
    std::unique_ptr<QMenu> buildMenu();

    // The menu's first row: status whole up to 48 user-perceived characters, else its first 47
    // and "…".
    static QString menuTitle(const QString& status);
    // The tool tip that shows text as it stands: a tray tool tip is rendered as rich text when
    // it looks like markup, and the status may begin with a name anyone on the LAN picked.
    static QString plainToolTip(const QString& text);
    static QString symbolName(SyncPhase phase);
    // A monochrome icon of the symbol, as the platform draws a template image.
    static QIcon templateIcon(const QString& symbol);

    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* menu() const { return m_menu.get(); }
    QString shownSymbol() const { return m_symbol; }
    QWidget* madeWindow() const { return m_madeWindow; }

    // The menu's actions.
    void openWindow();
    void hideWindows();
    void toggleLaunchAtLogin();
    void toggleHideDock();
    void quit();

private:
    void setMenu(std::unique_ptr<QMenu> menu);
    void showSymbol(const QString& symbol);

    Services m_services;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
    std::vector<vantrel::Subscription> m_subscriptions;
    QPointer<QWidget> m_madeWindow; // the window openWindow made when none could be shown
    QString m_symbol;
    bool m_refreshPending = false;
};

} // namespace uploader
