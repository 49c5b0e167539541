#pragma once

#include "platform/UpdateManager.h"
#include "show/OSCManager.h"
#include "text/LocalizedString.h"
#include "web/WebStatusServer.h"

#include "shared/Scheduler.h"
#include "shared/UserDefaults.h"

namespace vantrel {

// The program's three long-lived services, built strictly in this order and kept for the life
// of the process: the show model, the update manager and the web service. Building them opens
// no socket and sends nothing: the QLab link opens when the operator asks, and the web service
// listens once it is attached to the show model. The update framework, by contrast, starts at
// once (when the build configured a feed).
//
// Owned by OrvinexApp; views receive the services by reference and never outlive them. Main
// thread only.
class AppServices {
public:
    // webOptions: where the web service listens and whether it advertises (tests keep it on
    // loopback, unadvertised); linkOptions: the QLab link's, such as the port its replies come to.
    explicit AppServices(WebStatusServer::Options webOptions = {},
                         OSCManager::LinkOptions linkOptions = {})
        : oscManager(UserDefaults::standard(), LocalizedString::shared(), Scheduler::system(),
                     std::move(linkOptions))
        , webServer(std::move(webOptions))
    {
    }
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    OSCManager oscManager;
    UpdateManager updateManager;
    WebStatusServer webServer;
};

} // namespace vantrel
