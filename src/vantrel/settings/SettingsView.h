#pragma once

#include "shared/Subscription.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace vantrel {

class LocalizedString;
class MicReminderPreview;
class OSCManager;
class SettingRow;
class SettingsForm;
class UpdateManager;
class ViewRefresh;
class WebStatusServer;

// The settings window's content: five tabs of controls that edit the show model, the update
// manager and the web service in place, labelled in the interface language, 680 × 500. There
// is no apply or cancel: every edit goes to its owner at once, and the owner stores it. The view
// stores nothing itself, and showing a value never writes it; only the mic reminder tab holds
// the stored row count to what the mics allow, when it is shown and when the mic count changes.
//
// Each show attaches the web service to the show model (so the service runs even when no main
// window ever opened). The labels follow the text table's language; the language picker writes
// only the model's appLanguage, which the model hands on to the text table.
//
// A control's objectName is the key of what it edits: the setting's key for every row the
// settings table generates, the property name for the rows built by hand.
//
// Observes the show model, the update manager, the web service and the text table; all four
// outlive it. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Over the process's text table.
    SettingsView(OSCManager& oscManager, UpdateManager& updateManager, WebStatusServer& webServer,
                 QWidget* parent = nullptr);
    // Over the text table that the show model writes its language to.
    SettingsView(OSCManager& oscManager, UpdateManager& updateManager, WebStatusServer& webServer,
                 LocalizedString& texts, QWidget* parent = nullptr);
    ~SettingsView() override;

    OSCManager& oscManager() const { return m_oscManager; }
    UpdateManager& updateManager() const { return m_updateManager; }
    WebStatusServer& webServer() const { return m_webServer; }

    QTabWidget* tabs() const { return m_tabs; }
    // The rows generated from the settings table, in tab order.
    const std::vector<SettingRow*>& settingRows() const { return m_settingRows; }

    static constexpr int frameWidth = 680;
    static constexpr int frameHeight = 500;

    enum Tab { connectAndDisplayTab, timeSettingsTab, playingCueTab, nextCueTab, micReminderTab };

    // The most rows the reminder grid may have, and the rows in force.
    qint64 rowLimit() const;
    qint64 currentRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsForm* addTab(const QString& symbol);
    SettingRow* addSettingRow(SettingsForm* form, QWidget* section, const QString& key);
    // A label whose text is the looked-up text of `key`, kept up to date.
    QLabel* keyedLabel(const QString& key, QWidget* parent);
    void onRefresh(std::function<void()> step) { m_refreshSteps.push_back(std::move(step)); }

    void buildConnectAndDisplayTab();
    void buildTimeSettingsTab();
    void buildCueTab(SettingsForm* form, bool playing);
    void buildBlinkingBlock(SettingsForm* form, QWidget* section, const QString& prefix);
    void buildMicReminderTab();
    void rebuildAddressRows();

    void refresh();
    void clampReminderRows(qint64 micCount);

    OSCManager& m_oscManager;
    UpdateManager& m_updateManager;
    WebStatusServer& m_webServer;
    LocalizedString& m_localizedString;

    QTabWidget* m_tabs = nullptr;
    std::vector<SettingsForm*> m_forms;
    std::vector<SettingRow*> m_settingRows;
    std::vector<std::function<void()>> m_refreshSteps;

    QVBoxLayout* m_addressRows = nullptr;
    QStringList m_shownAddresses; // what the address rows were built from
    MicReminderPreview* m_preview = nullptr;

    ViewRefresh* m_refresh = nullptr;
    Subscription m_micCountSubscription;
};

} // namespace vantrel
