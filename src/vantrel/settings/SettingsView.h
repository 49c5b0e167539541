#pragma once

#include <QWidget>

namespace vantrel {

class LocalizedString;
class OSCManager;
class UpdateManager;
class WebStatusServer;

// The settings window's content: five tabs of controls that edit the show model, the update
// manager and the web service in place, labelled in the interface language, 680 × 500. So far
// the empty frame of that size.
//
// Observes the show model; the update manager and the web service are the program's own, all
// three outlive it. Holds the shared text table. Constructing it has no other effect. Main
// thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(OSCManager& oscManager, UpdateManager& updateManager, WebStatusServer& webServer,
                 QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }
    UpdateManager& updateManager() const { return m_updateManager; }
    WebStatusServer& webServer() const { return m_webServer; }

    static constexpr int frameWidth = 680;
    static constexpr int frameHeight = 500;

private:
    OSCManager& m_oscManager;
    UpdateManager& m_updateManager;
    WebStatusServer& m_webServer;
    LocalizedString& m_localizedString;
};

} // namespace vantrel
