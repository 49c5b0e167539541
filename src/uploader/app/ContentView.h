#pragma once

#include "uploader/SyncPlanner.h"

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace vantrel {
class UserDefaults;
class ViewRefresh;
} // namespace vantrel

namespace uploader {

class ActivationPolicy;
class LineLimitedText;
class LoginItemService;
class UploaderModel;

// The uploader's one view: what the watch is doing (an indicator and the status, at most three
// lines), then the launch-at-login and hide-Dock toggles and a note. Reads the model's phase
// and status only; starts and stops nothing of the watch. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;
    static inline const QString launchLabel = QStringLiteral("开机自动启动");
    static inline const QString dockLabel = QStringLiteral("仅在菜单栏运行（隐藏 Dock）");
    static inline const QString defaultNote =
        QStringLiteral("菜单栏可随时查看同步状态。开机启动由系统登录项管理。");
    static inline const QString approvalNote =
        QStringLiteral("请到「系统设置 → 通用 → 登录项」允许 Vantrel Uploader。");

    struct Services {
        UploaderModel* model = nullptr;
        LoginItemService* loginItem = nullptr;
        ActivationPolicy* policy = nullptr;
        vantrel::UserDefaults* defaults = nullptr;
        bool dockToggleAvailable = true; // false where no tray could bring a hidden window back
    };

    explicit ContentView(Services services, QWidget* parent = nullptr);
    ~ContentView() override;

    // The indicator's symbol for a phase; empty while working (the spinner shows).
    static QString indicatorSymbol(SyncPhase phase);

    QString shownSymbol() const { return m_symbolName; }
    QLabel* symbolLabel() const { return m_symbol; }
    QProgressBar* spinner() const { return m_spinner; }
    LineLimitedText* statusText() const { return m_status; }
    QCheckBox* launchToggle() const { return m_launch; }
    QCheckBox* dockToggle() const { return m_dock; }
    LineLimitedText* note() const { return m_note; }
    std::optional<QString> launchError() const { return m_launchError; }

    // The toggles' actions, as a click runs them.
    void changeLaunchAtLogin(bool enabled);
    void changeHideDock(bool hide);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void readSystemState();
    void showLaunchState(bool enabled);
    void showNote();

    Services m_services;
    vantrel::ViewRefresh* m_refresh;
    QLabel* m_symbol;
    QProgressBar* m_spinner;
    LineLimitedText* m_status;
    QCheckBox* m_launch;
    QCheckBox* m_dock;
    LineLimitedText* m_note;
    QString m_symbolName;
    std::optional<QString> m_launchError;
};

} // namespace uploader
