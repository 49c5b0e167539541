/*
 * Reads the service's switch and port from the settings store once, at construction, and
 * afterwards keeps the attached show model in a guarded pointer that turns null when the model is
 * destroyed.
 */
#include "WebStatusServer.h"

#include "show/OSCManager.h"

#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

namespace vantrel {

WebStatusServer::WebStatusServer(QObject* parent) : WebStatusServer(UserDefaults::standard(), parent) {}

WebStatusServer::WebStatusServer(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent),
      isEnabled(this, defaults.boolValue(enabledKey)),
      port(this, quint16(defaults.integer(portKey, 1024, 65535).value_or(defaultPort)))
{
}

void WebStatusServer::attach(OSCManager& manager)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_manager = &manager;
    ++m_attachCount;
}

OSCManager* WebStatusServer::manager() const
{
    return m_manager;
}

} // namespace vantrel
