#include "SettingsView.h"

#include "text/LocalizedString.h"

namespace vantrel {

SettingsView::SettingsView(OSCManager& oscManager, UpdateManager& updateManager,
                           WebStatusServer& webServer, QWidget* parent)
    : QWidget(parent),
      m_oscManager(oscManager),
      m_updateManager(updateManager),
      m_webServer(webServer),
      m_localizedString(LocalizedString::shared())
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(frameWidth, frameHeight);
}

} // namespace vantrel
